/*
 * Builds, once and at construction, the centred card that a switched-off page's tab shows: a power
 * symbol, "<name> está apagada", the page's URL, a note about freed memory, and the "Encender"
 * button. Stretches above and below the inner stack keep it centred vertically. The only behaviour
 * is the button, which calls the supplied powerOn callback.
 */
#include "app/views/PoweredOffPlaceholder.h"

#include "ui/ShellStyle.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PoweredOffPlaceholder::PoweredOffPlaceholder(const StatusPage &page, std::function<void()> powerOn, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("poweredOffPlaceholder"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(12);
    outer->addLayout(stack);
    outer->addStretch(1);

    auto *symbol = new QLabel(this);
    // Icons are rendered to pixmaps at the device pixel ratio the widget has when built.
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("power.circle"), 36, ShellStyle::secondary(this, 0.5),
                                         devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    m_title = new QLabel(page.name + QStringLiteral(" está apagada"), this);
    // Plain text, so a page name or URL containing markup characters is shown literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(BaseStyle::headline());
    stack->addWidget(m_title, 0, Qt::AlignHCenter);

    m_url = new QLabel(page.url, this);
    m_url->setTextFormat(Qt::PlainText);
    m_url->setFont(BaseStyle::monospaced(11));
    QPalette urlPalette = m_url->palette();
    urlPalette.setColor(QPalette::WindowText, ShellStyle::secondary(this));
    m_url->setPalette(urlPalette);
    // The URL can be selected with the mouse for copying but cannot be edited or followed.
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_url, 0, Qt::AlignHCenter);

    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(4);
    auto *chip = new QLabel(this);
    const QColor noteColor = ShellStyle::secondary(this, 0.8);
    chip->setPixmap(SymbolIcon::pixmap(QStringLiteral("memorychip"), 10, noteColor, devicePixelRatioF()));
    m_note = new QLabel(QStringLiteral("RAM liberada — al encender se vuelve a cargar desde cero"), this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(ShellStyle::font(this, 10));
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, noteColor);
    m_note->setPalette(notePalette);
    // Stretches on both sides centre the chip and note together as one unit.
    noteRow->addStretch(1);
    noteRow->addWidget(chip);
    noteRow->addWidget(m_note);
    noteRow->addStretch(1);
    stack->addLayout(noteRow);

    m_button = new QPushButton(QStringLiteral("Encender"), this);
    // As the default button it reacts to Enter in its window.
    m_button->setDefault(true);
    m_button->setMinimumHeight(32);
    m_button->setMinimumWidth(110);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 7px; padding: 6px 18px; font-size: 14px; }")
                                .arg(ShellStyle::css(ShellStyle::accent(this))));
    // The callback is moved into the lambda. An empty callback turns the click into a no-op rather
    // than a failed call.
    connect(m_button, &QPushButton::clicked, this, [powerOn = std::move(powerOn)] {
        if (powerOn)
            powerOn();
    });
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
}

#include "statuspages/views/AddStatusPagePopover.h"

#include "ui/BaseStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Accessibility.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace {

using BaseStyle::secondary;

QLabel *caption(const QString &text, int pixelSize, QFont::Weight weight, qreal opacity, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, secondary(parent, opacity));
    label->setPalette(pal);
    return label;
}

QVBoxLayout *block(QVBoxLayout *outer)
{
    auto *inner = new QVBoxLayout;
    inner->setSpacing(2);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(inner);
    return inner;
}

// Spaces and tabs only: the test that greys out "Agregar".
bool blankOfSpacesAndTabs(const QString &text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

} // namespace

AddStatusPagePopover::AddStatusPagePopover(SaveAction onSave, CancelAction onCancel, QWidget *parent)
    : QWidget(parent), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("addStatusPagePopover"));
    Accessibility::setRole(this, QAccessible::Dialog);
    setAccessibleName(QStringLiteral("Nueva página"));
    setWindowTitle(QStringLiteral("Nueva página"));
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("Nueva página"), this);
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    layout->addWidget(title);

    QVBoxLayout *nameBlock = block(layout);
    QLabel *nameLabel = caption(QStringLiteral("Nombre"), 11, QFont::DemiBold, 1.0, this);
    nameBlock->addWidget(nameLabel);
    m_name = new QLineEdit(this);
    // A pasted name or address is kept whole, not cut at the field's default 32,767 characters.
    m_name->setMaxLength(std::numeric_limits<int>::max());
    Accessibility::nameByLabel(nameLabel, m_name);
    m_name->setPlaceholderText(QStringLiteral("ej. Stripe Status, Dashboard Foo"));
    nameBlock->addWidget(m_name);

    QVBoxLayout *urlBlock = block(layout);
    QLabel *urlLabel = caption(QStringLiteral("URL"), 11, QFont::DemiBold, 1.0, this);
    urlBlock->addWidget(urlLabel);
    m_url = new QLineEdit(this);
    m_url->setMaxLength(std::numeric_limits<int>::max());
    Accessibility::nameByLabel(urlLabel, m_url);
    m_url->setPlaceholderText(QStringLiteral("https://status.example.com"));
    m_url->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
    urlBlock->addWidget(m_url);
    auto *urlHint = caption(QStringLiteral("Si no incluís https://, lo agregamos automático"), 9, QFont::Normal, 0.7, this);
    urlBlock->addWidget(urlHint);

    QVBoxLayout *flutterBlock = block(layout);
    m_flutter = new QCheckBox(QStringLiteral("Hecho con Flutter (canvas/WebGL)"), this);
    m_flutter->setIcon(SymbolIcon::icon(QStringLiteral("f.circle.fill"), 13, QColor(0, 190, 230)));
    m_flutter->setIconSize(QSize(13, 13));
    flutterBlock->addWidget(m_flutter);
    auto *flutterHint = caption(QStringLiteral("Marcalo si la app es Flutter web. La página queda siempre activa "
                                               "(sin botón de apagar) para evitar que se rompa el canvas."),
                                9, QFont::Normal, 0.7, this);
    flutterHint->setWordWrap(true);
    flutterBlock->addWidget(flutterHint);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_add = new QPushButton(QStringLiteral("Agregar"), this);
    // Return is handled once, in keyPressEvent and the address field; no button reacts on its own.
    m_cancel->setAutoDefault(false);
    m_add->setAutoDefault(false);
    m_add->setDefault(true); // Return itself is handled below
    // The prominent style: filled with the accent colour while it can be pressed; the disabled
    // colours are left alone, so a greyed-out "Agregar" looks like any disabled button.
    QPalette prominent = m_add->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, BaseStyle::accent());
        prominent.setColor(group, QPalette::ButtonText, prominent.color(group, QPalette::HighlightedText));
    }
    m_add->setPalette(prominent);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_add, &QPushButton::clicked, this, &AddStatusPagePopover::submit);
    connect(m_url, &QLineEdit::textChanged, this, &AddStatusPagePopover::updateAddEnabled);
    updateAddEnabled();
}

void AddStatusPagePopover::submit()
{
    const QString url = m_url->text().trimmed();
    if (url.isEmpty())
        return;
    if (m_onSave)
        m_onSave(m_name->text(), url, m_flutter->isChecked());
}

void AddStatusPagePopover::updateAddEnabled()
{
    m_add->setEnabled(!blankOfSpacesAndTabs(m_url->text()));
}

QColor AddStatusPagePopover::frameColor() const
{
    return BaseStyle::withOpacity(palette().color(QPalette::WindowText), 0.25);
}

void AddStatusPagePopover::paintEvent(QPaintEvent *)
{
    // Shown as a borderless popup over the window it came from: its own background and a thin
    // frame set it apart from what lies behind.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(QPen(frameColor(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void AddStatusPagePopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_name->setFocus(Qt::PopupFocusReason);
}

void AddStatusPagePopover::keyPressEvent(QKeyEvent *event)
{
    // Return in any field is the default action, "Agregar"; line edits pass it on to us.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        event->accept();
        return;
    }
    // Escape leaves the form however it is shown (a popup closes itself; a tool window does not).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onCancel)
            m_onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

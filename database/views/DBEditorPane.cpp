/*
 * Builds the editor pane from top to bottom: a header from DBStyle::paneHead holding the title,
 * the selected instance's name and the run button, then a divider, the find bar and the SQL
 * editor, which takes all remaining height. setSelectedName shows a name and enables the button
 * only when one is given. setRunning switches the button between run and cancel: its text, icon,
 * accessible name and style sheet. A click is only passed on as runOrCancelPressed; the pane runs
 * nothing itself.
 */
#include "database/views/DBEditorPane.h"

#include "database/views/DBStyle.h"
#include "database/views/SQLEditor.h"
#include "database/views/SQLFindBar.h"
#include "ui/Divider.h"
#include "ui/SymbolIcon.h"
#include "ui/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using DBStyle::secondary;

DBEditorPane::DBEditorPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dbEditorPane"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const auto [head, h, title] = DBStyle::paneHead(this, QStringLiteral("EDITOR SQL"));
    // The stretch after the title pushes the name and the button to the header's right edge.
    h->addStretch(1);
    m_instanceName = DBStyle::label(head, QString(), 10, QFont::Normal, secondary(this));
    m_instanceName->setObjectName(QStringLiteral("selectedInstanceName"));
    h->addWidget(m_instanceName);
    m_runButton = new QPushButton(head);
    m_runButton->setObjectName(QStringLiteral("runButton"));
    m_runButton->setFont(DBStyle::font(this, 11));
    m_runButton->setAutoDefault(false);
    // A signal connected to a signal, so the pane's owner decides whether a press runs or cancels.
    connect(m_runButton, &QPushButton::clicked, this, &DBEditorPane::runOrCancelPressed);
    h->addWidget(m_runButton);
    stack->addWidget(head);
    stack->addWidget(new Divider(this));
    m_editor = new SQLEditor(this);
    m_editor->setObjectName(QStringLiteral("sqlEditor"));
    m_editor->setAccessibleName(QStringLiteral("Editor SQL"));
    title->setBuddy(m_editor);
    // The find bar gets the editor it searches and sits above it.
    stack->addWidget(new SQLFindBar(m_editor, this));
    stack->addWidget(m_editor, 1);
    // The button starts in the idle look and stays enabled until setSelectedName is called without
    // a name.
    setRunning(false);
}

void DBEditorPane::setSelectedName(const std::optional<QString> &name)
{
    // Only an absent name hides the label and disables the button; an empty string that is present
    // shows a blank label and enables it.
    m_instanceName->setText(name.value_or(QString()));
    m_instanceName->setVisible(name.has_value());
    m_runButton->setEnabled(name.has_value());
}

void DBEditorPane::setRunning(bool running)
{
    // A style sheet re-polishes the button and a new icon is painted, so this follows the
    // running state alone, not every result or error.
    const QString symbol = running ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill");
    m_runButton->setText(running ? QStringLiteral("Cancelar") : QStringLiteral("Ejecutar (Ctrl+↩)"));
    // An open profile form has a "Cancelar" of its own: this one says what it cancels.
    m_runButton->setAccessibleName(running ? QStringLiteral("Cancelar consulta") : QString());
    // Red while running, the palette's highlight colour otherwise; the icon on it is always white.
    const QColor tint = running ? SystemColors::red() : palette().color(QPalette::Highlight);
    m_runButton->setIcon(QIcon(SymbolIcon::pixmap(symbol, 14, Qt::white, devicePixelRatioF())));
    // The "symbol" property records which symbol the button shows.
    m_runButton->setProperty("symbol", symbol);
    // %3 is the focus ring. The focus rule cuts the padding by 2 px on each side (3px 8px to 1px
    // 6px), so the 2 px border keeps the button's size. HexArgb keeps the alpha of the disabled
    // background.
    m_runButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }"
                                              " QPushButton:focus { border: 2px solid %3; padding: 1px 6px; }"
                                              " QPushButton:disabled { background: %2; color: rgba(255,255,255,150); }")
                                   .arg(tint.name(), secondary(this, 0.6).name(QColor::HexArgb),
                                        DBStyle::focusRing(this).name()));
}

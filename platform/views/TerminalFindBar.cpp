#include "platform/views/TerminalFindBar.h"

#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalSelection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TerminalFindBar::TerminalFindBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("terminalFindBar"));
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Buscar"));
    m_field->setAccessibleName(QStringLiteral("Buscar"));
    m_field->setClearButtonEnabled(true);
    // The clear button is the field's own and carries no text: named here, it does not reach
    // assistive technology as a nameless button.
    for (QToolButton *button : m_field->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Borrar búsqueda"));
    m_field->setMinimumWidth(200);
    layout->addWidget(m_field);
    // The buttons show arrows and a cross; a screen reader and the tooltip say what they do.
    auto addButton = [&](const QString &text, const QString &name, auto slot) {
        auto *button = new QToolButton(this);
        button->setText(text);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, slot);
        layout->addWidget(button);
    };
    addButton(QStringLiteral("↑"), QStringLiteral("Anterior"), [this] { Q_EMIT findRequested(m_field->text(), true); });
    addButton(QStringLiteral("↓"), QStringLiteral("Siguiente"), [this] { Q_EMIT findRequested(m_field->text(), false); });
    addButton(QStringLiteral("✕"), QStringLiteral("Cerrar"), [this] { close(); });
    m_noMatch = new QLabel(QStringLiteral("Sin coincidencias"), this);
    m_noMatch->hide();
    layout->insertWidget(1, m_noMatch);
    connect(m_field, &QLineEdit::textEdited, this, &TerminalFindBar::searchEdited);
    adjustSize();
}

void TerminalFindBar::showFound(bool found)
{
    m_noMatch->setVisible(!found);
    adjustSize();
    if (!found && announce)
        announce(m_noMatch->text());
}

void TerminalFindBar::open()
{
    m_noMatch->hide();
    adjustSize();
    show();
    raise();
    m_field->setFocus();
    m_field->selectAll();
}

bool TerminalFindBar::event(QEvent *event)
{
    // Return and Escape belong to the bar while it has the focus, before any shortcut of the
    // window (or the terminal's own claim on keys) can take them.
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void TerminalFindBar::keyPressEvent(QKeyEvent *event)
{
    // The field and the buttons pass on what they do not use; none of it may go on to the
    // terminal underneath, where it would be typed into the program.
    event->accept();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT findRequested(m_field->text(), !(event->modifiers() & Qt::ShiftModifier));
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        break;
    }
}

bool TerminalFindBar::focusNextPrevChild(bool next)
{
    // Tab goes round the bar's own controls: the terminal behind it takes no focus from Tab.
    QList<QWidget *> chain;
    for (QWidget *widget : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (widget->isVisibleTo(this) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            chain << widget;
    }
    if (chain.isEmpty())
        return false;
    qsizetype at = chain.indexOf(focusWidget());
    at = at < 0 ? 0 : (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(at)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TerminalFindBar::close()
{
    hide();
    Q_EMIT closed();
}

namespace {
// The text of a line the program's output wrapped over several rows, with the row and columns
// of each character.
struct JoinedLines {
    int first = 0;
    int last = 0;
    QString text;
    QList<int> line;
    QList<int> start;
    QList<int> end;

    JoinedLines(const TerminalScreen &screen, int at)
    {
        first = last = at;
        while (first > 0 && screen.wrapsToNext(first - 1))
            --first;
        while (last + 1 < screen.totalLines() && screen.wrapsToNext(last))
            ++last;
        for (int row = first; row <= last; ++row) {
            TerminalLineText cells(screen, row);
            // The cell a wide character left empty when it wrapped to the next row is nothing
            // at all, as in the copied text.
            if (row < last && cells.text.endsWith(QLatin1Char(' ')) && cells.start.constLast() == screen.columns() - 1 &&
                screen.cell(row, screen.columns() - 1).text.isEmpty()) {
                cells.text.chop(1);
                cells.start.removeLast();
                cells.end.removeLast();
            }
            text += cells.text;
            start += cells.start;
            end += cells.end;
            line.insert(line.size(), cells.text.size(), row);
        }
    }
    // The character covering `column` of `row`, or the one after it.
    qsizetype indexAt(int row, int column) const
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (line.at(i) > row || (line.at(i) == row && end.at(i) > column))
                return i;
        }
        return text.size();
    }
};
} // namespace

std::optional<TerminalFindBar::Match> TerminalFindBar::search(const TerminalScreen &screen, const QString &text,
                                                              std::optional<int> fromLine,
                                                              std::optional<int> fromColumn, bool backwards)
{
    const int total = screen.totalLines();
    if (text.isEmpty() || total == 0)
        return std::nullopt;
    int line = fromLine ? qBound(0, *fromLine, total - 1) : (backwards ? total - 1 : 0);
    // A text is looked for in whole lines, rows joined where the output wrapped. The first one
    // searched may start beside the current match.
    bool beside = fromLine && fromColumn;
    while (line >= 0 && line < total) {
        const JoinedLines joined(screen, line);
        qsizetype at = -1;
        if (backwards) {
            const qsizetype from = beside ? joined.indexAt(line, *fromColumn) - 1 : joined.text.size();
            at = from < 0 ? -1 : joined.text.lastIndexOf(text, from, Qt::CaseInsensitive);
        } else {
            const qsizetype from = beside ? joined.indexAt(line, *fromColumn) + 1 : 0;
            at = joined.text.indexOf(text, from, Qt::CaseInsensitive);
        }
        if (at >= 0) {
            const qsizetype last = at + text.size() - 1;
            return Match{joined.line.at(at), joined.start.at(at), joined.line.at(last), joined.end.at(last)};
        }
        line = backwards ? joined.first - 1 : joined.last + 1;
        beside = false;
    }
    return std::nullopt;
}

#include "explorer/views/ExplorerNewFolderRow.h"

#include "explorer/ExplorerState.h"
#include "ui/Accessibility.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <utility>

ExplorerNewFolderRow::ExplorerNewFolderRow(ExplorerState *state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("explorerNewFolderRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);

    auto *icon = new QLabel(this);
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder.badge.plus"), 14, palette().color(QPalette::Highlight),
                                          devicePixelRatioF()));
    layout->addWidget(icon);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("explorerNewFolderName"));
    m_field->setPlaceholderText(QStringLiteral("Nombre de carpeta"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->installEventFilter(this);
    // Files dropped on the field go to the explorer like anywhere else in the view, instead of
    // landing in the name as text.
    m_field->setAcceptDrops(false);
    layout->addWidget(m_field, 1);

    m_create = new QPushButton(QStringLiteral("Crear"), this);
    m_create->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    for (QPushButton *button : {m_create, m_cancel}) {
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        layout->addWidget(button);
    }

    connect(m_field, &QLineEdit::textEdited, state, &ExplorerState::setNewFolderName);
    connect(m_field, &QLineEdit::returnPressed, this, &ExplorerNewFolderRow::create);
    connect(m_create, &QPushButton::clicked, this, &ExplorerNewFolderRow::create);
    connect(m_cancel, &QPushButton::clicked, state, &ExplorerState::cancelNewFolder);
    connect(state, &ExplorerState::newFolderNameChanged, this, &ExplorerNewFolderRow::sync);
    connect(state, &ExplorerState::newFolderFocusedChanged, this, [this] {
        if (m_state->newFolderFocused())
            m_field->setFocus(Qt::OtherFocusReason);
        else if (m_field->hasFocus() && !m_creating)
            m_field->clearFocus(); // (a folder being made hands the focus on itself)
    });
    sync();
}

void ExplorerNewFolderRow::sync()
{
    if (m_field->text() != m_state->newFolderName())
        m_field->setText(m_state->newFolderName());
    m_create->setEnabled(m_state->canCreateFolder());
}

void ExplorerNewFolderRow::create()
{
    // The name as the folder is made of it; the row empties it when it closes.
    const QString name = m_state->newFolderName().trimmed();
    const FilePath folder = m_state->currentPath();
    // The row closes before the new folder is listed: the keyboard waits in it, unheard, and goes
    // straight to the folder (a screen reader reads nothing on the way), else on as from any
    // closing form.
    m_creating = true;
    m_keepHeld = false;
    Accessibility::holdFocusWhileHidden(this, true);
    m_state->createFolder();
    if (!name.isEmpty() && !m_state->creatingFolder())
        Q_EMIT created(folder.child(QFile::encodeName(name)));
    m_creating = false;
    if (!std::exchange(m_keepHeld, false))
        releaseHeldFocus();
}

void ExplorerNewFolderRow::releaseHeldFocus()
{
    Accessibility::holdFocusWhileHidden(this, false);
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus) && !isVisible())
        if (QWidget *next = Accessibility::focusSuccessor(focus))
            next->setFocus(Qt::OtherFocusReason);
}

bool ExplorerNewFolderRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_state->cancelNewFolder();
            return true;
        }
        if (event->type() == QEvent::FocusOut && m_state->newFolderFocused())
            m_state->setNewFolderFocused(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ExplorerNewFolderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.08f);
    p.fillRect(rect(), tint);
}

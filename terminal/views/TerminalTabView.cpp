/*
 * Builds one window's terminal tab: a toolbar with a folder button, plus a button and a menu that
 * type prepared commands into the shell, above a PTYTerminalHost holding the shared terminal view.
 * The folder comes from the stored default or the user's pick, goes through setWorkingDir to the
 * button, and then to TerminalSession::start, which starts or restarts the shell there. After a
 * toolbar action, focus returns to the terminal only while this tab holds the view, since every
 * window's tab shares it.
 */
#include "terminal/views/TerminalTabView.h"

#include "ui/Accessibility.h"
#include "ui/DialogFocus.h"
#include "ui/Divider.h"
#include "platform/UserDefaults.h"
#include "ui/SymbolIcon.h"
#include "terminal/TerminalFolders.h"
#include "terminal/views/CustomTerminalView.h"
#include "terminal/views/FolderPickerPopover.h"
#include "terminal/views/PTYTerminalHost.h"
#include "terminal/views/TerminalSession.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Caps the folder button's width and is the starting figure of the label's width budget in
// setWorkingDir.
constexpr int folderButtonMaxWidth = 360;

// Each entry is both the menu text and, with a newline added, the line typed into the shell.
const QStringList claudeCommands{
    QStringLiteral("claude"),
    QStringLiteral("claude --dangerously-skip-permissions --effort medium"),
    QStringLiteral("claude -c --effort medium"),
    QStringLiteral("claude -r --effort medium"),
};

QLabel *symbolLabel(const QString &symbol, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::icon(symbol, size).pixmap(size, size));
    // Mouse events pass through the label, so clicking the icon still presses the button beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

std::optional<QString> runFolderDialog(QWidget *parent, const QString &start)
{
    QFileDialog dialog(parent);
    dialog.setDirectory(start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    DialogFocus::closeQuietly(&dialog);
    // Cancelling, or accepting with nothing selected, gives nullopt; otherwise the first selected
    // path comes back.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
} // namespace

TerminalTabView::TerminalTabView(AppState *app, UserDefaults &defaults, TerminalSession &session, QWidget *parent)
    : QWidget(parent), m_app(app), m_defaults(defaults), m_session(session), m_workingDir(QDir::homePath()),
      m_folderDialog(runFolderDialog)
{
    setObjectName(QStringLiteral("terminalTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("terminalToolbar"));
    toolbar->setAutoFillBackground(true);
    toolbar->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);

    // The folder button: folder symbol, the short path (cut at its head), a chevron.
    m_folderButton = new QToolButton(toolbar);
    m_folderButton->setObjectName(QStringLiteral("terminalFolderButton"));
    m_folderButton->setAutoRaise(true);
    m_folderButton->setMaximumWidth(folderButtonMaxWidth);
    // A layout inside the tool button arranges its own child widgets in place of the button's text
    // and icon.
    auto *label = new QHBoxLayout(m_folderButton);
    label->setContentsMargins(8, 4, 8, 4);
    label->setSpacing(4);
    label->addWidget(symbolLabel(QStringLiteral("folder"), 13, m_folderButton));
    m_folderLabel = new QLabel(m_folderButton);
    m_folderLabel->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_folderLabel->setFont(mono);
    m_folderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_folderLabel);
    label->addWidget(symbolLabel(QStringLiteral("chevron.down"), 9, m_folderButton));
    connect(m_folderButton, &QToolButton::clicked, this, &TerminalTabView::toggleFolderPicker);
    row->addWidget(m_folderButton);
    row->addStretch(1);

    m_claudeButton = new QPushButton(toolbar);
    m_claudeButton->setObjectName(QStringLiteral("terminalClaudeButton"));
    auto *claudeLabel = new QHBoxLayout(m_claudeButton);
    claudeLabel->setContentsMargins(10, 0, 10, 0);
    claudeLabel->setSpacing(4);
    claudeLabel->addWidget(symbolLabel(QStringLiteral("sparkles"), 11, m_claudeButton));
    auto *claudeText = new QLabel(QStringLiteral("Iniciar Claude"), m_claudeButton);
    QFont small = claudeText->font();
    small.setPixelSize(11);
    claudeText->setFont(small);
    claudeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    claudeLabel->addWidget(claudeText);
    // The push button's own size hint ignores the inner layout, so the minimum width is taken from
    // the layout instead.
    m_claudeButton->setMinimumWidth(claudeLabel->sizeHint().width());
    m_claudeButton->setToolTip(QStringLiteral("Ejecuta `claude` en el directorio actual"));
    // Read without the code marks, which a screen reader would speak.
    m_claudeButton->setAccessibleDescription(QStringLiteral("Ejecuta claude en el directorio actual"));
    m_claudeButton->setAccessibleName(claudeText->text());
    connect(m_claudeButton, &QPushButton::clicked, this, [this] {
        // The trailing newline submits the line to the shell as Enter would.
        sendToTerminal(QStringLiteral("claude\n"));
        focusTerminal();
    });
    row->addWidget(m_claudeButton);

    auto *menuButton = new QToolButton(toolbar);
    menuButton->setObjectName(QStringLiteral("terminalCommandMenu"));
    menuButton->setAutoRaise(true);
    menuButton->setFixedWidth(30);
    menuButton->setAccessibleName(QStringLiteral("Comandos"));
    menuButton->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle"), 16));
    // The menu comes up below the button with its first command current, from a click or a key.
    connect(menuButton, &QToolButton::clicked, this, [this, menuButton] {
        Accessibility::popupWithFirstItem(commandMenu(), menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    row->addWidget(menuButton);
    layout->addWidget(toolbar);

    layout->addWidget(new Divider(this));

    m_host = new PTYTerminalHost(m_session, this);
    m_session.view()->setAccessibleName(QStringLiteral("Terminal"));
    layout->addWidget(m_host, 1);

    // Shows the home folder until the first non-spontaneous show restores the stored one.
    setWorkingDir(m_workingDir);
}

void TerminalTabView::setWorkingDir(const QString &path)
{
    m_workingDir = path;
    const QString shortPath = TerminalFolders::shortenPath(path);
    // Width left for the path: 360 minus 16 for the label layout's left and right margins, 13 and
    // 9 for the two icons, two 4-pixel gaps and 8 more, which is 306 pixels.
    const int available = folderButtonMaxWidth - 16 - 13 - 9 - 2 * 4 - 8;
    // Eliding at the left keeps the end of the path, the folders nearest the shell.
    m_folderLabel->setText(QFontMetrics(m_folderLabel->font()).elidedText(shortPath, Qt::ElideLeft, available));
    m_folderButton->setToolTip(path);
    m_folderButton->setAccessibleName(QStringLiteral("Carpeta: ") + shortPath);
    m_folderButton->setMinimumWidth(m_folderButton->layout()->sizeHint().width());
}

QMenu *TerminalTabView::commandMenu()
{
    // A menu for each showing: a shown one deletes itself as it closes.
    if (m_commandMenu)
        return m_commandMenu;
    // m_commandMenu is a QPointer, so once the menu is destroyed the check above fails and a fresh
    // menu is built and kept.
    m_commandMenu = new QMenu(this);
    for (const QString &command : claudeCommands)
        m_commandMenu->addAction(command, this, [this, command] { sendToTerminal(command + QLatin1Char('\n')); });
    m_commandMenu->addSeparator();
    m_commandMenu->addAction(QStringLiteral("git status"), this,
                             [this] { sendToTerminal(QStringLiteral("git status\n")); });
    // Sends the form-feed character, the byte Ctrl+L produces, instead of typing a command.
    m_commandMenu->addAction(QStringLiteral("clear"), this, [this] { sendToTerminal(QString(QChar(0x0c))); });
    // What comes after a prepared command is typed into the shell, not onto the menu's button.
    connect(m_commandMenu, &QMenu::triggered, this, &TerminalTabView::focusTerminal);
    return m_commandMenu;
}

QString TerminalTabView::folderButtonText() const
{
    return m_folderLabel->text();
}

void TerminalTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example restoring a minimised window;
    // only shows caused by the application, like switching to this tab, restore the folder.
    if (event->spontaneous())
        return;
    restoreTerminalCwd();
    // Whichever container shows the tab, typing goes to the shell at once.
    m_session.view()->setFocus(Qt::OtherFocusReason);
}

void TerminalTabView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is ignored; any other modifier, as in Ctrl+F6, leaves the key to the base
    // class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() != Qt::Key_F6 || (mods != Qt::NoModifier && mods != Qt::ShiftModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Two panes, so either key goes to the other one.
    CustomTerminalView *view = m_session.view();
    QWidget *focused = QApplication::focusWidget();
    // Focus on the terminal or anything inside it moves to the folder button; focus anywhere else,
    // or none at all, goes to the terminal.
    if (view && focused && (focused == view || view->isAncestorOf(focused)))
        m_folderButton->setFocus(Qt::TabFocusReason);
    else
        focusTerminal();
    event->accept();
}

void TerminalTabView::restoreTerminalCwd()
{
    const QString stored = m_defaults.stringValue(cwdKey);
    // Anything that exists at the path is taken, as the shell reports a file it cannot enter.
    setWorkingDir(!stored.isEmpty() && QFileInfo::exists(stored) ? stored : QDir::homePath());
    // Runs on every such show, relying on start() to leave a shell already running in this folder
    // alone.
    m_session.start(m_workingDir);
}

QStringList TerminalTabView::folderCandidates() const
{
    return m_app ? TerminalFolders::candidates(*m_app) : QStringList();
}

void TerminalTabView::toggleFolderPicker()
{
    if (showingFolderPicker()) {
        closeFolderPicker();
        return;
    }
    // A hidden picker left from an earlier toggle is discarded, so each new one lists the current
    // candidates.
    if (m_picker)
        m_picker->deleteLater();
    m_picker = new FolderPickerPopover(
        folderCandidates(), [this](const QString &path) { selectTerminalFolder(path); },
        [this] { pickOtherTerminalFolder(); }, this);
    connect(m_picker, &FolderPickerPopover::closed, m_picker, &QObject::deleteLater);
    // Chosen or dismissed, the keyboard goes back to the shell (the popup itself would give it
    // to the folder button), unless it has gone elsewhere in the window (F6 to another pane).
    connect(m_picker, &FolderPickerPopover::closed, this, [this, picker = m_picker.data()] {
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == window() && focus != picker && !picker->isAncestorOf(focus))
            return;
        focusTerminal();
    });
    m_picker->popUp(m_folderButton);
}

void TerminalTabView::closeFolderPicker()
{
    if (m_picker)
        m_picker->close();
}

void TerminalTabView::selectTerminalFolder(const QString &path)
{
    setWorkingDir(path);
    // Stored before starting, so every tab restores this folder on its next show.
    m_defaults.setValue(cwdKey, path);
    m_session.start(path);
    closeFolderPicker();
}

void TerminalTabView::pickOtherTerminalFolder()
{
    closeFolderPicker();
    // With no dialog function set the result is nullopt and nothing changes.
    const std::optional<QString> folder = m_folderDialog ? m_folderDialog(this, terminalFolder()) : std::nullopt;
    // However the dialog closed, typing goes to the shell, with the focus shown on the terminal.
    if (CustomTerminalView *view = m_session.view(); view && isVisible() && isAncestorOf(view))
        DialogFocus::giveBack(view);
    // A cancelled or empty result leaves the folder, the stored value and the shell untouched.
    if (!folder || folder->isEmpty())
        return;
    setWorkingDir(*folder);
    m_defaults.setValue(cwdKey, *folder);
    m_session.start(*folder);
}

QString TerminalTabView::terminalFolder() const
{
    // A non-empty processWorkingDirectory() is preferred; an empty one falls through to the last
    // start folder.
    const QString live = m_session.view()->processWorkingDirectory();
    if (!live.isEmpty())
        return live;
    // The last start folder counts only while it still exists as a directory.
    if (m_session.lastCwd() && QFileInfo(*m_session.lastCwd()).isDir())
        return *m_session.lastCwd();
    return QDir::homePath();
}

void TerminalTabView::focusTerminal()
{
    // Only while this tab shows the terminal: the one view may live in another window's tab.
    CustomTerminalView *view = m_session.view();
    if (view && isVisible() && isAncestorOf(view))
        view->setFocus(Qt::OtherFocusReason);
}

void TerminalTabView::sendToTerminal(const QString &text)
{
    // The text goes to the terminal as UTF-8 bytes.
    m_session.view()->send(text.toUtf8());
}

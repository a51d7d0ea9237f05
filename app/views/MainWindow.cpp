#include "app/views/MainWindow.h"

#include "app/AppInfo.h"
#include "app/views/MainContainer.h"
#include "app/views/ShellServices.h"
#include "app/views/UpdaterViewModel.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "ui/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

MainWindow::MainWindow(const ShellServices &services, Actions actions, QWidget *parent)
    : QMainWindow(parent), m_app(services.app)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(AppInfo::productName);
    setMinimumSize(720, 600);
    setAttribute(Qt::WA_DeleteOnClose);

    MainContainer::Options options = services.containerOptions();
    options.notesOrientation = Qt::Horizontal;
    options.showStatusBar = true;
    m_container = new MainContainer(services.app, *services.pages, *services.defaults, options, this);
    setCentralWidget(m_container);

    auto showSettings = [this, show = actions.showSettings] {
        if (show)
            show(this);
    };

    // The gear shares the top row with the menu bar instead of sitting in the bar's corner: a
    // corner widget is out of reach of assistive technology, which reads only a bar's menus.
    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    m_menuBar = new QMenuBar(top);
    topRow->addWidget(m_menuBar, 1);
    setMenuWidget(top);

    QMenu *menu = m_menuBar->addMenu(QStringLiteral("Corvenmoor"));
    m_checkForUpdates = UpdaterViewModel::makeMenuItem(*services.updater, this);
    menu->addAction(m_checkForUpdates);
    menu->addSeparator();
    // The menu item opens the settings as a window of their own; the gear opens them as a sheet.
    m_settings = menu->addAction(QStringLiteral("Ajustes\u2026"), this, [show = actions.showSettings] {
        if (show)
            show(nullptr);
    });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addSeparator();
    m_quit = menu->addAction(QStringLiteral("Salir"), this, [quit = actions.quit] {
        if (quit)
            quit();
    });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);

    // The gear stands at the right end of the menu bar, where the window's toolbar item would be.
    auto *gear = new QToolButton(top);
    gear->setObjectName(QStringLiteral("settingsGear"));
    gear->setAutoRaise(true);
    gear->setFocusPolicy(Qt::TabFocus);
    m_gear = new QAction(SymbolIcon::icon(QStringLiteral("gearshape"), 16), QStringLiteral("Ajustes"), gear);
    m_gear->setToolTip(QStringLiteral("Ajustes"));
    connect(m_gear, &QAction::triggered, this, showSettings);
    gear->setDefaultAction(m_gear);
    gear->setIconSize(QSize(16, 16));
    topRow->addWidget(gear);
    // Made after the container, the gear would come after the container's views in Tab order,
    // and the views a tab makes later after the gear. It heads the window's focus chain instead,
    // where it reads: then the tab row, the content, and views made later (a window adds a new
    // widget at the end of its chain), and round to the gear. Placed after the chain's first
    // control, which is then placed after it, as Qt leaves a chain that already reads
    // `first, second` around the window untouched.
    QWidget *head = nextInFocusChain();
    while (head != this && !(head->focusPolicy() & Qt::TabFocus))
        head = head->nextInFocusChain();
    if (head != this && head != gear) {
        QWidget::setTabOrder(head, gear);
        QWidget::setTabOrder(gear, head);
    }
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange) {
        const WId id = internalWinId();
        // A new native window for a window already shown: Qt carries the widget's state over to
        // it but not to the platform window (a maximised window would come back unmaximised,
        // placed anew). Its taskbar hints follow through TaskbarHint.
        if (id && m_nativeWindow && id != m_nativeWindow && windowHandle()) {
            const Qt::WindowStates states = windowState();
            if (states & (Qt::WindowMaximized | Qt::WindowFullScreen))
                windowHandle()->setWindowStates(states);
            else
                windowHandle()->setGeometry(geometry());
        }
        if (id)
            m_nativeWindow = id;
    }
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownBefore)
        return;
    m_shownBefore = true;
    // Once the window is up: its first frame is not held back by the scan's start.
    QTimer::singleShot(0, this, &MainWindow::scanIfNothingListed);
}

void MainWindow::scanIfNothingListed()
{
    if (!m_app || !m_app->repos().isEmpty() || m_app->loading() || m_app->activeFoldersScanned())
        return;
    if (m_app->stationStore()->activeStation().watchedFolders.isEmpty())
        return;
    m_app->refresh();
}

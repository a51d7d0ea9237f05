#pragma once

#include "GitFixture.h"
#include "TempHome.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoListView.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// The dashboard between two buttons of its window, as the main window holds it: something
// before it (the tab strip) and something after it (the window's gear, where a focus that wraps
// around ends up).
struct DashboardWindow {
    TempHome home;
    StationStore *store = new StationStore();
    AppState app{store};
    QWidget window;
    QPushButton *before;
    RepoListView *view;
    QPushButton *after;

    DashboardWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("before"), &window);
        layout->addWidget(before);
        view = new RepoListView(&app, &window);
        layout->addWidget(view, 1);
        after = new QPushButton(QStringLiteral("after"), &window);
        layout->addWidget(after);
        window.resize(640, 760);
        window.show();
        window.activateWindow();
    }

    bool rescan() { return GitFixture::rescan(app); }
};

// The menu that came up (a context menu), once it is up.
inline QMenu *openPopup()
{
    QMenu *menu = nullptr;
    waitUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; });
    return menu;
}

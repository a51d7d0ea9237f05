/*
 * Accessibility tests for the status bar, the server settings sheet and the tray panel. Helpers
 * read a widget's accessible name, walk the accessible tree collecting the names a screen reader
 * offers, and find names that occur more than once. AccessibleEvents records announcements once
 * created; clear() drops those from earlier steps, so each check sees only what one step said.
 */
#include "app/PerformanceMonitor.h"
#include "app/views/AppDelegate.h"
#include "app/views/AppStatusBar.h"
#include "app/views/ServerSettingsView.h"
#include "app/views/TrayPresence.h"
#include "companion/HTTPServer.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"
#include "ui/Accessibility.h"

#include "AccessibleEvents.h"
#include "TempHome.h"

#include <QAccessible>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using BulkProgress = AppState::BulkProgress;
using BulkResult = AppState::BulkResult;

// Returns an empty string when the object has no accessible interface.
QString nameOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The names of the visible controls a screen reader offers in a window.
QStringList controlNames(QWidget *window)
{
    QStringList names;
    // The lambda calls itself, so it is held in a std::function. An invisible node is skipped
    // together with all of its children.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        if (!iface || iface->state().invisible)
            return;
        // Buttons, check boxes, editable text and page tabs count, and so does any focusable node
        // whatever its role.
        if (iface->role() == QAccessible::Button || iface->role() == QAccessible::CheckBox
            || iface->role() == QAccessible::EditableText || iface->role() == QAccessible::PageTab
            || iface->state().focusable)
            names << iface->text(QAccessible::Name);
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return names;
}

// Sorting makes equal names neighbours, and each repeated name is listed once. For example {b, a,
// b, b} sorts to a, b, b, b and gives {b}.
QStringList repeated(QStringList names)
{
    QStringList twice;
    names.sort();
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (names.at(i) == names.at(i - 1) && !twice.contains(names.at(i)))
            twice << names.at(i);
    }
    return twice;
}

// Progress is a progress bar whose name follows each step without any announcement. A result is
// announced once, as the same text the result item carries as its name.
TEST(StatusBarAccessibility, IsAStatusBarWhoseBulkRunIsReadAndWhoseResultIsSaid)
{
    PerformanceMonitor monitor([] { return PerformanceMonitor::Sample{quint64(1) << 20, 1}; }, 60000);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new AppStatusBar(monitor, nullptr);
    layout->addWidget(bar);
    window.show();
    AccessibleEvents events;

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());

    QWidget *progress = bar->findChild<QWidget *>(QStringLiteral("progressItem"));
    bar->showBulk(BulkProgress{QStringLiteral("Pull All"), 0, 3, {}}, std::nullopt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(progress)->role(), QAccessible::ProgressBar);
    EXPECT_EQ(nameOf(progress), QStringLiteral("Pull All 0/3"));
    bar->showBulk(BulkProgress{QStringLiteral("Pull All"), 2, 3, {QStringLiteral("api")}}, std::nullopt);
    EXPECT_EQ(nameOf(progress), QStringLiteral("Pull All 2/3 · 1 fallidos"));
    EXPECT_TRUE(events.announcements().isEmpty()) << "each step is read, not said";

    // The run's state publishes the end of the progress before the result.
    const BulkResult someFailed{QStringLiteral("Pull"), 1, 3, {QStringLiteral("api"), QStringLiteral("web")}, QDateTime::currentDateTime()};
    // Clearing before the result mirrors the run's state publishing the end of progress first.
    bar->showBulk(std::nullopt, std::nullopt);
    bar->showBulk(std::nullopt, someFailed);
    const QString said = QStringLiteral("Pull: 1/3 OK · 2 fallidos: api, web");
    EXPECT_TRUE(events.announced(said));
    EXPECT_EQ(nameOf(bar->findChild<QWidget *>(QStringLiteral("resultItem"))), said);

    // The same result shown again (another change of the bulk state) is no news.
    events.clear();
    bar->showBulk(std::nullopt, someFailed);
    // The bar keeps what it last said, so repeating the same result stays silent.
    EXPECT_TRUE(events.announcements().isEmpty());

    const BulkResult allOk{QStringLiteral("Fetch"), 3, 3, {}, QDateTime::currentDateTime()};
    // Progress still carrying the previous result, followed by a new result, makes the new one
    // announced.
    bar->showBulk(BulkProgress{QStringLiteral("Fetch All"), 0, 3, {}}, someFailed);
    bar->showBulk(std::nullopt, allOk);
    EXPECT_TRUE(events.announced(QStringLiteral("Fetch: 3/3 OK")));

    // A bar that comes on screen with a result from before, a run it never saw, says nothing of it.
    events.clear();
    // A result given to a fresh bar as its first state is treated as old and stays silent.
    AppStatusBar later(monitor, nullptr);
    later.showBulk(std::nullopt, allOk);
    EXPECT_TRUE(events.announcements().isEmpty());
}

// dir is declared before defaults, so the file path exists when defaults is built. The address
// lambda feeds the copy buttons, each named with the server's port.
class SettingsSheetAccessibility : public testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    PerformanceMonitor monitor{[] { return PerformanceMonitor::Sample{quint64(1) << 20, 1}; }, 60000};
    HTTPServer server;
    ServerSettingsView sheet{nullptr, server, nullptr, &defaults, &monitor,
                             [] { return QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("100.64.1.2")}; }};
};

// Every copy button shows the same visible text, but each accessible name says what it copies.
// Across more than five controls, no name may repeat.
TEST_F(SettingsSheetAccessibility, CopyButtonsSayWhatTheyCopyAndNoControlSharesAName)
{
    sheet.show();
    auto *copyToken = sheet.findChild<QPushButton *>(QStringLiteral("copyToken"));
    ASSERT_TRUE(copyToken);
    EXPECT_EQ(copyToken->text(), QStringLiteral("Copiar"));
    EXPECT_EQ(nameOf(copyToken), QStringLiteral("Copiar token"));
    QStringList addressNames;
    for (QPushButton *copy : sheet.findChildren<QPushButton *>(QStringLiteral("copyAddress"))) {
        EXPECT_EQ(copy->text(), QStringLiteral("Copiar"));
        addressNames << nameOf(copy);
    }
    const QString port = QString::number(server.port());
    EXPECT_EQ(addressNames, (QStringList{QStringLiteral("Copiar http://10.0.0.5:") + port,
                                         QStringLiteral("Copiar http://100.64.1.2:") + port}));

    const QStringList names = controlNames(&sheet);
    EXPECT_GT(names.size(), 5);
    EXPECT_TRUE(repeated(names).isEmpty()) << repeated(names).join(QStringLiteral(", ")).toStdString();
}

TEST_F(SettingsSheetAccessibility, ARenewedTokenIsSaid)
{
    sheet.show();
    AccessibleEvents events;
    const QString before = server.token();
    // Renewing must give a different token and say so aloud.
    sheet.findChild<QPushButton *>(QStringLiteral("renewToken"))->click();
    ASSERT_NE(server.token(), before);
    EXPECT_TRUE(events.announced(QStringLiteral("Token regenerado")));
}

TEST(TrayPanelAccessibility, ThePanelReadsAsAWindowNamedByItsTitle)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    // Even with the probe reporting false, the delegate still builds a tray panel to inspect here.
    delegate.setTrayProbe([] { return false; });
    delegate.applicationDidFinishLaunching();

    TrayPanelWindow *panel = delegate.tray()->panel();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(panel);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Window);
    // The panel is named by its window title.
    EXPECT_EQ(iface->text(QAccessible::Name), panel->windowTitle());
}

} // namespace

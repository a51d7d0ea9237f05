/*
 * Builds the full main window over a temporary home with two real git repositories, one with an
 * untracked file and one clean. It waits until refresh lists both, then collects the whole
 * accessible tree and checks names and roles against what a screen reader should hear. The git
 * identity variables let the commits succeed in the temporary home. collect flattens the tree into
 * Node records, find matches only visible nodes, and describe renders the visible ones so a
 * failing check prints the tree it searched.
 */
#include "app/views/AppDelegate.h"
#include "app/views/MainWindow.h"
#include "app/views/ShellServices.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/DashboardRegistration.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QAccessible>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The invisible flag is kept so every check can skip hidden nodes, such as the clean repository's
// badge.
struct Node {
    QString name;
    QAccessible::Role role;
    bool invisible;
};

// Visits every child with no per-node limit; only the depth cap of 60 bounds the recursion.
void collect(QAccessibleInterface *iface, QList<Node> &nodes, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 60)
        return;
    nodes.append({iface->text(QAccessible::Name), iface->role(), bool(iface->state().invisible)});
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), nodes, depth + 1);
}

QString describe(const QList<Node> &nodes)
{
    QString text;
    for (const Node &n : nodes) {
        if (!n.invisible)
            text += QStringLiteral("\n  [%1] \"%2\"").arg(int(n.role), 0, 16).arg(n.name);
    }
    return text;
}

bool git(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    // False when git fails to start, runs past 30 seconds or exits non-zero.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

} // namespace

// The main window as a screen reader walks it: every tab, the gear, the station tab and a
// repository row carry a name and the role of what they are; what only informs is text, not a
// button; and no button or tab is left without a name.
TEST(AccessibleNames, TheMainWindowsControlsAreNamedWithTheirRoles)
{
    TempHome home;
    qputenv("GIT_AUTHOR_NAME", "Tester");
    qputenv("GIT_AUTHOR_EMAIL", "tester@example.com");
    qputenv("GIT_COMMITTER_NAME", "Tester");
    qputenv("GIT_COMMITTER_EMAIL", "tester@example.com");
    const QString repo = home.home() + QStringLiteral("/src/web-app");
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(git(repo, {"init", "-q", "-b", "master"}));
    ASSERT_TRUE(git(repo, {"commit", "-q", "--allow-empty", "-m", "init"}));
    const QString clean = home.home() + QStringLiteral("/src/api-clean");
    ASSERT_TRUE(QDir().mkpath(clean));
    ASSERT_TRUE(git(clean, {"init", "-q", "-b", "master"}));
    ASSERT_TRUE(git(clean, {"commit", "-q", "--allow-empty", "-m", "init"}));
    // An empty untracked file gives web-app one local change, which the expected names below show
    // as the badge "1" and the branch "master*".
    QFile untracked(repo + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    untracked.close();

    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    auto *stations = new StationStore();
    stations->addWatchedFolder(home.home() + QStringLiteral("/src"));
    AppState state(stations);
    StatusPagesStore pages;
    pages.add(QStringLiteral("Grafana"), QStringLiteral("grafana.example"), false);
    ShellServices services{&state, &pages, &defaults, &updater};
    AppDelegate::registerStatusBar(services);
    registerDashboardViews(services.tabs);
    MainWindow window(services, {});
    window.resize(1100, 760);
    window.show();
    state.refresh();
    // Waits up to 30 seconds for both repositories and for loading to end before the tree is read.
    ASSERT_TRUE(waitUntil([&] { return state.repos().size() == 2 && !state.loading(); }, 30000));
    QCoreApplication::processEvents();

    // Accessibility is enabled only after the window is populated, so the first query sees the
    // finished rows.
    QAccessible::setActive(true);
    QList<Node> nodes;
    collect(QAccessible::queryAccessibleInterface(&window), nodes);
    // A match needs the exact name, the exact role and a visible node.
    auto find = [&](const QString &name, QAccessible::Role role) {
        for (const Node &n : nodes) {
            if (n.name == name && n.role == role && !n.invisible)
                return true;
        }
        return false;
    };
    const QString tree = describe(nodes);

    const struct {
        const char *name;
        QAccessible::Role role;
    } expected[] = {
        {"Mirrow Dale", QAccessible::PageTab},
        {"Notas", QAccessible::PageTab},
        {"Terminal", QAccessible::PageTab},
        {"DB", QAccessible::PageTab},
        {"Explorador", QAccessible::PageTab},
        {"Grafana", QAccessible::PageTab},
        {"Apagar página (libera RAM)", QAccessible::Button},
        {"Agregar página web", QAccessible::Button},
        {"Ajustes", QAccessible::Button},
        {"Station #1", QAccessible::PageTab},
        {"web-app, Cambios locales", QAccessible::ListItem},
        {"1", QAccessible::StaticText}, // the change badge
        {"Rama: master*", QAccessible::StaticText},
        {"api-clean, Al día", QAccessible::ListItem},
        {"Sin bajar", QAccessible::StaticText}, // a legend item
    };
    for (const auto &e : expected)
        EXPECT_TRUE(find(QString::fromUtf8(e.name), e.role)) << e.name << " as role 0x" << std::hex << int(e.role)
                                                              << tree.toStdString();

    // The clean repository's badge is hidden: nothing reads out a count of 0.
    EXPECT_FALSE(find(QStringLiteral("0"), QAccessible::StaticText)) << tree.toStdString();
    // Any visible button or page tab must carry a name with more than whitespace.
    for (const Node &n : nodes) {
        if (n.invisible)
            continue;
        if (n.role == QAccessible::Button || n.role == QAccessible::PageTab) {
            EXPECT_FALSE(n.name.trimmed().isEmpty()) << "an unnamed control of role 0x" << std::hex << int(n.role);
        }
    }
    QAccessible::setActive(false);
}

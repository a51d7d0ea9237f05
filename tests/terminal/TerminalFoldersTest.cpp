/*
 * Tests the pure helpers of TerminalFolders, which shorten paths, write them in home form, merge
 * candidate folders and filter them by a search, and of TerminalLaunch, which picks the login
 * shell and builds the shell's environment. Most tests are tables of input and expected result,
 * looped over with the input streamed into the failure message. The helpers that read live state
 * get it injected: AppState gets fake repository scans and statuses under a TempHome, the shell
 * choice gets lambdas for each source, and the environment test sets variables through ScopedEnv
 * around a StartupEnvironment capture.
 */
#include "terminal/TerminalFolders.h"
#include "terminal/TerminalLaunch.h"

#include "common/StartupEnvironment.h"

#include "git/AppState.h"
#include "git/StationStore.h"

#include "TempHome.h"

#include <QDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

TEST(TerminalFoldersTest, ShortPathKeepsTheLastTwoPiecesOfDeepPaths)
{
    // Paths of at most two pieces stay whole; deeper ones keep the last two behind an ellipsis. So
    // "/a/b/c/d" gives "…/c/d", and "/a/b/c", with three pieces, gives "…/b/c". A trailing slash
    // is dropped and doubled slashes collapse ("//a//b//" gives "/a/b"), while root and the empty
    // string come back as they are.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("/home/name"), QStringLiteral("/home/name")},
        {QStringLiteral("/a/b/c/d"), QStringLiteral("…/c/d")},
        {QStringLiteral("/a/b/c"), QStringLiteral("…/b/c")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QString()},
        {QStringLiteral("/tmp/"), QStringLiteral("/tmp")},
        {QStringLiteral("//a//b//"), QStringLiteral("/a/b")},
    };
    for (const auto &[path, shown] : cases)
        EXPECT_EQ(TerminalFolders::shortenPath(path), shown) << path.toStdString();
}

TEST(TerminalFoldersTest, HomeFormReplacesTheHomePrefixAsText)
{
    const QString home = QStringLiteral("/home/ana");
    // The replacement is a plain text prefix, not a path prefix: "/home/anabel/x" starts with
    // "/home/ana", so it becomes "~bel/x". A path outside home is returned unchanged.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("/home/ana"), QStringLiteral("~")},
        {QStringLiteral("/home/ana/src/app"), QStringLiteral("~/src/app")},
        {QStringLiteral("/home/anabel/x"), QStringLiteral("~bel/x")}, // a sibling whose name extends home's
        {QStringLiteral("/srv/ana"), QStringLiteral("/srv/ana")},
    };
    for (const auto &[path, shown] : cases)
        EXPECT_EQ(TerminalFolders::homeForm(path, home), shown) << path.toStdString();
}

TEST(TerminalFoldersTest, CandidatesAreUniqueInPlainStringOrder)
{
    // The two lists are merged, the shared "/w/zeta" appears once, and the order is case-sensitive
    // code-point order, which puts "/w/Beta" before "/w/alpha".
    const QStringList list = TerminalFolders::candidates({QStringLiteral("/w/zeta"), QStringLiteral("/w/Beta")},
                                                         {QStringLiteral("/w/alpha"), QStringLiteral("/w/zeta")});
    EXPECT_EQ(list, (QStringList{QStringLiteral("/w/Beta"), QStringLiteral("/w/alpha"), QStringLiteral("/w/zeta")}));
}

TEST(TerminalFoldersTest, CandidatesComeFromTheActiveStationAndTheListedRepositories)
{
    TempHome home;
    auto *store = new StationStore;
    store->addWatchedFolder(QStringLiteral("/work/Projects"));
    store->addWatchedFolder(QStringLiteral("/work/projects/api"));
    AppState::Services services;
    // Each watched folder yields one repository. The two folders differ only in the case of
    // "Projects", so the sort order is tested as well.
    services.scanRepos = [](const QString &folder, const QSet<QString> &) {
        return folder == u"/work/Projects" ? QStringList{QStringLiteral("/work/Projects/web")}
                                           : QStringList{QStringLiteral("/work/projects/api")};
    };
    // The fake status builds a RepoInfo from the path alone, so no real repository is needed.
    services.status = [](const QString &path, const QString &watched) {
        RepoInfo info;
        info.path = path;
        info.name = path.section(QLatin1Char('/'), -1);
        info.watchedFolder = watched;
        return info;
    };
    AppState app(services, store);
    app.refresh();
    // refresh() does its work asynchronously, so the check waits for both repositories and for
    // loading to end before reading the candidates.
    ASSERT_TRUE(waitUntil([&] { return app.repos().size() == 2 && !app.loading(); }));
    // The watched folders and the repository paths are merged. "/work/projects/api" is both, so it
    // appears once, and "/work/Projects" sorts before "/work/projects" because uppercase letters
    // come first.
    EXPECT_EQ(TerminalFolders::candidates(app),
              (QStringList{QStringLiteral("/work/Projects"), QStringLiteral("/work/Projects/web"),
                           QStringLiteral("/work/projects/api")}));
}

TEST(TerminalFoldersTest, SearchMatchesLowercasedUntrimmedText)
{
    const QString home = QStringLiteral("/home/ana");
    const QStringList candidates{QStringLiteral("/home/ana/My App"), QStringLiteral("/srv/api"),
                                 QStringLiteral("/home/ana/web")};
    struct Case {
        QString search;
        bool homeMatches;
        QStringList listed;
    };
    // The search is lowercased but not trimmed: "ANA" matches both home paths, " app" matches
    // because of the space before "App", and "api " matches nothing because "/srv/api" ends there.
    // "~" matches home through its home form in matchesSearch, but filtered() searches only the
    // plain candidate paths, so it lists nothing.
    const QList<Case> cases{
        {QString(), true, candidates},
        {QStringLiteral("my app"), false, {QStringLiteral("/home/ana/My App")}},
        {QStringLiteral("~"), true, {}}, // home forms are not searched in the list
        {QStringLiteral("~/web"), false, {}},
        {QStringLiteral(" app"), false, {QStringLiteral("/home/ana/My App")}}, // the space counts
        {QStringLiteral("api "), false, {}},
        {QStringLiteral("ANA"), true, {QStringLiteral("/home/ana/My App"), QStringLiteral("/home/ana/web")}},
        {QStringLiteral("nothing"), false, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TerminalFolders::matchesSearch(home, c.search, home), c.homeMatches) << c.search.toStdString();
        EXPECT_EQ(TerminalFolders::filtered(candidates, c.search), c.listed) << c.search.toStdString();
    }
}

TEST(TerminalLaunchTest, LoginShellFallsBackFromTheEnvironmentToThePasswordDatabaseToBashToSh)
{
    struct Case {
        QString environment;
        QString password;
        bool bashExists;
        QString shell;
    };
    // The order is the environment's shell, then the password database's, then /bin/bash if it is
    // executable, then /bin/sh. Each row empties one more source.
    const QList<Case> cases{
        {QStringLiteral("/usr/bin/fish"), QStringLiteral("/bin/zsh"), true, QStringLiteral("/usr/bin/fish")},
        {QString(), QStringLiteral("/bin/zsh"), true, QStringLiteral("/bin/zsh")},
        {QString(), QString(), true, QStringLiteral("/bin/bash")},
        {QString(), QString(), false, QStringLiteral("/bin/sh")},
    };
    for (const Case &c : cases) {
        TerminalLaunch::ShellSources sources;
        sources.environmentShell = [&] { return c.environment; };
        sources.passwordShell = [&] { return c.password; };
        // Only /bin/bash is ever reported executable, and only when the case says it exists, so
        // the last two rows reach the bash and sh fallbacks.
        sources.isExecutable = [&](const QString &path) { return c.bashExists && path == u"/bin/bash"; };
        EXPECT_EQ(TerminalLaunch::loginShell(sources), c.shell);
    }
}

TEST(TerminalLaunchTest, EnvironmentKeepsTheBaseAndAddsOnlyTheInheritedVariablesItLacks)
{
    const QStringList base{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                           QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("HOME=/home/ana")};
    const QStringList inherited{QStringLiteral("TERM=dumb"),           QStringLiteral("PATH=/usr/bin"),
                                QStringLiteral("TERMINFO=/x"),         QStringLiteral("LANG=C"),
                                QStringLiteral("EMPTY="),              QStringLiteral("EQ=a=b"),
                                QStringLiteral("HOME=/elsewhere")};
    // The base entries stay first and in their own order, and they win over inherited entries of
    // the same name, so TERM, LANG and HOME from the inherited list are dropped. The other
    // inherited entries follow in their order. An entry is named by the text before its first '=',
    // so "EQ=a=b" is kept whole and "EMPTY=" with its empty value is kept.
    const QStringList expected = base + QStringList{QStringLiteral("PATH=/usr/bin"), QStringLiteral("TERMINFO=/x"),
                                                    QStringLiteral("EMPTY="), QStringLiteral("EQ=a=b")};
    EXPECT_EQ(TerminalLaunch::shellEnvironment(base, inherited), expected);
}

// What the program sets for itself once started (its platform plugin, its web engine) never
// reaches the shell; what the user started it with does.
TEST(TerminalLaunchTest, TheShellGetsTheStartedEnvironmentNotTheProgramsOwn)
{
    ScopedEnv env;
    // The user's variable is set, and the web engine flag cleared, before the snapshot, so the
    // snapshot holds the first and not the second.
    env.set("CORVENMOOR_USERS_OWN", "from the user").unset("QTWEBENGINE_CHROMIUM_FLAGS");
    StartupEnvironment::capture();
    // A variable set after the capture, as the program sets its own, must not reach the shell even
    // though the live process now has it.
    env.set("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
    const QStringList shell = TerminalLaunch::shellEnvironment({QStringLiteral("TERM=xterm-256color")},
                                                               TerminalLaunch::processEnvironment());
    // The snapshot is dropped once the environment has been built, so no later test sees it.
    StartupEnvironment::forget();
    EXPECT_TRUE(shell.contains(QStringLiteral("CORVENMOOR_USERS_OWN=from the user")));
    EXPECT_FALSE(std::any_of(shell.cbegin(), shell.cend(),
                             [](const QString &entry) { return entry.startsWith(u"QTWEBENGINE_CHROMIUM_FLAGS="); }));
}

} // namespace

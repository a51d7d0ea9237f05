/*
 * Tests GitEngine in two ways. The first groups install a shell script as its executable, so each
 * test controls what the child prints, how it exits and which arguments it records. These check
 * outcome classification, the child's environment, UTF-8 decoding, launch failure, time-out, the
 * thread that delivers results and the exact command line of each operation. The fixture group
 * runs real git in temporary repositories under a temporary home with a fixed identity, checking
 * status parsing, ahead/behind counts, log, commit, staging, discard and the limits of deleteFile.
 * Every engine call is ended with result() or waitForFinished, so files a script wrote are
 * complete before they are read.
 */
#include "git/GitEngine.h"

#include "GitRepo.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <locale.h>

namespace {

// A stand-in for git: a shell script, so a test decides what "git" prints and how it ends.
QString fakeGit(const QTemporaryDir &dir, const QByteArray &body)
{
    // Every call writes the same path, so each new engine built after it runs the newest body.
    return writeShellScript(dir.filePath(QStringLiteral("fake-git")), body);
}

// Each argument after "-C <repo>" in brackets, one call a line: a name split on its space
// shows as two arguments.
const char *const kRecordArguments = "shift 2; printf '[%s]' \"$@\" >> '%1'; echo >> '%1'";

} // namespace

// --- the runner, with fake executables ---

TEST(GitEngineRun, OutcomeAndErrorTextByExitStatusAndStreams)
{
    QTemporaryDir dir;
    // For the failing cases the error text comes from stdout when stderr is empty ("nothing to
    // commit") and from stderr otherwise, so "out" is dropped in the exit 128 case; a bare exit or
    // a signal gives an empty text.
    const struct {
        const char *script;
        bool ok;
        const char *description; // the error's text, or the result's stdout|stderr when ok
    } cases[] = {
        {"printf 'warning\\n' >&2; exit 0", true, "|warning\n"},
        {"printf 'nothing to commit\\n'; exit 1", false, "nothing to commit\n"},
        {"printf 'out'; printf 'fatal: bad\\n' >&2; exit 128", false, "fatal: bad\n"},
        {"exit 2", false, ""},
        {"kill -TERM $$", false, ""},
    };
    for (const auto &c : cases) {
        const GitEngine engine(fakeGit(dir, c.script), 30);
        // The argument is arbitrary; none of these scripts reads it.
        const GitOutcome outcome = engine.run(dir.path(), {QStringLiteral("x")}).result();
        ASSERT_EQ(outcome.ok(), c.ok) << c.script;
        if (c.ok) {
            EXPECT_EQ(outcome.result().standardOutput + QLatin1Char('|') + outcome.result().standardError,
                      QString::fromUtf8(c.description));
        } else {
            EXPECT_EQ(outcome.error().kind(), GitError::Kind::nonZeroExit) << c.script;
            EXPECT_EQ(outcome.errorText(), QString::fromUtf8(c.description)) << c.script;
        }
    }
    const GitEngine engine(fakeGit(dir, "kill -TERM $$"), 30);
    // A child killed by SIGTERM reports 15 as its code.
    EXPECT_EQ(engine.run(dir.path(), {}).result().error().code(), 15) << "a signal's number is the code";
}

TEST(GitEngineRun, ArgumentsAndEnvironmentReachTheChild)
{
    QTemporaryDir dir;
    GitOutcome outcome;
    {
        // ScopedEnv puts the variables back when this block ends; the engine runs inside it so the
        // child inherits them.
        ScopedEnv env;
        // Values the engine must override (the locale and the prompt switch) beside one it must
        // pass through untouched.
        env.set("LC_ALL", "fr_FR.UTF-8").set("GIT_TERMINAL_PROMPT", "1").set("CORVENMOOR_PASSED", "yes");
        // Every way git or ssh could ask for a password, and the desktop's language, as a user may have them set.
        env.set("GIT_ASKPASS", "/usr/bin/ksshaskpass").set("SSH_ASKPASS_REQUIRE", "force");
        env.set("GIT_LITERAL_PATHSPECS", "0").set("LANGUAGE", "fr");
        // Each argument is printed on its own line, then one line of variables joined by '|'.
        // ${VAR-unset} prints "unset" only when the variable is absent, which tells an empty value
        // apart from a missing one.
        const GitEngine engine(fakeGit(dir, "printf '%s\\n' \"$@\"; echo \"$GIT_TERMINAL_PROMPT|$LC_ALL|$CORVENMOOR_PASSED"
                                            "|${GIT_ASKPASS-unset}|$SSH_ASKPASS_REQUIRE|$GIT_LITERAL_PATHSPECS|${LANGUAGE-unset}\""),
                               30);
        // A path with a space and a message with quotes and a dollar sign must each arrive as one
        // unchanged argument.
        outcome = engine.run(QStringLiteral("/some repo"), {QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("a \"b\" $c")})
                      .result();
    }

    ASSERT_TRUE(outcome.ok());
    const QStringList lines = outcome.result().standardOutput.split(QLatin1Char('\n'));
    // Five argument lines plus the variable line.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{QStringLiteral("-C"), QStringLiteral("/some repo"), QStringLiteral("commit"),
                                            QStringLiteral("-m"), QStringLiteral("a \"b\" $c")}));
    // Field 1 of the variable line is LC_ALL.
    const QString locale = lines[5].section(QLatin1Char('|'), 1, 1);
    EXPECT_TRUE(locale == QLatin1String("en_US.UTF-8") || locale == QLatin1String("C.UTF-8")) << locale.toStdString();
    // en_US.UTF-8 only where it is installed; C.UTF-8 stands in elsewhere.
    const locale_t installed = newlocale(LC_ALL_MASK, locale.toUtf8().constData(), static_cast<locale_t>(nullptr));
    EXPECT_NE(installed, static_cast<locale_t>(nullptr)) << locale.toStdString();
    if (installed)
        freelocale(installed);
    // The prompt switch is forced to 0 despite the 1 set above.
    EXPECT_EQ(lines[5].section(QLatin1Char('|'), 0, 0), QStringLiteral("0"));
    // An unrelated variable passes through as set.
    EXPECT_EQ(lines[5].section(QLatin1Char('|'), 2, 2), QStringLiteral("yes"));
    // No password prompt (an empty GIT_ASKPASS is no helper at all), pathspecs taken literally, no LANGUAGE.
    EXPECT_EQ(lines[5].section(QLatin1Char('|'), 3), QStringLiteral("|never|1|unset"));
}

TEST(GitEngineRun, InvalidUtf8IsReplacedNotDropped)
{
    QTemporaryDir dir;
    // The expectations show each byte that is not valid UTF-8 becoming U+FFFD in place on both
    // streams, while a valid two-byte sequence decodes and the rest of the text stays.
    const GitEngine engine(fakeGit(dir, "printf '?? caf\\351\\n?? t\\303\\251\\n'; printf 'bad \\377' >&2"), 30);
    const GitOutcome outcome = engine.run(dir.path(), {}).result();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.result().standardOutput, QStringLiteral("?? caf\uFFFD\n?? t\u00e9\n"));
    EXPECT_EQ(outcome.result().standardError, QStringLiteral("bad \uFFFD"));
}

TEST(GitEngineRun, LaunchFailureAndTimeout)
{
    QTemporaryDir dir;
    // An executable path that does not exist yields launchFailed with a non-empty text rather than
    // a non-zero exit.
    const GitEngine missing(dir.filePath(QStringLiteral("no-such-git")), 30);
    const GitOutcome failed = missing.run(dir.path(), {}).result();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), GitError::Kind::launchFailed);
    EXPECT_FALSE(failed.errorText().isEmpty());

    // The script would report success after its sleep; the time-out has answered by then (a fetch
    // is ended at its limit, like a read).
    const GitEngine slow(fakeGit(dir, "sleep 5; echo finished"), 1.0);
    const GitOutcome timedOut = slow.fetch(dir.path()).result();
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().kind(), GitError::Kind::timeout);
    EXPECT_EQ(timedOut.errorText(), QStringLiteral("Git operation timed out"));
}

TEST(GitEngineRun, OverlappingRunsAllCompleteOnTheCallersThread)
{
    QTemporaryDir dir;
    // After "-C <repo>", $3 is the first caller argument, so each run echoes its own number.
    const GitEngine engine(fakeGit(dir, "sleep 0.2; echo \"$3\""), 30);
    QObject context;
    QStringList answers;
    bool allOnMainThread = true;
    for (int i = 0; i < 20; ++i) {
        // With a context object the continuation runs on that object's thread, even though twenty
        // 0.2-second runs overlap on worker threads.
        engine.run(dir.path(), {QString::number(i)}).then(&context, [&](const GitOutcome &outcome) {
            allOnMainThread = allOnMainThread && QThread::currentThread() == context.thread();
            answers.append(outcome.ok() ? outcome.result().standardOutput.trimmed() : outcome.errorText());
        });
    }
    // Twenty runs must finish within 20000 ms.
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 20; }, 20000));
    // Completion order is not fixed, so both lists are sorted the same lexical way ("10" before
    // "2") before comparing.
    answers.sort();
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected.append(QString::number(i));
    expected.sort();
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(allOnMainThread);
}

TEST(GitEngineCommands, CommitStagesEverythingOnlyWhenNothingIsStaged)
{
    QTemporaryDir dir;
    const QString calls = dir.filePath(QStringLiteral("calls"));
    const QString staged = dir.filePath(QStringLiteral("staged"));
    const QString message = dir.filePath(QStringLiteral("message"));
    // The script records its arguments, answers every diff with the contents of the staged file,
    // saves commit's standard input into the message file, and otherwise exits 0.
    const GitEngine engine(fakeGit(dir, (QString::fromLatin1(kRecordArguments).arg(calls)
                                             + QStringLiteral("; [ \"$1\" = diff ] && cat '%1'; [ \"$1\" = commit ] && cat > '%2'; exit 0")
                                                   .arg(staged, message))
                                                .toUtf8()),
                           30);

    // The message reaches git on its standard input, exactly as given.
    EXPECT_TRUE(writeFileBytes(staged, "a.txt\n"));
    // The spaces around the message must reach git unchanged.
    ASSERT_TRUE(engine.commit(dir.path(), QStringLiteral(" msg ")).result().ok());
    // HEAD is read first: a commit ended at its limit is told apart from one that was made.
    EXPECT_EQ(readFileBytes(calls), "[diff][--cached][--name-only]\n[rev-parse][-q][--verify][HEAD]\n[commit][-F][-]\n");
    EXPECT_EQ(readFileBytes(message), " msg ");

    QFile::remove(calls);
    // A whitespace-only staged list counts as nothing staged, so the sequence goes on to list
    // intent-to-add additions and then add -A before committing.
    EXPECT_TRUE(writeFileBytes(staged, " \n"));
    ASSERT_TRUE(engine.commit(dir.path(), QStringLiteral("m")).result().ok());
    EXPECT_EQ(readFileBytes(calls),
              "[diff][--cached][--name-only]\n[rev-parse][-q][--verify][HEAD]\n"
              "[diff][--cached][--ita-visible-in-index][--name-only][--diff-filter=A][-z]\n[add][-A]\n[commit][-F][-]\n");

    // The first failing step ends the sequence with its error.
    QFile::remove(calls);
    // Only add fails here, with "locked" on stderr and exit 128, so commit is never started.
    const GitEngine failing(fakeGit(dir, (QString::fromLatin1(kRecordArguments).arg(calls)
                                              + QStringLiteral("; [ \"$1\" = add ] && { echo locked >&2; exit 128; }; exit 0"))
                                                 .toUtf8()),
                            30);
    const GitOutcome outcome = failing.commit(dir.path(), QStringLiteral("m")).result();
    // The failing step's stderr is the whole error text.
    EXPECT_EQ(outcome.errorText(), QStringLiteral("locked\n"));
    EXPECT_EQ(readFileBytes(calls), "[diff][--cached][--name-only]\n[rev-parse][-q][--verify][HEAD]\n"
                                         "[diff][--cached][--ita-visible-in-index][--name-only][--diff-filter=A][-z]\n[add][-A]\n");
}

TEST(GitEngineCommands, CommandLines)
{
    QTemporaryDir dir;
    const QString calls = dir.filePath(QStringLiteral("calls"));
    // This script only records; each call is waited on so the lines come out in call order.
    const GitEngine engine(fakeGit(dir, QString::fromLatin1(kRecordArguments).arg(calls).toUtf8()), 30);
    const QString repo = dir.path();
    const QString file = QStringLiteral("a b.txt");
    engine.log(repo, 4).waitForFinished();
    engine.fetch(repo).waitForFinished();
    engine.pull(repo).waitForFinished();
    engine.push(repo).waitForFinished();
    engine.undoLastCommit(repo).waitForFinished();
    engine.stage(repo, file).waitForFinished();
    engine.unstage(repo, file).waitForFinished();
    engine.stageAll(repo).waitForFinished();
    engine.unstageAll(repo).waitForFinished();
    engine.status(repo, repo).waitForFinished();
    // log 4 becomes -4 over all refs; undoLastCommit reads HEAD before the soft reset; paths
    // follow "--" and stay one argument despite their space; status first reads filter settings
    // and the index, then runs three more commands because this fake prints no branch header.
    EXPECT_EQ(readFileBytes(calls),
              "[log][--format=%H<<SEP>>%h<<SEP>>%s<<SEP>>%an<<SEP>>%ar<<SEP>>%D<<SEP>>%P][-4][--all]\n"
              "[fetch]\n"
              "[pull][--rebase][--autostash]\n"
              "[push]\n"
              "[rev-parse][-q][--verify][HEAD]\n"
              "[reset][--soft][HEAD~1]\n"
              "[add][--][a b.txt]\n"
              "[reset][HEAD][--][a b.txt]\n"
              "[add][-A]\n"
              "[reset][HEAD]\n"
              "[config][-z][--show-scope][--get-regexp][^filter\\.]\n"
              "[ls-files][--stage][-z]\n"
              "[status][--porcelain][--branch][--ahead-behind]\n"
              // This git prints no branch header: the branch and counts are read on their own.
              "[rev-parse][--abbrev-ref][HEAD]\n"
              "[rev-list][--count][@{upstream}..HEAD]\n"
              "[rev-list][--count][HEAD..@{upstream}]\n");
}

TEST(GitEngineCommands, StatusAndLogAbsorbFailures)
{
    // Nothing can be launched here, so status and log must still answer.
    const GitEngine engine(QStringLiteral("/nonexistent/git"), 30);
    const RepoInfo info = engine.status(QStringLiteral("/w/repo/"), QStringLiteral("/w")).result();
    // The path is kept as given, trailing slash included; the name is its last folder, branch
    // "unknown" and every count zero.
    EXPECT_EQ(info, (RepoInfo{QStringLiteral("/w/repo/"), QStringLiteral("repo"), QStringLiteral("/w"),
                              QStringLiteral("unknown"), 0, 0, {}, {}, {}, {}}));
    // A failed log is an empty list, not an error.
    EXPECT_TRUE(engine.log(QStringLiteral("/w/repo"), 4).result().isEmpty());
}

// --- real git in temporary repositories ---

class GitEngineRealGit : public ::testing::Test {
protected:
    // System git config is ignored and the author and committer are fixed, so commits do not
    // depend on the machine's setup.
    void SetUp() override
    {
        m_env.set("GIT_CONFIG_NOSYSTEM", "1")
            .set("GIT_AUTHOR_NAME", "Ana")
            .set("GIT_AUTHOR_EMAIL", "ana@example.com")
            .set("GIT_COMMITTER_NAME", "Ana")
            .set("GIT_COMMITTER_EMAIL", "ana@example.com");
    }
    // A Latin-1 file name is one QTemporaryDir cannot remove.
    void TearDown() override { removeTree(m_dir.path()); }

    // Runs a shell command line in `folder`; the test fails when it fails.
    QString sh(const QString &folder, const QString &command)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // Waits up to 60000 ms; a command that fails or runs out of time shows its stderr in the
        // failure.
        process.waitForFinished(60000);
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << command.toStdString() << "\n" << process.readAllStandardError().toStdString();
        return output;
    }

    QString newRepo(const QString &name) { return GitRepo::init(m_dir.filePath(name), false); }

    static void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message)
    {
        GitRepo::commitFile(repo, file, content, message);
    }

    // Members are destroyed in reverse order: the engine first, then the folder, the temporary
    // home and, last, the restored environment.
    ScopedEnv m_env;
    TempHome m_home;
    QTemporaryDir m_dir;
    GitEngine m_engine;
};

TEST_F(GitEngineRealGit, StatusWithoutCommitsWithoutUpstreamAndDetached)
{
    const QString fresh = newRepo(QStringLiteral("fresh"));
    RepoInfo info = m_engine.status(fresh, m_dir.path()).result();
    // Before the first commit HEAD does not resolve, so the branch falls back to "unknown".
    EXPECT_EQ(info.branch, QStringLiteral("unknown")) << "rev-parse fails before the first commit";
    EXPECT_EQ(info.ahead, 0);
    EXPECT_EQ(info.behind, 0);
    EXPECT_EQ(info.name, QStringLiteral("fresh"));
    EXPECT_EQ(info.watchedFolder, m_dir.path());
    EXPECT_TRUE(m_engine.log(fresh, 4).result().isEmpty());

    commitFile(fresh, QStringLiteral("a"), "1", QStringLiteral("one"));
    info = m_engine.status(fresh, m_dir.path()).result();
    EXPECT_EQ(info.branch, QStringLiteral("main"));
    EXPECT_EQ(info.health(), RepoInfo::HealthColor::clean);

    sh(fresh, QStringLiteral("git checkout -q --detach"));
    // A detached HEAD reads as "HEAD", as git's abbreviated name prints it.
    EXPECT_EQ(m_engine.status(fresh, m_dir.path()).result().branch, QStringLiteral("HEAD"));
}

TEST_F(GitEngineRealGit, AheadAndBehindItsUpstream)
{
    // A bare remote plus two clones: one pushes two commits after the other cloned, and the other
    // adds one of its own and fetches, so it is 1 ahead and 2 behind.
    sh(m_dir.path(), QStringLiteral("git init -q --bare -b main remote.git && git clone -q remote.git one 2>/dev/null"));
    const QString one = m_dir.filePath(QStringLiteral("one"));
    commitFile(one, QStringLiteral("a"), "1", QStringLiteral("base"));
    sh(one, QStringLiteral("git push -q -u origin main 2>/dev/null"));
    sh(m_dir.path(), QStringLiteral("git clone -q remote.git two 2>/dev/null"));
    const QString two = m_dir.filePath(QStringLiteral("two"));
    commitFile(one, QStringLiteral("b"), "2", QStringLiteral("theirs 1"));
    commitFile(one, QStringLiteral("c"), "3", QStringLiteral("theirs 2"));
    sh(one, QStringLiteral("git push -q 2>/dev/null"));
    commitFile(two, QStringLiteral("d"), "4", QStringLiteral("mine"));
    ASSERT_TRUE(m_engine.fetch(two).result().ok());

    const RepoInfo info = m_engine.status(two, m_dir.path()).result();
    EXPECT_EQ(info.ahead, 1);
    EXPECT_EQ(info.behind, 2);
    EXPECT_EQ(info.health(), RepoInfo::HealthColor::behind);

    // The history covers every ref, newest first, with the decorations git printed.
    const QList<CommitInfo> history = m_engine.log(two, 10).result();
    // Four commits: base, the two pushed ones (reached through the remote ref) and the local one.
    ASSERT_EQ(history.size(), 4);
    QStringList messages;
    for (const CommitInfo &commit : history)
        messages.append(commit.message);
    EXPECT_TRUE(messages.contains(QStringLiteral("mine")));
    const auto mine = std::find_if(history.begin(), history.end(), [](const CommitInfo &c) { return c.message == QLatin1String("mine"); });
    // The local commit carries no remote ref, so it counts as local-only.
    EXPECT_EQ(mine->refs, QStringLiteral("HEAD -> main"));
    EXPECT_TRUE(mine->isLocalOnly());
    EXPECT_EQ(mine->author, QStringLiteral("Ana"));
    EXPECT_TRUE(mine->hash.startsWith(mine->hashShort));

    // The pull rebases the local commit on top, leaving 1 ahead and 0 behind; the push then brings
    // the repository to clean.
    ASSERT_TRUE(m_engine.pull(two).result().ok());
    const RepoInfo pulled = m_engine.status(two, m_dir.path()).result();
    EXPECT_EQ(pulled.ahead, 1);
    EXPECT_EQ(pulled.behind, 0);
    const GitOutcome pushed = m_engine.push(two).result();
    EXPECT_TRUE(pushed.ok()) << pushed.errorText().toStdString();
    EXPECT_EQ(m_engine.status(two, m_dir.path()).result().health(), RepoInfo::HealthColor::clean);
}

TEST_F(GitEngineRealGit, StagedModifiedUntrackedRenamedAndAwkwardNames)
{
    const QString repo = newRepo(QStringLiteral("repo"));
    commitFile(repo, QStringLiteral("both.txt"), "1", QStringLiteral("base"));
    commitFile(repo, QStringLiteral("old.txt"), "old", QStringLiteral("more"));
    // both.txt is staged and then edited again, so it shows both as staged and as modified; git mv
    // shows as one rename entry; three untracked names need quoting.
    sh(repo, QStringLiteral("echo 2 > both.txt && git add both.txt && echo 3 > both.txt && git mv old.txt new.txt"
                            " && touch 'with space.txt' \"$(printf 'caf\\303\\251')\" \"$(printf 'lat\\351n')\""));

    RepoInfo info = m_engine.status(repo, m_dir.path()).result();
    EXPECT_EQ(info.staged, (QList<FileChange>{{QStringLiteral("both.txt"), QStringLiteral("M")},
                                              {QStringLiteral("old.txt -> new.txt"), QStringLiteral("R")}}));
    EXPECT_EQ(info.modified, (QList<FileChange>{{QStringLiteral("both.txt"), QStringLiteral("M")}}));
    // git quotes names with spaces or bytes beyond ASCII, and the quotes stay.
    EXPECT_EQ(info.untracked, (QStringList{QStringLiteral("\"caf\\303\\251\""), QStringLiteral("\"lat\\351n\""),
                                           QStringLiteral("\"with space.txt\"")}));
    // Two staged, one modified and three untracked entries make 6.
    EXPECT_EQ(info.changeCount(), 6);

    // Without quoting, a Latin-1 name is not valid UTF-8; it must not make the repository look clean.
    sh(repo, QStringLiteral("git config core.quotePath false"));
    info = m_engine.status(repo, m_dir.path()).result();
    EXPECT_TRUE(info.untracked.contains(QStringLiteral("caf\u00e9")));
    EXPECT_TRUE(info.untracked.contains(QStringLiteral("lat\uFFFDn")));
    EXPECT_EQ(info.health(), RepoInfo::HealthColor::dirty);
}

TEST_F(GitEngineRealGit, MergeConflictsAndMergeCommits)
{
    const QString repo = newRepo(QStringLiteral("repo"));
    commitFile(repo, QStringLiteral("shared.txt"), "base\n", QStringLiteral("base"));
    sh(repo, QStringLiteral("git checkout -q -b side && echo side > shared.txt && echo side > added.txt"
                            " && git add -A && git commit -q -m side && git checkout -q main"
                            " && echo main > shared.txt && echo main > added.txt && git add -A && git commit -q -m main"));
    // The merge is meant to fail with conflicts; "|| true" keeps sh from failing the test.
    sh(repo, QStringLiteral("git merge -q side >/dev/null 2>&1 || true"));

    const RepoInfo info = m_engine.status(repo, m_dir.path()).result();
    QStringList conflicts = info.conflicts;
    conflicts.sort();
    // Files added on both sides and files changed on both sides are listed only as conflicts, not
    // as staged or modified.
    EXPECT_EQ(conflicts, (QStringList{QStringLiteral("added.txt"), QStringLiteral("shared.txt")})) << "AA and UU";
    EXPECT_TRUE(info.staged.isEmpty());
    EXPECT_TRUE(info.modified.isEmpty());
    EXPECT_EQ(info.health(), RepoInfo::HealthColor::conflict);

    sh(repo, QStringLiteral("echo fixed > shared.txt && echo fixed > added.txt && git add -A && git commit -q -m merged"));
    const QList<CommitInfo> history = m_engine.log(repo, 4).result();
    ASSERT_EQ(history.size(), 4);
    // The resolving commit comes first and has two parents; the root commit has none.
    EXPECT_EQ(history[0].message, QStringLiteral("merged"));
    EXPECT_TRUE(history[0].isMerge);
    EXPECT_FALSE(history[3].isMerge) << "the root commit";
}

TEST_F(GitEngineRealGit, CommitTakesOnlyWhatIsStagedElseEverything)
{
    const QString repo = newRepo(QStringLiteral("repo"));
    commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("base"));
    // a is changed but unstaged and b is staged: the first commit takes only b.
    sh(repo, QStringLiteral("echo 2 > a && echo new > b && git add b"));
    ASSERT_TRUE(m_engine.commit(repo, QStringLiteral("only b")).result().ok());
    RepoInfo info = m_engine.status(repo, m_dir.path()).result();
    EXPECT_EQ(info.modified, (QList<FileChange>{{QStringLiteral("a"), QStringLiteral("M")}}));

    // Nothing is staged now, so commit stages everything.
    ASSERT_TRUE(m_engine.commit(repo, QStringLiteral("the rest")).result().ok());
    EXPECT_FALSE(m_engine.status(repo, m_dir.path()).result().hasLocalChanges());

    // With no change at all, git's refusal on stdout becomes the error text.
    const GitOutcome nothing = m_engine.commit(repo, QStringLiteral("empty")).result();
    ASSERT_FALSE(nothing.ok());
    EXPECT_TRUE(nothing.errorText().contains(QStringLiteral("nothing to commit"))) << "git says so on stdout";

    // A soft reset leaves the undone commit's change to a staged.
    ASSERT_TRUE(m_engine.undoLastCommit(repo).result().ok());
    info = m_engine.status(repo, m_dir.path()).result();
    EXPECT_EQ(info.staged, (QList<FileChange>{{QStringLiteral("a"), QStringLiteral("M")}}));
    ASSERT_TRUE(m_engine.unstageAll(repo).result().ok());
    ASSERT_TRUE(m_engine.stage(repo, QStringLiteral("a")).result().ok());
    ASSERT_TRUE(m_engine.unstage(repo, QStringLiteral("a")).result().ok());
    ASSERT_TRUE(m_engine.stageAll(repo).result().ok());
    EXPECT_EQ(m_engine.status(repo, m_dir.path()).result().staged.size(), 1);
}

TEST_F(GitEngineRealGit, DiscardRestoresTrackedDeletesOnlyUntrackedInside)
{
    const QString repo = newRepo(QStringLiteral("repo"));
    commitFile(repo, QStringLiteral("tracked.txt"), "original\n", QStringLiteral("base"));
    EXPECT_TRUE(writeFileBytes(m_dir.filePath(QStringLiteral("outside.txt")), "keep"));

    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/tracked.txt"), "edited\n"));
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/new/inner.txt"), "new"));
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/added.txt"), "added"));
    sh(repo, QStringLiteral("git add added.txt"));
    // A tracked file is restored, an untracked folder deleted, a newly added file unstaged and
    // then removed, and a path leading out of the repository left alone.
    m_engine.discard(repo, QStringLiteral("tracked.txt")).waitForFinished();
    m_engine.discard(repo, QStringLiteral("new/")).waitForFinished();
    m_engine.discard(repo, QStringLiteral("added.txt")).waitForFinished();
    m_engine.discard(repo, QStringLiteral("../outside.txt")).waitForFinished();
    EXPECT_EQ(readFileBytes(repo + QStringLiteral("/tracked.txt")), "original\n");
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/new")));
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/added.txt"))) << "a new file, unstaged then removed";
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("outside.txt"))));

    // With the index locked by another git, the checkout fails: the edits must survive.
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/tracked.txt"), "edited again\n"));
    // An index.lock makes git's checkout fail; discard must then leave the edited file as it is.
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/.git/index.lock"), ""));
    m_engine.discard(repo, QStringLiteral("tracked.txt")).waitForFinished();
    EXPECT_EQ(readFileBytes(repo + QStringLiteral("/tracked.txt")), "edited again\n");
    // Discarding .git must not touch the repository's own data.
    m_engine.discard(repo, QStringLiteral(".git")).waitForFinished();
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/.git/HEAD")));
}

TEST_F(GitEngineRealGit, DeleteFileStaysInsideTheRepository)
{
    const QString repo = newRepo(QStringLiteral("repo"));
    EXPECT_TRUE(writeFileBytes(m_dir.filePath(QStringLiteral("elsewhere/keep.txt")), "keep"));
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/folder/a.txt"), "a"));
    // A link inside the repository that points at a folder outside it.
    QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), repo + QStringLiteral("/link"));

    // deleteFile returns no error on success and an error otherwise.
    EXPECT_FALSE(m_engine.deleteFile(repo, QStringLiteral("folder")).has_value());
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/folder")));

    // The link itself is removed while its target outside stays.
    EXPECT_FALSE(m_engine.deleteFile(repo, QStringLiteral("link")).has_value());
    EXPECT_FALSE(QFileInfo(repo + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere/keep.txt")))) << "a link goes as a link";

    QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), repo + QStringLiteral("/link"));
    // Each of these must be refused with an error: escaping upward, going through a link, an
    // absolute path outside, the repository root, .git and an empty path.
    for (const QString &refused : {QStringLiteral("../elsewhere"), QStringLiteral("link/keep.txt"),
                                   m_dir.filePath(QStringLiteral("elsewhere")), QStringLiteral("."),
                                   QStringLiteral(".git"), QString()}) {
        EXPECT_TRUE(m_engine.deleteFile(repo, refused).has_value()) << refused.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere/keep.txt"))));
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/.git/HEAD")));
    // A path that does not exist is an error too.
    EXPECT_TRUE(m_engine.deleteFile(repo, QStringLiteral("missing")).has_value());
}

// Git runs on awkward input: file names that look like patterns, folder names that are not
// UTF-8, remotes that ask for credentials, a desktop locale that is not English.

#include "AppStateTestSupport.h"

#include "common/NativePath.h"
#include "companion/CompanionJson.h"
#include "git/GitEngine.h"
#include "git/RepoScanner.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a shell command line in `folder` (which may name bytes that are not UTF-8).
QByteArray sh(const QString &folder, const QString &command)
{
    // The folder goes in as $0, outside the command text, so quotes or spaces in its name are
    // never read as shell syntax. The cd runs first, so relative names in the command resolve
    // inside the folder.
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cd \"$0\" && ") + command,
                                              folder});
    // Waits up to 60 s. A non-zero exit fails the test with the command and its standard error,
    // but the output is still returned.
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << command.toStdString() << "\n"
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

bool existsBytes(const QByteArray &path)
{
    // stat takes the raw bytes, so a name that is not valid UTF-8 is checked without passing
    // through a QString.
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

// An HTTP server on the loopback that answers every request with 401 and a Basic challenge,
// as a remote that wants a user name and password does.
class UnauthorizedServer {
public:
    UnauthorizedServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address is zeroed, so port 0 lets the kernel pick a free loopback port, read back
        // through getsockname. SOCK_CLOEXEC keeps the listener out of the git processes the tests
        // start.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 16), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~UnauthorizedServer()
    {
        // serve polls with a 50 ms timeout, so it sees m_stop within that time. Joining before
        // close keeps the thread from polling a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    int requests() const { return m_requests; }
    // Requests that carried credentials (from a credential helper).
    int authorized() const { return m_authorized; }

private:
    // Handles one connection at a time. It reads until the blank line that ends the headers, five
    // seconds of silence, or end of stream, then counts the request. It always answers 401 with a
    // Basic challenge and closes, so no request ever succeeds.
    void serve()
    {
        while (!m_stop) {
            pollfd listening{m_listener, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                pollfd readable{connection, POLLIN, 0};
                if (::poll(&readable, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            ++m_requests;
            // Lowercasing matches the header in any letter case, and the leading CRLF keeps the
            // match at the start of a header line.
            if (request.toLower().contains("\r\nauthorization: basic "))
                ++m_authorized;
            const QByteArray answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::write(connection, answer.constData(), answer.size());
            ::close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // The counters are atomic because the serving thread writes them while the test thread reads
    // them.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_authorized{0};
    std::thread m_thread;
};

} // namespace

using GitRunSafety = RepoFixture;

TEST_F(GitRunSafety, PatternLikeNamesAreOnlyThatOneFile)
{
    const GitEngine engine;
    // Each name, read as a pattern, would also match the tracked, edited neighbours.
    const char *names[] = {"*.txt", "[ab].txt", ":(glob)x"};
    int index = 0;
    for (const char *name : names) {
        const QString file = QString::fromUtf8(name);
        // Each name gets its own repository, so what one case stages or commits cannot reach the
        // next.
        const QString repo = makeRepo(QStringLiteral("repo%1").arg(index++));
        for (const char *tracked : {"a.txt", "b.txt", "x"})
            writeFile(repo + QLatin1Char('/') + QLatin1String(tracked), "original\n");
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", "base"});
        // The tracked files are edited after the commit, so a stage, unstage or discard that read
        // the name as a pattern would touch them too.
        for (const char *tracked : {"a.txt", "b.txt", "x"})
            writeFile(repo + QLatin1Char('/') + QLatin1String(tracked), "edited\n");
        writeFile(repo + QLatin1Char('/') + file, "new\n");
        SCOPED_TRACE(name);

        ASSERT_TRUE(engine.stage(repo, file).result().ok());
        EXPECT_EQ(git(repo, {"diff", "--cached", "--name-only", "-z"}), QByteArray(name) + '\0');

        git(repo, {"add", "-A"});
        ASSERT_TRUE(engine.unstage(repo, file).result().ok());
        // The length is given because a plain C string stops at its first NUL. "a.txt\0" and
        // "b.txt\0" are 6 bytes each and "x\0" is 2, making 14, so the new file is the only one
        // taken out.
        EXPECT_EQ(git(repo, {"diff", "--cached", "--name-only", "-z"}), QByteArray("a.txt\0b.txt\0x\0", 14));
        // Unstages everything, so the discard below meets the new file as untracked.
        git(repo, {"reset", "-q"});

        engine.discard(repo, file).waitForFinished();
        EXPECT_FALSE(QFile::exists(repo + QLatin1Char('/') + file)) << "the new file itself is discarded";
        for (const char *tracked : {"a.txt", "b.txt", "x"})
            EXPECT_EQ(readFileBytes(repo + QLatin1Char('/') + QLatin1String(tracked)), "edited\n") << tracked;
    }
}

TEST_F(GitRunSafety, CredentialsAreNeverAskedForAndMessagesStayEnglish)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    const QString askpass = m_work.filePath(QStringLiteral("askpass"));
    const QString calls = m_work.filePath(QStringLiteral("askpass-calls"));
    // The script logs each prompt it receives to the calls file and answers "secret"; if that file
    // exists afterwards, a prompt ran.
    writeShellScript(askpass, "echo \"$1\" >> '" + calls.toUtf8() + "'\necho secret");

    UnauthorizedServer server;
    git(repo, {"remote", "add", "origin", QStringLiteral("http://127.0.0.1:%1/r.git").arg(server.port())});
    // Every route git or ssh could take to a prompt names the script: core.askPass, both ASKPASS
    // variables, a forced ssh prompt and a DISPLAY. LANGUAGE asks for Spanish texts.
    git(repo, {"config", "core.askPass", askpass});
    ScopedEnv environment;
    environment.set("GIT_ASKPASS", askpass.toUtf8());
    environment.set("SSH_ASKPASS", askpass.toUtf8());
    environment.set("SSH_ASKPASS_REQUIRE", "force");
    environment.set("DISPLAY", ":0");
    environment.set("LANGUAGE", "es_ES:es");

    const GitEngine engine;
    const GitOutcome fetched = engine.fetch(repo).result();
    EXPECT_FALSE(fetched.ok());
    EXPECT_GE(server.requests(), 1) << "the remote was asked and wanted credentials";
    EXPECT_FALSE(QFile::exists(calls)) << readFileBytes(calls).constData();
    // Matching git's English wording also shows that the Spanish LANGUAGE did not reach the
    // message.
    EXPECT_TRUE(fetched.errorText().contains(QLatin1String("could not read Username"))) << fetched.errorText().toStdString();

    // A credential helper is no prompt: it still answers.
    EXPECT_EQ(server.authorized(), 0);
    // The helper, a shell function, prints a user name and password; the server then sees Basic
    // credentials and still refuses them.
    git(repo, {"config", "credential.helper", "!f() { echo username=ana; echo password=secret; }; f"});
    EXPECT_FALSE(engine.fetch(repo).result().ok()) << "the remote refuses every password";
    EXPECT_GE(server.authorized(), 1);
    EXPECT_FALSE(QFile::exists(calls));

    // The desktop's LANGUAGE would otherwise win over LC_ALL for git's texts.
    const QList<CommitInfo> log = engine.log(repo, 1).result();
    ASSERT_EQ(log.size(), 1);
    // A relative date ending in " ago" shows the English texts hold for log output too.
    EXPECT_TRUE(log.first().dateRelative.endsWith(QLatin1String(" ago"))) << log.first().dateRelative.toStdString();
}

TEST(NativePath, BytesSurviveTheRoundTripAndShowAsReplacementCharacters)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"/w/caf\xE9", QStringLiteral("/w/caf\uFFFD")},
        {"/w/caf\xC3\xA9", QStringLiteral("/w/café")},
        {"\xFF\xFE/\xED\xA0\x80/a", QStringLiteral("\uFFFD\uFFFD/\uFFFD\uFFFD\uFFFD/a")}, // encoded surrogate: 3 bytes
        {"\xF0\x9F\x98\x80 \xE2\x82", QStringLiteral("\U0001F600 \uFFFD\uFFFD")},      // cut-off sequence at the end
        {"/w/\xF0\x9F\x82\xA1", QStringLiteral("/w/\U0001F0A1")}, // its low surrogate, DCA1, looks like an escape
        {"", QString()},
    };
    // Decoding then encoding must give back the exact bytes. For display, each byte that does not
    // decode becomes its own U+FFFD: two for the first pair, three for the encoded surrogate, and
    // two for the cut-off tail. Valid UTF-8 shows as itself, and empty bytes give a null QString.
    for (const auto &c : cases) {
        const QString path = NativePath::decode(c.bytes);
        EXPECT_EQ(NativePath::encode(path), c.bytes) << c.bytes.toHex().constData();
        EXPECT_EQ(NativePath::display(path), c.shown) << c.bytes.toHex().constData();
    }
}

TEST_F(GitRunSafety, RepositoriesUnderNamesThatAreNotUtf8AreListedAndPulled)
{
    const Upstream upstream = makeUpstream();
    const QString watched = dir(QStringLiteral("w"));
    // QTemporaryDir removes by decoded names, which miss these folders; rm takes the bytes.
    struct RemoveContents {
        QString folder;
        ~RemoveContents() { sh(folder, QStringLiteral("rm -rf ./*")); }
    } removeWatched{watched};
    // printf writes the folder names from byte escapes, so they reach the file system undecoded.
    // One clone sits directly in the watched folder and the other one level down, inside a
    // byte-named folder. "$1" is replaced in the text by the upstream's path.
    sh(watched, QStringLiteral("git clone -q \"$1\" \"$(printf 'caf\\351')\" && mkdir \"$(printf 'latin\\351')\" && "
                               "git clone -q \"$1\" \"$(printf 'latin\\351')/inner\"")
                    .replace(QLatin1String("$1"), upstream.remote));

    const QByteArray root = NativePath::encode(watched);
    // Sorting fixes the order, and encoding each result back must give the exact bytes on disk.
    QStringList found = RepoScanner::scanRepos(watched);
    found.sort();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(NativePath::encode(found[0]), root + "/caf\xE9");
    EXPECT_EQ(NativePath::encode(found[1]), root + "/latin\xE9/inner");

    // A new commit upstream for the clone to pull.
    writeFile(upstream.seed + QStringLiteral("/new.txt"), "new\n");
    git(upstream.seed, {"add", "-A"});
    git(upstream.seed, {"commit", "-q", "-m", "upstream change"});
    git(upstream.seed, {"push", "-q"});

    AppState state(new StationStore(QStringLiteral("stations.json")));
    state.stationStore()->addWatchedFolder(watched);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.repos().size() == 2; }, 30000));
    const RepoInfo cafe = state.repos().first();
    // The name shows U+FFFD in place of the byte that does not decode.
    EXPECT_EQ(cafe.name, QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(cafe.branch, QStringLiteral("main")) << "git read the folder that was listed";
    EXPECT_EQ(state.repos().last().name, QStringLiteral("inner"));

    bool pulled = false;
    state.pullRepo(cafe.path).then(&state, [&] { pulled = true; });
    ASSERT_TRUE(waitUntil([&] { return pulled; }, 30000));
    // The pulled file is looked up by raw bytes, so its presence shows that git worked in the
    // byte-named folder.
    EXPECT_TRUE(existsBytes(root + "/caf\xE9/new.txt"));
    // The watcher of that repository's HEAD was set on the real folder too.
    ASSERT_TRUE(waitUntil([&] { return !state.loading(); }, 30000));
    EXPECT_EQ(state.watcherCount(), 2);

    // The companion reads the path as text with U+FFFD and sends that text back.
    const QString wirePath = QString::fromStdString(CompanionJson::toJson(cafe)["path"].get<std::string>());
    // The JSON carries only the display text with U+FFFD, not the bytes.
    EXPECT_EQ(wirePath, NativePath::display(cafe.path));
    writeFile(upstream.seed + QStringLiteral("/second.txt"), "second\n");
    git(upstream.seed, {"add", "-A"});
    git(upstream.seed, {"commit", "-q", "-m", "second upstream change"});
    git(upstream.seed, {"push", "-q"});
    // The pull is requested by that display text; second.txt appearing under the byte path shows
    // the state mapped the text back to the real folder.
    ActionRequest pull;
    pull.kind = ActionRequest::Kind::pullRepo;
    pull.repoPath = wirePath;
    std::optional<bool> answeredOk;
    state.handleAction(pull, [&](bool ok, std::optional<QString>) { answeredOk = ok; });
    ASSERT_TRUE(waitUntil([&] { return answeredOk.has_value(); }, 30000));
    EXPECT_TRUE(*answeredOk);
    EXPECT_TRUE(existsBytes(root + "/caf\xE9/second.txt"));

    // Hidden from the station, it stays hidden once the stations document is read again.
    state.excludeRepo(cafe.path);
    const StationStore reread(QStringLiteral("stations.json"));
    const QStringList excluded = reread.activeStation().excludedRepos;
    // Only the inner repository remains, so the exclusion survived being written to the stations
    // document and read back.
    EXPECT_EQ(RepoScanner::scanRepos(watched, QSet<QString>(excluded.cbegin(), excluded.cend())),
              QStringList{NativePath::decode(root + "/latin\xE9/inner")});
}

/*
 * Picks the login shell and builds its environment. systemShellSources wraps $SHELL, the password
 * database and access() as replaceable functions, and loginShell tries them in turn.
 * shellEnvironment adds inherited entries, such as those from processEnvironment, after the
 * entries the caller sets.
 */
#include "terminal/TerminalLaunch.h"

#include "common/StartupEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace TerminalLaunch {

ShellSources systemShellSources()
{
    ShellSources sources;
    sources.environmentShell = [] { return qEnvironmentVariable("SHELL"); };
    sources.passwordShell = []() -> QString {
        // getpwuid_r: the main thread is not the only one that may look up users.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when the limit is indeterminate, so a 16384-byte buffer is used
        // instead.
        QByteArray buffer(size > 0 ? size : 16384, '\0');
        passwd entry{};
        passwd *found = nullptr;
        // A nonzero result, no matching entry or a null shell field all give an empty string,
        // which loginShell treats as unset.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found
            || !found->pw_shell)
            return {};
        return QFile::decodeName(found->pw_shell);
    };
    sources.isExecutable = [](const QString &path) { return ::access(QFile::encodeName(path).constData(), X_OK) == 0; };
    return sources;
}

QString loginShell(const ShellSources &sources)
{
    // An empty value names no program, so it counts as unset.
    if (const QString shell = sources.environmentShell ? sources.environmentShell() : QString(); !shell.isEmpty())
        return shell;
    if (const QString shell = sources.passwordShell ? sources.passwordShell() : QString(); !shell.isEmpty())
        return shell;
    if (sources.isExecutable && sources.isExecutable(QStringLiteral("/bin/bash")))
        return QStringLiteral("/bin/bash");
    return QStringLiteral("/bin/sh");
}

QStringList shellEnvironment(const QStringList &base, const QStringList &inherited)
{
    QStringList env = base;
    for (const QString &entry : inherited) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Entries with no name are dropped: those with no '=' and those that start with one.
        if (eq <= 0)
            continue;
        // The prefix keeps the '=', so a base "PATH=/x" shadows an inherited "PATH=/y" but not
        // "PATHEXT=...".
        const QString prefix = entry.left(eq + 1);
        const bool taken = std::any_of(env.cbegin(), env.cend(), [&](const QString &e) { return e.startsWith(prefix); });
        if (!taken)
            env << entry;
    }
    return env;
}

QStringList processEnvironment()
{
    QStringList out;
    for (const QByteArray &entry : StartupEnvironment::entries())
        out << QString::fromLocal8Bit(entry);
    return out;
}

} // namespace TerminalLaunch

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The environment this program was started with, before it set anything for itself (its
// platform plugin, its web engine's sandbox and log level). Every child the program starts (the
// terminal's shell, git and the hooks git runs, sqlcmd) is given this, plus what that child
// needs: what the program sets for its own sake stays in the program.
class StartupEnvironment {
public:
    // Keeps a copy of the environment as it is now. Called first thing in main, before anything
    // changes the environment and before any other thread starts.
    static void capture();
    // Drops the copy: entries() reads the live environment again (tests that capture).
    static void forget();
    // NAME=value entries: the captured copy, or this process's environment as it is now when
    // nothing was captured (tests and tools that change their environment as they go).
    static QList<QByteArray> entries();
    // Starts `program` detached (stdin from /dev/null) with that environment: a desktop handler
    // (xdg-open and the viewer or browser it starts). False when it could not be started.
    static bool startDetached(const QString &program, const QStringList &arguments);
};

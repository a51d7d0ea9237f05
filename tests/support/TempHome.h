#pragma once

#include "ScopedEnv.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <sys/types.h>

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh temporary folder for as
// long as it lives, so a test never reads or writes the real user's files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString home() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME
    QString cacheHome() const;  // $XDG_CACHE_HOME
    // The program's own data folder under the temporary data home (not created).
    QString dataFolder() const;

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

// Removes a folder and everything in it byte for byte, names that are not UTF-8 included (which
// QDir and QTemporaryDir cannot name, so cannot remove); quietly, whatever is missing.
void removeTree(const QString &path);

// The whole file, or empty when it cannot be read.
QByteArray readFileBytes(const QString &path);
// Replaces the file with `bytes`, creating its folder first; false when that fails.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// The file's inode number, or 0 when it does not exist: shows whether a path still names the
// same file or was replaced.
ino_t inodeOf(const QString &path);
// A shell script at `path` that runs `body` with /bin/sh, executable by its owner only.
// Returns the path; the test fails when it cannot be written.
QString writeShellScript(const QString &path, const QByteArray &body);

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Runs the Qt event loop until the work already queued has run: the events posted before the
// call, and the timers started before it with an interval of at most `timerIntervalMs` (a
// coarse timer's slack included), which fire before a later timer of a longer interval. An
// absence checked afterwards shows that something did not happen, not that it had no time to.
// False when that did not come about within a generous time.
bool finishPendingWork(int timerIntervalMs = 0);

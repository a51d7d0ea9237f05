#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// How the terminal starts the user's login shell.
namespace TerminalLaunch {

// Where the login shell comes from; the defaults read this process and the system.
struct ShellSources {
    std::function<QString()> environmentShell; // $SHELL, empty when unset
    std::function<QString()> passwordShell;    // the user's shell in the password database
    std::function<bool(const QString &)> isExecutable;
};
ShellSources systemShellSources();

// $SHELL when set, else the password database's shell, else /bin/bash, else /bin/sh.
QString loginShell(const ShellSources &sources = systemShellSources());

// `base` (NAME=value entries, kept as they are and in their order) followed by every entry of
// `inherited` whose name the base does not already set.
QStringList shellEnvironment(const QStringList &base, const QStringList &inherited);
// The environment the program was started with, as NAME=value entries.
QStringList processEnvironment();

} // namespace TerminalLaunch

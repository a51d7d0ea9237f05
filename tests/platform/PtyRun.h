/*
 * Starts a child on a Pty and collects everything it prints plus its wait status. The signal
 * connections are made before start, so no early output or end is missed, and script builds
 * options that run one shell command with only PATH set by default.
 */
#pragma once

#include "platform/Pty.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

// A child on a pty with everything it printed and how it ended, for the pty's tests.
struct PtyRun {
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    QByteArray output;
    bool finished = false;
    // Raw wait status from finished, -1 until the child has ended.
    int status = -1;

    explicit PtyRun(Pty::Options options)
    {
        QObject::connect(pty.get(), &Pty::received, [this](const QByteArray &bytes) { output += bytes; });
        QObject::connect(pty.get(), &Pty::finished, [this](int s) {
            finished = true;
            status = s;
        });
        started = pty->start(options);
    }
    bool started = false;
};

inline Pty::Options script(const QString &text, const QStringList &env = {QStringLiteral("PATH=/usr/bin:/bin")})
{
    Pty::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), text};
    options.environment = env;
    return options;
}


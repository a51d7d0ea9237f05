#pragma once

#include "database/MSSQLClient.h"

#include "TempHome.h"
#include "TestProfiles.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A stand-in for the sqlcmd tool: a generated script that records its arguments and
// environment, replays canned output on both streams and exits with a canned status.
// A query text holding WAITFOR makes it wait 30 s after its output, like sleepAfterOutput().
class FakeSqlcmd {
public:
    FakeSqlcmd()
    {
        const QString d = m_dir.path();
        writeShellScript(toolPath(), QByteArray("d='") + d.toUtf8() + "'\n"
                                                 "printf '%s\\0' \"$@\" > \"$d/args.bin\"\n"
                                                 "env > \"$d/env.txt\"\n"
                                                 "ls /proc/$$/fd > \"$d/fds.txt\"\n"
                                                 "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$d/session.txt\"\n"
                                                 "cat \"$d/stdout.bin\"\n"
                                                 "if [ -f \"$d/repeat\" ]; then\n"
                                                 "  fd=1; [ -f \"$d/repeatOnStderr\" ] && fd=2\n"
                                                 "  yes \"$(cat \"$d/repeat\")\" | head -n \"$(cat \"$d/repeatCount\")\" >&$fd\n"
                                                 "  cat \"$d/trailer.bin\"\n"
                                                 "fi\n"
                                                 "cat \"$d/stderr.bin\" >&2\n"
                                                 "if [ -f \"$d/selfterm\" ]; then kill -TERM $$; fi\n"
                                                 "case \"$*\" in *WAITFOR*) : > \"$d/sleeping\"; exec sleep 30;; esac\n"
                                                 "if [ -f \"$d/close\" ]; then exec >&- 2>&-; : > \"$d/sleeping\"; exec sleep 30; fi\n"
                                                 "if [ -f \"$d/sleep\" ]; then : > \"$d/sleeping\"; exec sleep \"$(cat \"$d/sleep\")\"; fi\n"
                                                 "exit \"$(cat \"$d/code\")\"");
        reply("", "", 0);
    }

    QString toolPath() const { return m_dir.path() + QStringLiteral("/tool"); }
    QString dir() const { return m_dir.path(); }

    // A missing first candidate and a directory are skipped on the way to the fake.
    MSSQLClient::Config config(int timeoutMs = 20000) const
    {
        MSSQLClient::Config c;
        c.toolPaths = {m_dir.path() + QStringLiteral("/missing"), m_dir.path(), toolPath()};
        c.searchPath.clear();
        c.timeoutMs = timeoutMs;
        return c;
    }

    void reply(const QByteArray &out, const QByteArray &err, int code)
    {
        write(QStringLiteral("stdout.bin"), out);
        write(QStringLiteral("stderr.bin"), err);
        write(QStringLiteral("code"), QByteArray::number(code));
    }
    // After the canned standard output: `line` `count` times (on standard error when asked),
    // then `trailer` on standard output. Output of any size without a file of that size.
    void repeatAfterOutput(const QByteArray &line, qint64 count, const QByteArray &trailer, bool onStandardError = false)
    {
        write(QStringLiteral("repeat"), line);
        write(QStringLiteral("repeatCount"), QByteArray::number(count));
        write(QStringLiteral("trailer.bin"), trailer);
        if (onStandardError)
            write(QStringLiteral("repeatOnStderr"), "1");
    }
    void sleepAfterOutput(int seconds) { write(QStringLiteral("sleep"), QByteArray::number(seconds)); }
    // Closes both outputs, then waits 30 s: only the exit can end the run.
    void closeOutputAndSleep() { write(QStringLiteral("close"), "1"); }
    void terminateItself() { write(QStringLiteral("selfterm"), "1"); }

    // The tool has written its output and is now waiting.
    bool sleeping() const { return QFile::exists(m_dir.path() + QStringLiteral("/sleeping")); }
    bool ran() const { return QFile::exists(m_dir.path() + QStringLiteral("/args.bin")); }
    QStringList arguments() const
    {
        QStringList args;
        const QByteArray raw = read(QStringLiteral("args.bin"));
        for (const QByteArray &a : raw.split('\0'))
            args.append(QString::fromUtf8(a));
        if (!args.isEmpty())
            args.removeLast(); // after the final NUL
        return args;
    }
    QStringList environment() const { return QString::fromUtf8(read(QStringLiteral("env.txt"))).split(u'\n'); }
    // The descriptors the tool had open.
    QStringList descriptors() const
    {
        return QString::fromUtf8(read(QStringLiteral("fds.txt"))).split(u'\n', Qt::SkipEmptyParts);
    }
    // The tool leads a session of its own.
    bool ledItsSession() const
    {
        const QStringList ids = QString::fromUtf8(read(QStringLiteral("session.txt"))).simplified().split(u' ');
        return ids.size() == 2 && ids[0] == ids[1];
    }

private:
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(m_dir.path() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

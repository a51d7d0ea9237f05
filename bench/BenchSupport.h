#pragma once

// What several benchmarks measure the same way.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace bench {

// CPU time of the calling thread, in ms: unlike wall-clock time it does not grow while a loaded
// machine makes the thread wait.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double wallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure in KiB from this process's /proc status, by its field name ("VmRSS"), -1 when unreadable.
inline qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// RssAnon of this process in KiB (the memory only this process holds), -1 when unreadable.
inline qint64 rssAnonKiB()
{
    return statusKiB("RssAnon");
}

// Points HOME and the XDG folders at `home`, so a benchmark never touches the user's data, and
// picks the offscreen platform unless one is asked for. Call before the application object.
inline void useTemporaryHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// CPU time of this process and of its children that have been waited for, in ms.
inline double cpuMs()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
            + usage.ru_stime.tv_usec / 1e3;
    }
    return total;
}

// Runs `script` with /bin/sh, its errors on ours; whether it ran and exited 0.
inline bool sh(const QString &script)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString shellQuote(QString text)
{
    text.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// `count` files of a few bytes, 100 to a folder, 50 folders to a parent, as a source tree.
inline bool writeTree(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        const int folder = i / 100;
        const QString dir = root + QStringLiteral("/src/m%1/d%2").arg(folder / 50).arg(folder);
        if (i % 100 == 0 && !QDir().mkpath(dir))
            return false;
        QFile file(dir + QStringLiteral("/f%1.txt").arg(i % 100));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i) + '\n') <= 0)
            return false;
    }
    return true;
}

} // namespace bench

/*
 * Checks the readers of the process's own memory footprint and thread count: parsing a status text
 * in table cases, counting the entries of a task folder built in a temporary directory, and the
 * live values of the running test process.
 */
#include "platform/ProcSelf.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ProcSelf, FootprintFromStatusText)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<quint64> bytes;
    };
    const QByteArray typical = "Name:\tcorvenmoor\nVmRSS:\t  90000 kB\nRssAnon:\t   51200 kB\n"
                               "RssFile:\t   38000 kB\nRssShmem:\t     800 kB\nVmSwap:\t    1024 kB\n"
                               "Threads:\t12\n";
    // Only RssAnon plus VmSwap counts, in kB times 1024: typical gives (51200 + 1024) * 1024 =
    // 53477376, with VmRSS ignored. A missing swap line counts as zero, while a missing, garbled,
    // non-kB or only prefix-matching RssAnon line gives no value.
    const Case cases[] = {
        {"anon plus swap", typical, quint64(51200 + 1024) * 1024},
        {"no swap line", "RssAnon:\t 2048 kB\n", quint64(2048) * 1024},
        {"no anon line", "VmRSS:\t 2048 kB\nVmSwap:\t 0 kB\n", std::nullopt},
        {"garbled anon", "RssAnon:\t lots kB\n", std::nullopt},
        {"other unit", "RssAnon:\t 2 MB\n", std::nullopt},
        {"key prefix only", "RssAnonX:\t 2048 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcSelf::footprintFromStatus(c.text), c.bytes);
    }
}

TEST(ProcSelf, CountsTaskEntries)
{
    QTemporaryDir dir;
    for (const char *tid : {"100", "101", "107"})
        QDir(dir.path()).mkdir(QString::fromLatin1(tid));
    EXPECT_EQ(ProcSelf::countTaskEntries(dir.path()), 3);
    EXPECT_EQ(ProcSelf::countTaskEntries(dir.filePath(QStringLiteral("missing"))), 0);
}

TEST(ProcSelf, ReadsThisProcess)
{
    const auto bytes = ProcSelf::footprintBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 0u);

    EXPECT_GE(ProcSelf::threadCount(), 1);
    // Other threads may come and go meanwhile; the main thread and ours are certainly there.
    bool release = false;
    // Atomic builtins are used because the plain bool is shared by two threads; it must be set
    // before the join, or the join never returns.
    std::thread extra([&release] {
        while (!__atomic_load_n(&release, __ATOMIC_ACQUIRE))
            std::this_thread::yield();
    });
    EXPECT_GE(ProcSelf::threadCount(), 2);
    __atomic_store_n(&release, true, __ATOMIC_RELEASE);
    extra.join();
}

} // namespace

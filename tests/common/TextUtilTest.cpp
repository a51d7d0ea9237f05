/*
 * Tests the text helpers: taking the last path component, comparing paths under Unicode canonical
 * equivalence, lossy UTF-8 decoding, and formatting and parsing whole-second UTC ISO dates.
 */
#include "common/IsoDate.h"
#include "common/TextUtil.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(TextUtil, LastPathComponent)
{
    // Trailing slashes, even doubled ones, are skipped before the last component is taken, while
    // "/" and the empty string come back unchanged.
    const struct { const char *path, *expected; } cases[] = {
        {"/a/b", "b"}, {"/a/b/", "b"}, {"/a/b//", "b"}, {"b", "b"}, {"/", "/"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextUtil::lastPathComponent(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(TextUtil, CanonicalEquivalence)
{
    const QString precomposed = QString::fromUtf8("/Users/jos\u00e9");
    const QString decomposed = QString::fromUtf8("/Users/jose\u0301");
    EXPECT_TRUE(TextUtil::canonicallyEqual(precomposed, decomposed));
    EXPECT_FALSE(TextUtil::canonicallyEqual(precomposed, QStringLiteral("/Users/jose")));
    // The prefix test holds in either direction between the precomposed and decomposed forms of
    // the same name.
    EXPECT_TRUE(TextUtil::canonicalHasPrefix(decomposed + QStringLiteral("/repo"), precomposed));
    EXPECT_TRUE(TextUtil::canonicalHasPrefix(precomposed + QStringLiteral("/repo"), decomposed));
    // The accent belongs to the last letter: "/Users/jose" is no prefix of "/Users/josé".
    EXPECT_FALSE(TextUtil::canonicalHasPrefix(decomposed, QStringLiteral("/Users/jose")));
    // A plain text prefix, not a path-component prefix.
    EXPECT_TRUE(TextUtil::canonicalHasPrefix(QStringLiteral("/a/bc"), QStringLiteral("/a/b")));
}

TEST(TextUtil, InvalidUtf8KeepsTheValidText)
{
    // The two bytes are invalid UTF-8; the valid text around them survives and a replacement
    // character marks them.
    const QString text = TextUtil::fromUtf8Lossy(QByteArray("ok \xff\xfe end"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ok ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" end")));
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
}

TEST(IsoDate, WholeSecondsUtcRoundTrip)
{
    // The 123 ms are dropped when formatting. Parsing a +02:00 offset gives the same instant as
    // the Z form.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1709647629123LL, Qt::UTC);
    EXPECT_EQ(IsoDate::format(when), QStringLiteral("2024-03-05T14:07:09Z"));
    EXPECT_EQ(IsoDate::parse(QStringLiteral("2024-03-05T14:07:09Z"))->toMSecsSinceEpoch(), 1709647629000LL);
    EXPECT_EQ(IsoDate::parse(QStringLiteral("2024-03-05T16:07:09+02:00"))->toMSecsSinceEpoch(), 1709647629000LL);
    EXPECT_FALSE(IsoDate::parse(QStringLiteral("yesterday")).has_value());
}

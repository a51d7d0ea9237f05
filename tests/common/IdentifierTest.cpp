#include "common/Identifier.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(Identifier, KnownTimeAndRandomGiveBase36TimeThenEightDigits)
{
    // 1700000000000 ms = "loyw3v28" in base 36; 36^8 = 2821109907456 → "100000000".
    EXPECT_EQ(Identifier::make(1700000000000LL, 2821109907456ULL), QStringLiteral("loyw3v2810000000"));
    EXPECT_EQ(Identifier::make(0, 35), QStringLiteral("0z"));
    EXPECT_EQ(Identifier::make(35, 0), QStringLiteral("z0"));
}

TEST(Identifier, FreshIdentifiersFollowTheSchemeAndDiffer)
{
    // Eight digits of time (until 2059) and eight of a random 63-bit number, which has fewer
    // than eight digits about once in a hundred million draws.
    const QRegularExpression scheme(QStringLiteral("^[0-9a-z]{16}$"));
    QSet<QString> seen;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 200; ++i) {
        const QString id = Identifier::make();
        ASSERT_TRUE(scheme.match(id).hasMatch()) << id.toStdString();
        // The time part is the current time: the first 8 digits decode to a time now.
        bool ok = false;
        const qint64 time = id.left(8).toLongLong(&ok, 36);
        ASSERT_TRUE(ok);
        EXPECT_GE(time, before);
        EXPECT_LE(time, QDateTime::currentMSecsSinceEpoch());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

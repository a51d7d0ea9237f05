#include "common/NativePath.h"

#include <gtest/gtest.h>

namespace {

// Shown text: an escaped byte becomes U+FFFD; text that needs no change is handed back as it
// is, sharing its characters rather than copying them (every path of a large snapshot goes
// through here).
TEST(NativePath, DisplayReplacesEscapedBytesAndSharesEverythingElse)
{
    const QString plain = QStringLiteral("/home/u/src/caf\u00e9/\U0001F600.txt");
    const QString shown = NativePath::display(plain);
    EXPECT_EQ(shown, plain);
    EXPECT_EQ(shown.constData(), plain.constData());

    const QString escaped = NativePath::decode(QByteArray("/home/u/caf\xe9/\xff.txt"));
    const QString replaced = NativePath::display(escaped);
    EXPECT_EQ(replaced, QStringLiteral("/home/u/caf\uFFFD/\uFFFD.txt"));
    EXPECT_NE(replaced.constData(), escaped.constData());
    EXPECT_EQ(NativePath::encode(escaped), QByteArray("/home/u/caf\xe9/\xff.txt")); // the original is untouched
}

} // namespace

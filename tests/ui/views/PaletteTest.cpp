/*
 * Checks that each health state maps to one RGB colour, fully opaque and within QColor's 16-bit
 * precision of the expected fractions, and to one UTF-8 label. The second test checks that the
 * named colour accessors return the very objects that the health mapping returns.
 */
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace {

struct HealthCase {
    RepoInfo::HealthColor health;
    double r, g, b;
    const char *label; // UTF-8
};

TEST(Palette, EveryHealthStateHasItsColourAndLabel)
{
    // The first label is split into two literals so that the hex escape ends before the 'a', which
    // is itself a hex digit and would otherwise be read as part of the escape.
    const HealthCase cases[] = {
        {RepoInfo::HealthColor::clean, 0.53, 0.53, 0.53, "Al d\xC3\xAD" "a"},
        {RepoInfo::HealthColor::dirty, 0.886, 0.753, 0.553, "Cambios locales"},
        {RepoInfo::HealthColor::ahead, 0.306, 0.788, 0.69, "Sin pushear"},
        {RepoInfo::HealthColor::behind, 0.773, 0.525, 0.753, "Sin bajar"},
        {RepoInfo::HealthColor::conflict, 0.878, 0.424, 0.459, "Conflictos"},
    };
    // A health state added without a row here makes this fail before any colour is compared.
    ASSERT_EQ(std::size(cases), size_t(RepoInfo::allHealthColors().size()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QColor &colour = Palette::healthColor(c.health);
        EXPECT_EQ(colour.spec(), QColor::Rgb);
        // QColor keeps 16 bits per component.
        EXPECT_NEAR(colour.redF(), c.r, 1.0 / 65535);
        EXPECT_NEAR(colour.greenF(), c.g, 1.0 / 65535);
        EXPECT_NEAR(colour.blueF(), c.b, 1.0 / 65535);
        EXPECT_EQ(colour.alphaF(), 1.0);
        EXPECT_EQ(Palette::healthLabel(c.health).toUtf8(), QByteArray(c.label));
    }
    // Four ASCII bytes, the two-byte escape and one more byte make 7; this fails if the escape
    // reaches the label as two separate characters.
    EXPECT_EQ(Palette::healthLabel(RepoInfo::HealthColor::clean).toUtf8().size(), 7);
}

TEST(Palette, NamedColoursMatchTheHealthMapping)
{
    // Addresses are compared, not values, so each named colour must be the same object that the
    // health mapping returns.
    EXPECT_EQ(&Palette::healthColor(RepoInfo::HealthColor::clean), &Palette::gray());
    EXPECT_EQ(&Palette::healthColor(RepoInfo::HealthColor::dirty), &Palette::amber());
    EXPECT_EQ(&Palette::healthColor(RepoInfo::HealthColor::ahead), &Palette::teal());
    EXPECT_EQ(&Palette::healthColor(RepoInfo::HealthColor::behind), &Palette::violet());
    EXPECT_EQ(&Palette::healthColor(RepoInfo::HealthColor::conflict), &Palette::red());
    EXPECT_NEAR(Palette::blue().redF(), 0.337, 1.0 / 65535);
    EXPECT_NEAR(Palette::blue().greenF(), 0.612, 1.0 / 65535);
    EXPECT_NEAR(Palette::blue().blueF(), 0.839, 1.0 / 65535);
}

} // namespace

/*
 * Defines each palette colour once, through a macro that expands to an accessor returning a shared
 * reference. It then maps each repository health state to one of those colours and to a Spanish
 * label.
 */
#include "ui/Palette.h"

namespace Palette {

// Function-local statics: built once on first read (thread-safe), shared afterwards.
#define CORVENMOOR_PALETTE_COLOUR(name, r, g, b)                \
    const QColor &name()                                        \
    {                                                           \
        static const QColor colour = QColor::fromRgbF(r, g, b); \
        return colour;                                          \
    }

// Components are fractions from 0 to 1; gray's 0.53 is about 135 of 255 per channel.
CORVENMOOR_PALETTE_COLOUR(gray, 0.53f, 0.53f, 0.53f)
CORVENMOOR_PALETTE_COLOUR(amber, 0.886f, 0.753f, 0.553f)
CORVENMOOR_PALETTE_COLOUR(teal, 0.306f, 0.788f, 0.69f)
CORVENMOOR_PALETTE_COLOUR(violet, 0.773f, 0.525f, 0.753f)
CORVENMOOR_PALETTE_COLOUR(red, 0.878f, 0.424f, 0.459f)
CORVENMOOR_PALETTE_COLOUR(blue, 0.337f, 0.612f, 0.839f)

#undef CORVENMOOR_PALETTE_COLOUR

const QColor &healthColor(RepoInfo::HealthColor health)
{
    switch (health) {
    case RepoInfo::HealthColor::clean:
        return gray();
    case RepoInfo::HealthColor::dirty:
        return amber();
    case RepoInfo::HealthColor::ahead:
        return teal();
    case RepoInfo::HealthColor::behind:
        return violet();
    case RepoInfo::HealthColor::conflict:
        return red();
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer; it
    // falls back to the clean colour.
    return gray();
}

QString healthLabel(RepoInfo::HealthColor health)
{
    switch (health) {
    case RepoInfo::HealthColor::clean:
        return QStringLiteral("Al día");
    case RepoInfo::HealthColor::dirty:
        return QStringLiteral("Cambios locales");
    case RepoInfo::HealthColor::ahead:
        return QStringLiteral("Sin pushear");
    case RepoInfo::HealthColor::behind:
        return QStringLiteral("Sin bajar");
    case RepoInfo::HealthColor::conflict:
        return QStringLiteral("Conflictos");
    }
    // The same out-of-range case gives an empty label.
    return {};
}

} // namespace Palette

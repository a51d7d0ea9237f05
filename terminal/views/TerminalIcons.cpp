#include "terminal/views/TerminalIcons.h"

#include "platform/views/SymbolIcon.h"

#include <QHash>
#include <QStringList>

namespace TerminalIcons {

QIcon icon(const QString &symbol, int size, const QColor &color)
{
    if (SymbolIcon::knownSymbols().contains(symbol))
        return SymbolIcon::icon(symbol, size, color);
    static const QHash<QString, QStringList> themeNames{
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down-symbolic"), QStringLiteral("go-down")}},
        {QStringLiteral("sparkles"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
        {QStringLiteral("ellipsis.circle"), {QStringLiteral("view-more-symbolic"), QStringLiteral("open-menu-symbolic")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find-symbolic"), QStringLiteral("edit-find")}},
        {QStringLiteral("folder.badge.plus"), {QStringLiteral("folder-new-symbolic"), QStringLiteral("folder-new")}},
        {QStringLiteral("house"), {QStringLiteral("user-home-symbolic"), QStringLiteral("user-home")}},
    };
    for (const QString &name : themeNames.value(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

} // namespace TerminalIcons

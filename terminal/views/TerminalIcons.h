#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace TerminalIcons {
// The symbols of the terminal tab ("folder", "sparkles", "house", ...) as icons: the shared
// symbol table where it knows the name, else a theme icon; null when neither has one.
QIcon icon(const QString &symbol, int size, const QColor &color = {});
} // namespace TerminalIcons

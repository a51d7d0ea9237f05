#pragma once

#include <QString>

namespace AppInfo {

// "Corvenmoor": the window title and the product word of the user-defaults keys.
inline const QString productName = QStringLiteral("Corvenmoor");
// The installed version (CMake's project version).
QString version();

} // namespace AppInfo

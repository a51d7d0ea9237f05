/*
 * Returns the version text the build defines as the version macro.
 */
#include "app/AppInfo.h"

namespace AppInfo {

QString version()
{
    return QStringLiteral(CORVENMOOR_VERSION);
}

} // namespace AppInfo

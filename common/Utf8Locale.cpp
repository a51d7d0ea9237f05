/*
 * Checks once with newlocale whether en_US.UTF-8 can be loaded, then caches the chosen name in a
 * function-local static for every later call.
 */
#include "common/Utf8Locale.h"

#include <clocale>

#include <locale.h>

namespace Utf8Locale {

QByteArray name()
{
    static const QByteArray chosen = [] {
        const QByteArray preferred = QByteArrayLiteral("en_US.UTF-8");
        if (locale_t probe = newlocale(LC_ALL_MASK, preferred.constData(), static_cast<locale_t>(nullptr))) {
            freelocale(probe);
            return preferred;
        }
        return QByteArrayLiteral("C.UTF-8");
    }();
    return chosen;
}

} // namespace Utf8Locale

#include "common/Identifier.h"

#include <QRandomGenerator>

namespace Identifier {

QString toBase36(quint64 value)
{
    return QString::number(value, 36);
}

QString make(qint64 msecsSinceEpoch, quint64 randomValue)
{
    const QString time = toBase36(static_cast<quint64>(msecsSinceEpoch < 0 ? 0 : msecsSinceEpoch));
    return time + toBase36(randomValue).left(8);
}

QString make()
{
    // A non-negative 63-bit integer has 13 base-36 digits, so "the first eight" are
    // almost always eight; the tiny rest yields fewer, as the scheme allows.
    const quint64 random = QRandomGenerator::global()->generate64() >> 1;
    return make(QDateTime::currentMSecsSinceEpoch(), random);
}

} // namespace Identifier

#include "database/PostgresCells.h"

#include "database/PostgresTypeNames.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

enum Oid : unsigned {
    Bool = 16,
    Name = 19,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    Float4 = 700,
    Float8 = 701,
    Bpchar = 1042,
    Varchar = 1043,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700,
    Uuid = 2950,
    Jsonb = 3802,
};

// PostgreSQL counts days and microseconds from 2000-01-01 UTC.
constexpr qint64 kPostgresEpochMs = 946684800000LL;

uint64_t readBigEndian(const QByteArray &bytes, int offset, int size)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

std::optional<qint64> decodeInteger(unsigned oid, const QByteArray &b)
{
    if (oid == Int2 && b.size() == 2)
        return static_cast<int16_t>(readBigEndian(b, 0, 2));
    if (oid == Int4 && b.size() == 4)
        return static_cast<int32_t>(readBigEndian(b, 0, 4));
    if (oid == Int8 && b.size() == 8)
        return static_cast<int64_t>(readBigEndian(b, 0, 8));
    return std::nullopt;
}

// numeric on the wire: ndigits, weight, sign, dscale (int16 each), then base-10000 digits.
std::optional<double> decodeNumeric(const QByteArray &b)
{
    if (b.size() < 8)
        return std::nullopt;
    const int ndigits = static_cast<int16_t>(readBigEndian(b, 0, 2));
    const int weight = static_cast<int16_t>(readBigEndian(b, 2, 2));
    const unsigned sign = static_cast<unsigned>(readBigEndian(b, 4, 2));
    if (ndigits < 0 || b.size() != 8 + 2 * ndigits)
        return std::nullopt;
    switch (sign) {
    case 0xC000:
        return std::numeric_limits<double>::quiet_NaN();
    case 0xD000:
        return std::numeric_limits<double>::infinity();
    case 0xF000:
        return -std::numeric_limits<double>::infinity();
    case 0x0000:
    case 0x4000:
        break;
    default:
        return std::nullopt;
    }
    if (ndigits == 0)
        return sign == 0x4000 ? -0.0 : 0.0;
    // digits d0 d1 ... as "d0d1d2...e<4*(weight - ndigits + 1)>" lets strtod round once.
    std::string text = sign == 0x4000 ? "-" : "";
    for (int i = 0; i < ndigits; ++i) {
        const int digit = static_cast<int16_t>(readBigEndian(b, 8 + 2 * i, 2));
        if (digit < 0 || digit > 9999)
            return std::nullopt;
        char group[8];
        std::snprintf(group, sizeof group, "%04d", digit);
        text += group;
    }
    text += 'e' + std::to_string(4 * (weight - ndigits + 1));
    return std::strtod(text.c_str(), nullptr); // beyond a double's range: ±inf
}

std::optional<double> decodeDouble(unsigned oid, const QByteArray &b)
{
    if (oid == Float4 && b.size() == 4) {
        const uint32_t bits = static_cast<uint32_t>(readBigEndian(b, 0, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return static_cast<double>(f);
    }
    if (oid == Float8 && b.size() == 8) {
        const uint64_t bits = readBigEndian(b, 0, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    if (oid == Numeric)
        return decodeNumeric(b);
    return std::nullopt;
}

QString uuidText(const QByteArray &b)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        const auto byte = static_cast<unsigned char>(b[i]);
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 15]);
    }
    return out;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::optional<qint64> decodeInstantMs(unsigned oid, const QByteArray &b)
{
    if ((oid == Timestamp || oid == TimestampTz) && b.size() == 8) {
        const auto micros = static_cast<int64_t>(readBigEndian(b, 0, 8));
        // ±infinity are the extremes of the range; they are no instant.
        if (micros == std::numeric_limits<int64_t>::max() || micros == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        return floorDiv(micros, 1000) + kPostgresEpochMs;
    }
    if (oid == Date && b.size() == 4) {
        const auto days = static_cast<int32_t>(readBigEndian(b, 0, 4));
        if (days == std::numeric_limits<int32_t>::max() || days == std::numeric_limits<int32_t>::min())
            return std::nullopt;
        return qint64(days) * 86400000LL + kPostgresEpochMs;
    }
    return std::nullopt;
}

std::optional<QString> decodeText(unsigned oid, const QByteArray &b)
{
    switch (oid) {
    case Text:
    case Varchar:
    case Bpchar:
    case Name:
        return QString::fromUtf8(b);
    case Jsonb:
        if (b.isEmpty() || b[0] != 1)
            return std::nullopt;
        return QString::fromUtf8(b.constData() + 1, b.size() - 1);
    case Uuid:
        if (b.size() != 16)
            return std::nullopt;
        return uuidText(b);
    default:
        return std::nullopt;
    }
}

} // namespace

namespace PostgresCells {

QString formatDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent of the first one.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }

    std::string out = negative ? "-" : "";
    constexpr double twoTo53 = 9007199254740992.0;
    if (exponent < -4 || std::fabs(value) > twoTo53) {
        out += digits[0];
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
        }
    }
    return QString::fromLatin1(out.c_str());
}

QString formatInstant(qint64 ms)
{
    // Civil date from days since 1970 (proleptic Gregorian), so years past 9999 still print.
    const qint64 days = floorDiv(ms, 86400000LL);
    const qint64 msOfDay = ms - days * 86400000LL;
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return QString::fromLatin1(buf);
}

QString cellText(unsigned oid, const std::optional<QByteArray> &value)
{
    if (!value)
        return QStringLiteral("NULL");
    const QByteArray &b = *value;
    switch (oid) {
    case Int2:
    case Int4:
    case Int8:
        if (const auto v = decodeInteger(oid, b))
            return QString::number(*v);
        break;
    case Float4:
    case Float8:
    case Numeric:
        if (const auto v = decodeDouble(oid, b))
            return formatDouble(*v);
        break;
    case Bool:
        if (b.size() == 1)
            return b[0] ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case Uuid:
        if (b.size() == 16)
            return uuidText(b);
        break;
    case Timestamp:
    case TimestampTz:
    case Date:
        if (const auto ms = decodeInstantMs(oid, b))
            return formatInstant(*ms);
        break;
    default:
        break;
    }
    if (const auto text = decodeText(oid, b))
        return *text;
    return u'<' + PostgresTypeNames::name(oid) + u'>';
}

} // namespace PostgresCells

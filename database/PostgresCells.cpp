#include "database/PostgresCells.h"

#include "database/PostgresTypeNames.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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
struct NumericValue {
    enum class Kind { finite, nan, infinity, negativeInfinity } kind = Kind::finite;
    bool negative = false;
    int weight = 0;   // base-10000 exponent of the first group
    int scale = 0;    // decimal places the server shows
    std::vector<int> groups;
};

std::optional<NumericValue> decodeNumericWire(const QByteArray &b)
{
    if (b.size() < 8)
        return std::nullopt;
    NumericValue v;
    const int ndigits = static_cast<int16_t>(readBigEndian(b, 0, 2));
    v.weight = static_cast<int16_t>(readBigEndian(b, 2, 2));
    const unsigned sign = static_cast<unsigned>(readBigEndian(b, 4, 2));
    v.scale = static_cast<int16_t>(readBigEndian(b, 6, 2));
    if (ndigits < 0 || v.scale < 0 || b.size() != 8 + 2 * ndigits)
        return std::nullopt;
    switch (sign) {
    case 0xC000:
        v.kind = NumericValue::Kind::nan;
        return v;
    case 0xD000:
        v.kind = NumericValue::Kind::infinity;
        return v;
    case 0xF000:
        v.kind = NumericValue::Kind::negativeInfinity;
        return v;
    case 0x0000:
    case 0x4000:
        break;
    default:
        return std::nullopt;
    }
    v.negative = sign == 0x4000;
    for (int i = 0; i < ndigits; ++i) {
        const int digit = static_cast<int16_t>(readBigEndian(b, 8 + 2 * i, 2));
        if (digit < 0 || digit > 9999)
            return std::nullopt;
        v.groups.push_back(digit);
    }
    return v;
}

// The significant decimal digits (no leading or trailing zeros) and the power of ten of the
// first one; empty digits for zero.
struct Decimal {
    std::string digits;
    int exponent = 0;
    bool operator==(const Decimal &) const = default;
};

Decimal significantDigits(const NumericValue &v)
{
    std::string all;
    for (int group : v.groups) {
        char text[8];
        std::snprintf(text, sizeof text, "%04d", group);
        all += text;
    }
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return {};
    const size_t last = all.find_last_not_of('0');
    // The first group's first digit stands for 10^(4 * weight + 3).
    return {all.substr(first, last - first + 1), 4 * v.weight + 3 - static_cast<int>(first)};
}

Decimal significantDigits(double value)
{
    if (value == 0 || !std::isfinite(value))
        return {};
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    Decimal d;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.')
            d.digits += c;
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    d.exponent = std::stoi(sci.substr(ePos + 1));
    return d;
}

// What the server itself prints for the value: every integer digit, then exactly `scale`
// decimal places, never an exponent.
QString serverText(const NumericValue &v)
{
    std::string out = v.negative ? "-" : "";
    auto group = [&](int index) { return index >= 0 && index < int(v.groups.size()) ? v.groups[index] : 0; };
    if (v.weight < 0) {
        out += '0';
    } else {
        out += std::to_string(group(0));
        for (int i = 1; i <= v.weight; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "%04d", group(i));
            out += text;
        }
    }
    if (v.scale > 0) {
        out += '.';
        std::string fraction;
        for (int i = v.weight + 1; int(fraction.size()) < v.scale; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "%04d", group(i));
            fraction += text;
        }
        out += fraction.substr(0, static_cast<size_t>(v.scale));
    }
    return QString::fromLatin1(out.c_str());
}

// A numeric shows as a double when the double holds it: the nearest double's shortest text
// names the same number (12.50 and 0.1 do; 12345678901234567.89, 1e-400 and 1e400 do not, and
// show the server's own digits instead).
std::optional<QString> numericText(const QByteArray &b)
{
    const auto v = decodeNumericWire(b);
    if (!v)
        return std::nullopt;
    switch (v->kind) {
    case NumericValue::Kind::nan:
        return PostgresCells::formatDouble(std::numeric_limits<double>::quiet_NaN());
    case NumericValue::Kind::infinity:
        return PostgresCells::formatDouble(std::numeric_limits<double>::infinity());
    case NumericValue::Kind::negativeInfinity:
        return PostgresCells::formatDouble(-std::numeric_limits<double>::infinity());
    case NumericValue::Kind::finite:
        break;
    }
    const Decimal exact = significantDigits(*v);
    if (exact.digits.empty())
        return PostgresCells::formatDouble(0.0);
    // "d0d1d2...e<exponent>" lets strtod round once.
    const std::string text = (v->negative ? "-0." : "0.") + exact.digits + 'e' + std::to_string(exact.exponent + 1);
    const double nearest = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(nearest) && significantDigits(nearest) == exact)
        return PostgresCells::formatDouble(nearest);
    return serverText(*v);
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
        if (const auto v = decodeDouble(oid, b))
            return formatDouble(*v);
        break;
    case Numeric:
        if (const auto text = numericText(b))
            return *text;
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

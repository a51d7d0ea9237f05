#include "database/PostgresCells.h"

#include "database/PostgresTypeNames.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The cells are written straight into the result's buffer, a few characters at a time, so
// nothing here goes through printf or makes a string of its own for a cell of ordinary size.

uint64_t readBigEndian(QByteArrayView bytes, qsizetype offset, int size)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// `value` in exactly `width` decimal digits (0 <= value < 10^width).
char *writeFixed(char *at, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// Shortest round-trip digits: how a double is shown. `digits` holds no dot, no sign and no
// trailing zeros; `exponent` is the power of ten of the first digit.
void appendDecimal(QByteArray &out, bool negative, const char *digits, int count, int exponent, bool scientific)
{
    if (negative)
        out += '-';
    if (scientific) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        char exp[16];
        char *at = exp;
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const unsigned magnitude = unsigned(std::abs(exponent));
        at = magnitude < 10 ? writeFixed(at, magnitude, 2) : std::to_chars(at, exp + sizeof exp, magnitude).ptr;
        out.append(exp, at - exp);
    } else if (exponent < 0) {
        out += "0.";
        out.append(qsizetype(-exponent - 1), '0');
        out.append(digits, count);
    } else {
        const int intDigits = exponent + 1;
        if (count <= intDigits) {
            out.append(digits, count);
            out.append(qsizetype(intDigits - count), '0');
            out += ".0";
        } else {
            out.append(digits, intDigits);
            out += '.';
            out.append(digits + intDigits, count - intDigits);
        }
    }
}

// The shortest round-trip digits of a finite, non-zero double into `digits` (at most 17),
// returning their count; `exponent` receives the power of ten of the first one.
int shortestDigits(double value, char *digits, int &exponent)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    int count = 0;
    const char *at = buf;
    for (; at < res.ptr && *at != 'e'; ++at) {
        if (*at != '.')
            digits[count++] = *at;
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    int e = 0;
    std::from_chars(at + 1 + (at[1] == '+'), res.ptr, e);
    exponent = e;
    return count;
}

void appendDouble(QByteArray &out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char digits[32];
    int exponent = 0;
    const int count = shortestDigits(value, digits, exponent);
    constexpr double twoTo53 = 9007199254740992.0;
    appendDecimal(out, value < 0, digits, count, exponent, exponent < -4 || std::fabs(value) > twoTo53);
}

std::optional<qint64> decodeInteger(unsigned oid, QByteArrayView b)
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
    int weight = 0; // base-10000 exponent of the first group
    int scale = 0;  // decimal places the server shows
    QByteArrayView groups; // the base-10000 digits, two bytes each, big-endian
    int count() const { return int(groups.size() / 2); }
    int group(int index) const
    {
        return index >= 0 && index < count() ? int(readBigEndian(groups, 2 * index, 2)) : 0;
    }
};

std::optional<NumericValue> decodeNumericWire(QByteArrayView b)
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
    v.groups = b.sliced(8);
    for (int i = 0; i < ndigits; ++i) {
        if (v.group(i) > 9999)
            return std::nullopt;
    }
    return v;
}

// What the server itself prints for the value: every integer digit, then exactly `scale`
// decimal places, never an exponent.
void appendServerText(QByteArray &out, const NumericValue &v)
{
    if (v.negative)
        out += '-';
    char text[8];
    if (v.weight < 0) {
        out += '0';
    } else {
        out.append(text, std::to_chars(text, text + sizeof text, v.group(0)).ptr - text);
        for (int i = 1; i <= v.weight; ++i)
            out.append(text, writeFixed(text, unsigned(v.group(i)), 4) - text);
    }
    if (v.scale > 0) {
        out += '.';
        int left = v.scale;
        for (int i = v.weight + 1; left > 0; ++i) {
            writeFixed(text, unsigned(v.group(i)), 4);
            out.append(text, std::min(left, 4));
            left -= 4;
        }
    }
}

// A numeric shows as a double when the double holds it: the nearest double's shortest text
// names the same number (12.50 and 0.1 do; 12345678901234567.89, 1e-400 and 1e400 do not, and
// show the server's own digits instead).
bool appendNumeric(QByteArray &out, QByteArrayView b)
{
    const auto v = decodeNumericWire(b);
    if (!v)
        return false;
    switch (v->kind) {
    case NumericValue::Kind::nan:
        out += "nan";
        return true;
    case NumericValue::Kind::infinity:
        out += "inf";
        return true;
    case NumericValue::Kind::negativeInfinity:
        out += "-inf";
        return true;
    case NumericValue::Kind::finite:
        break;
    }
    // The significant digits, without leading or trailing zeros. More than 17 of them are more
    // than any double holds.
    char small[128];
    std::string large;
    const int length = 4 * v->count();
    char *all = small;
    if (length > int(sizeof small)) {
        large.resize(size_t(length));
        all = large.data();
    }
    for (int i = 0; i < v->count(); ++i)
        writeFixed(all + 4 * i, unsigned(v->group(i)), 4);
    int first = 0, last = length - 1;
    while (first < length && all[first] == '0')
        ++first;
    if (first == length) {
        out += "0.0";
        return true;
    }
    while (all[last] == '0')
        --last;
    const char *digits = all + first;
    const int count = last - first + 1;
    // The first group's first digit stands for 10^(4 * weight + 3).
    const int exponent = 4 * v->weight + 3 - first;
    if (count <= 15 && exponent >= -4 && exponent <= 14) {
        // Up to 15 significant digits read back from the nearest double unchanged, and in this
        // range the double is shown without an exponent: that text, without making the double.
        appendDecimal(out, v->negative, digits, count, exponent, false);
        return true;
    }
    if (count <= 17) {
        // "0.d0d1d2...e<exponent + 1>" lets strtod round once.
        std::string text = (v->negative ? "-0." : "0.") + std::string(digits, size_t(count)) + 'e'
            + std::to_string(exponent + 1);
        const double nearest = std::strtod(text.c_str(), nullptr);
        if (std::isfinite(nearest) && nearest != 0) {
            char shortest[32];
            int shortestExponent = 0;
            const int n = shortestDigits(nearest, shortest, shortestExponent);
            if (n == count && shortestExponent == exponent && std::memcmp(shortest, digits, size_t(n)) == 0) {
                appendDouble(out, nearest);
                return true;
            }
        }
    }
    appendServerText(out, *v);
    return true;
}

std::optional<double> decodeDouble(unsigned oid, QByteArrayView b)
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

void appendUuid(QByteArray &out, QByteArrayView b)
{
    static const char hex[] = "0123456789ABCDEF";
    char text[36];
    char *at = text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *at++ = '-';
        const auto byte = static_cast<unsigned char>(b[i]);
        *at++ = hex[byte >> 4];
        *at++ = hex[byte & 15];
    }
    out.append(text, sizeof text);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::optional<qint64> decodeInstantMs(unsigned oid, QByteArrayView b)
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

void appendInstant(QByteArray &out, qint64 ms)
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
    char buf[64];
    char *at = buf;
    if (year >= 0 && year <= 9999) {
        at = writeFixed(at, unsigned(year), 4);
    } else {
        const int n = std::snprintf(at, 32, "%04lld", static_cast<long long>(year));
        at += n;
    }
    *at++ = '-';
    at = writeFixed(at, unsigned(month), 2);
    *at++ = '-';
    at = writeFixed(at, unsigned(day), 2);
    *at++ = 'T';
    at = writeFixed(at, unsigned(msOfDay / 3600000), 2);
    *at++ = ':';
    at = writeFixed(at, unsigned(msOfDay / 60000 % 60), 2);
    *at++ = ':';
    at = writeFixed(at, unsigned(msOfDay / 1000 % 60), 2);
    *at++ = '.';
    at = writeFixed(at, unsigned(msOfDay % 1000), 3);
    *at++ = 'Z';
    out.append(buf, at - buf);
}

// The text-like types (and jsonb, and uuid): their own text.
bool appendText(QByteArray &out, unsigned oid, QByteArrayView b)
{
    switch (oid) {
    case Text:
    case Varchar:
    case Bpchar:
    case Name:
        out.append(b);
        return true;
    case Jsonb:
        if (b.isEmpty() || b[0] != 1)
            return false;
        out.append(b.sliced(1));
        return true;
    case Uuid:
        if (b.size() != 16)
            return false;
        appendUuid(out, b);
        return true;
    default:
        return false;
    }
}

} // namespace

namespace PostgresCells {

QString formatDouble(double value)
{
    QByteArray out;
    appendDouble(out, value);
    return QString::fromLatin1(out);
}

QString formatInstant(qint64 ms)
{
    QByteArray out;
    appendInstant(out, ms);
    return QString::fromLatin1(out);
}

void appendCellText(QByteArray &out, unsigned oid, const char *value, qsizetype length)
{
    if (!value) {
        out += "NULL";
        return;
    }
    const QByteArrayView b(value, length);
    switch (oid) {
    case Int2:
    case Int4:
    case Int8:
        if (const auto v = decodeInteger(oid, b)) {
            char text[24];
            out.append(text, std::to_chars(text, text + sizeof text, *v).ptr - text);
            return;
        }
        break;
    case Float4:
    case Float8:
        if (const auto v = decodeDouble(oid, b)) {
            appendDouble(out, *v);
            return;
        }
        break;
    case Numeric:
        if (appendNumeric(out, b))
            return;
        break;
    case Bool:
        if (b.size() == 1) {
            out += b[0] ? "true" : "false";
            return;
        }
        break;
    case Uuid:
        if (b.size() == 16) {
            appendUuid(out, b);
            return;
        }
        break;
    case Timestamp:
    case TimestampTz:
    case Date:
        if (const auto ms = decodeInstantMs(oid, b)) {
            appendInstant(out, *ms);
            return;
        }
        break;
    default:
        break;
    }
    if (appendText(out, oid, b))
        return;
    out += '<';
    out += PostgresTypeNames::name(oid).toUtf8();
    out += '>';
}

QString cellText(unsigned oid, const std::optional<QByteArray> &value)
{
    QByteArray out;
    appendCellText(out, oid, value ? value->constData() : nullptr, value ? value->size() : 0);
    return QString::fromUtf8(out);
}

} // namespace PostgresCells

#include "common/NativePath.h"

namespace NativePath {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isEscapedByte(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the byte there starts none.
qsizetype validSequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = validSequenceAt(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        text += QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[i])));
        ++i;
        runStart = i;
    }
    text += QString::fromUtf8(bytes.constData() + runStart, bytes.size() - runStart);
    return text;
}

QByteArray encode(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // An escape is a lone low surrogate; one that follows a high surrogate is half of a
        // real character.
        if (!isEscapedByte(unit) || (i > 0 && path[i - 1].isHighSurrogate()))
            continue;
        bytes += QStringView(path).mid(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(unit - escapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(path).mid(runStart).toUtf8();
    return bytes;
}

QString display(const QString &path)
{
    // Nearly every path is plain text: it is handed back shared, and only a path that holds an
    // escaped byte is copied.
    const auto escapedAt = [&path](qsizetype i) {
        return isEscapedByte(path.at(i).unicode()) && !(i > 0 && path.at(i - 1).isHighSurrogate());
    };
    qsizetype first = 0;
    while (first < path.size() && !escapedAt(first))
        ++first;
    if (first == path.size())
        return path;
    QString text = path;
    QChar *units = text.data();
    for (qsizetype i = first; i < text.size(); ++i) {
        if (escapedAt(i))
            units[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace NativePath

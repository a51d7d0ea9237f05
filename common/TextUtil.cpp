#include "common/TextUtil.h"

namespace TextUtil {

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    return a == b || canonical(a) == canonical(b);
}

bool canonicalHasPrefix(const QString &text, const QString &prefix)
{
    // Compared in canonical form only: a raw test would call "cafe" a prefix of "cafe" followed
    // by a combining accent, which is "café", not "cafe" and more.
    return canonical(text).startsWith(canonical(prefix));
}

QString fromUtf8Lossy(const QByteArray &bytes)
{
    // QString::fromUtf8 already substitutes U+FFFD for malformed sequences.
    return QString::fromUtf8(bytes);
}

QString trimSpacesAndTabs(const QString &text)
{
    const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace TextUtil

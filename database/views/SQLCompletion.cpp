/*
 * Builds the SQL editor's completion list and finds the word the caret ends. Candidates are read
 * from tables, then columns, then the fixed keywords. Each is trimmed of spaces and tabs and
 * compared in lower case, then put in one of three buckets: exact match, prefix match or substring
 * match. Only the prefix bucket is re-sorted, by length.
 */
#include "database/views/SQLCompletion.h"

#include <QSet>

#include <algorithm>

namespace SQLCompletion {

// A function-local static, built on the first call; every call returns that same list.
const QStringList &keywords()
{
    static const QStringList list = {
        "SELECT", "FROM", "WHERE", "ORDER BY", "GROUP BY", "HAVING", "LIMIT", "OFFSET", "INSERT", "UPDATE",
        "DELETE", "VALUES", "SET", "JOIN", "LEFT JOIN", "RIGHT JOIN", "INNER JOIN", "OUTER JOIN", "ON", "AS",
        "AND", "OR", "NOT", "IS NULL", "IS NOT NULL", "IN", "LIKE", "ILIKE", "BETWEEN", "DISTINCT",
        "COUNT", "SUM", "AVG", "MIN", "MAX", "CASE", "WHEN", "THEN", "ELSE", "END",
        "ASC", "DESC", "WITH", "UNION", "UNION ALL", "EXISTS", "INTO", "RETURNING", "CREATE", "TABLE",
        "DROP", "ALTER", "INDEX", "VIEW", "TRUE", "FALSE", "NULL"};
    return list;
}

namespace {

// Only spaces and tabs are stripped; line breaks and other whitespace stay in the name.
QString trimSpacesAndTabs(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t'))
        ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

QStringList completionsForPrefix(const QString &prefix, const QStringList &tables, const QStringList &columns)
{
    const QString key = prefix.toLower();
    if (key.isEmpty())
        return {};
    // Counts all three buckets together and is checked after each kept name, so the result never
    // exceeds 61.
    constexpr qsizetype cap = 61;
    QStringList exact, startsWith, contains;
    QSet<QString> seen;
    for (const QStringList *list : {&tables, &columns, &keywords()}) {
        for (const QString &candidate : *list) {
            const QString trimmed = trimSpacesAndTabs(candidate);
            if (trimmed.isEmpty())
                continue;
            const QString lower = trimmed.toLower();
            // Every trimmed name is recorded, matching or not, so a table shadows a later column
            // or keyword of the same spelling in any case.
            if (seen.contains(lower))
                continue;
            seen.insert(lower);
            if (lower == key)
                exact << trimmed;
            else if (lower.startsWith(key))
                startsWith << trimmed;
            else if (lower.contains(key))
                contains << trimmed;
            // The goto leaves both loops at once; candidates after this point are never read.
            if (exact.size() + startsWith.size() + contains.size() >= cap)
                goto done;
        }
    }
done:
    // A stable sort keeps the tables-columns-keywords order among names of equal length; for "se",
    // "SET" (3) comes before "SELECT" (6).
    std::stable_sort(startsWith.begin(), startsWith.end(),
                     [](const QString &a, const QString &b) { return a.size() < b.size(); });
    return exact + startsWith + contains;
}

std::optional<std::pair<int, int>> wordRangeBeforeCaret(const QString &text, int caret)
{
    if (caret < 0)
        return std::nullopt;
    // A caret at 0 or past the text's end gives an empty range at the caret.
    if (caret == 0 || caret > text.size())
        return std::make_pair(caret, caret);
    int start = caret;
    while (start > 0) {
        const QChar c = text.at(start - 1);
        // Any surrogate stops the walk, so a character outside the Basic Multilingual Plane ends
        // the word even when it is a letter.
        if (c.isSurrogate() || !(c.isLetterOrNumber() || c.isMark() || c == u'_'))
            break;
        --start;
    }
    return std::make_pair(start, caret);
}

} // namespace SQLCompletion

/*
 * Walks a SQL text once, skipping whitespace, comments, quoted literals and identifiers and
 * PostgreSQL dollar-quoted bodies, and collects the remaining words upper-cased while counting
 * statement breaks. changesData relies on that scan to find data-changing keywords only where the
 * server would read them as words.
 */
#include "database/SqlText.h"

namespace SqlText {

namespace {

// $, @ and # count as word characters, so @p1 or a#b is one word; scan also uses this to tell
// whether an E stands alone before a quote.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'@' || c == u'#';
}

} // namespace

Scan scan(const QString &sql, Dialect dialect)
{
    Scan result;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // A ';' only sets this flag, and the break is counted when later content arrives: "a; b"
    // counts one, while "a;" or "a;;" count none.
    bool pendingBreak = false;
    auto sawContent = [&] {
        if (pendingBreak) {
            ++result.statementBreaks;
            pendingBreak = false;
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            // Both servers nest block comments.
            int depth = 1;
            i += 2;
            // A comment left unclosed runs to the end of the text.
            while (i < n && depth > 0) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else if (c == u'\'' || c == u'"' || (c == u'[' && dialect == Dialect::sqlServer)) {
            sawContent();
            const QChar close = c == u'[' ? QChar(u']') : c;
            // E'...' only when the E stands alone: in WHERE'...' the quote opens a plain literal.
            const bool backslashEscapes = dialect == Dialect::postgres && c == u'\'' && i > 0
                && (sql[i - 1] == u'E' || sql[i - 1] == u'e') && (i == 1 || !isWordChar(sql[i - 2]));
            ++i;
            while (i < n) {
                if (backslashEscapes && sql[i] == u'\\') {
                    // Skips the backslash together with the character after it, so in E'it\'s' the
                    // escaped quote does not end the literal.
                    i += 2;
                } else if (sql[i] == close) {
                    if (i + 1 < n && sql[i + 1] == close) {
                        i += 2; // doubled quote stands for itself
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
        } else if (c == u'$' && dialect == Dialect::postgres) {
            // $tag$ ... $tag$ (the tag may be empty); a lone "$1" is a parameter.
            qsizetype j = i + 1;
            // Collects the tag's letters, digits and underscores but stops at once on a leading
            // digit. "$abc$" gives the tag "$abc$" and "$$" gives the empty tag, while "$1" stops
            // at j = i + 1 and is left as a parameter.
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_') && !(j == i + 1 && sql[j].isDigit()))
                ++j;
            sawContent();
            if (j < n && sql[j] == u'$') {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                // A dollar-quoted body without its closing tag runs to the end of the text.
                i = end < 0 ? n : end + tag.size();
            } else {
                i = j;
            }
        } else if (isWordChar(c)) {
            sawContent();
            const qsizetype start = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
            result.words.append(sql.mid(start, i - start).toUpper());
        } else {
            if (c == u';')
                pendingBreak = true;
            else
                sawContent();
            ++i;
        }
    }
    return result;
}

bool changesData(const QString &sql, Dialect dialect)
{
    for (const QString &word : scan(sql, dialect).words) {
        if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") || word == QLatin1String("DELETE")
            || word == QLatin1String("MERGE"))
            return true;
    }
    return false;
}

} // namespace SqlText

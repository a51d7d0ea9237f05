/*
 * Colours SQL by working out one style per UTF-16 unit for the whole document, then letting each
 * highlightBlock copy its slice out as runs of formats. resolve runs the four regex passes, and
 * styles() caches their result until m_stylesValid is cleared. That flag is cleared on every
 * content change and in recolourAll. A content change also queues a full rehighlight for after the
 * edit, which is dropped when the text equals the text last highlighted. m_applying keeps the
 * change notifications raised while formats are applied from being taken as edits.
 */
#include "database/views/SQLHighlighter.h"

#include "database/views/SQLCompletion.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// The pass number picks the pattern: 0 line comment, 1 single-quoted literal where '' is a quote
// inside it, 2 integer or decimal number, 3 identifier. For 'it''s' the string pattern matches all
// seven characters as one literal; in t1 the digit is no number, since no word boundary precedes
// it.
const QRegularExpression &pattern(int pass)
{
    // Unicode-aware word boundaries and digits, so a word with a non-ASCII letter is one word.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression expressions[] = {
        QRegularExpression(QStringLiteral("--[^\\n]*"), options),
        QRegularExpression(QStringLiteral("'(?:[^']|'')*'"), options),
        QRegularExpression(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b"), options),
        QRegularExpression(QStringLiteral("\\b[a-zA-Z_][a-zA-Z0-9_]*\\b"), options),
    };
    return expressions[pass];
}

const QSet<QString> &keywordSet()
{
    // Built once, lower-cased, so the identifier pass can test a lower-cased word with a single
    // lookup.
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QString &k : SQLCompletion::keywords())
            s.insert(k.toLower());
        return s;
    }();
    return set;
}

} // namespace

SQLHighlighter::SQLHighlighter(QTextDocument *document) : QSyntaxHighlighter(static_cast<QObject *>(document))
{
    // Connected before the base class attaches to the document, so the cached styles are
    // dropped before it recolours the edited block.
    connect(document, &QTextDocument::contentsChange, this, [this] {
        // Changes raised while this class is applying formats are ignored, or every rehighlight
        // would queue another one.
        if (m_applying)
            return;
        m_stylesValid = false;
        // A literal may span lines and an edit can change how an earlier quote pairs up, so
        // every change of the characters recolours the whole text once the edit has settled.
        QMetaObject::invokeMethod(this, [this] {
            if (!this->document())
                return;
            const QString text = this->document()->toPlainText();
            // When several changes queue a recolour, only the first to see new text repaints; the
            // rest find it equal and return.
            if (text == m_highlightedText)
                return;
            m_highlightedText = text;
            recolourAll();
        }, Qt::QueuedConnection);
    });
    setDocument(document);
}

void SQLHighlighter::recolourAll()
{
    m_stylesValid = false;
    // rehighlight calls highlightBlock for each block, and the flag stays set across all of them.
    m_applying = true;
    rehighlight();
    m_applying = false;
}

void SQLHighlighter::setSchema(const QStringList &tables, const QStringList &columns)
{
    QSet<QString> t, c;
    for (const QString &name : tables)
        t.insert(name.toLower());
    for (const QString &name : columns)
        c.insert(name.toLower());
    // Comparing the lower-cased sets skips a full recolour when only order, case or duplicates
    // differ.
    if (t == m_tables && c == m_columns)
        return;
    m_tables = t;
    m_columns = c;
    recolourAll();
}

QList<SQLHighlighter::CharStyle> SQLHighlighter::resolve(const QString &text, const QSet<QString> &tables,
                                                          const QSet<QString> &columns)
{
    // Every unit starts as base and not italic; the comment, string and number passes, then the
    // identifier pass, overwrite roles in that order.
    QList<CharStyle> styles(text.size());
    auto paint = [&](qsizetype start, qsizetype length, Role role) {
        for (qsizetype i = start; i < start + length; ++i)
            styles[i].role = role;
    };
    for (const Role role : {Role::comment, Role::string, Role::number}) {
        const int pass = role == Role::comment ? 0 : role == Role::string ? 1 : 2;
        for (auto it = pattern(pass).globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            paint(m.capturedStart(), m.capturedLength(), role);
            // Only the comment pass sets italic and nothing clears it, so in "-- 'x'" the quoted
            // part takes the string colour yet stays italic.
            if (role == Role::comment) {
                for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i)
                    styles[i].italic = true;
            }
        }
    }
    for (auto it = pattern(3).globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured().toLower();
        // A name in several lists is a keyword before a table and a table before a column. Words
        // in none keep the earlier role; in "-- select" the word select is painted as a keyword
        // inside the comment.
        if (keywordSet().contains(word))
            paint(m.capturedStart(), m.capturedLength(), Role::keyword);
        else if (tables.contains(word))
            paint(m.capturedStart(), m.capturedLength(), Role::table);
        else if (columns.contains(word))
            paint(m.capturedStart(), m.capturedLength(), Role::column);
    }
    return styles;
}

QColor SQLHighlighter::color(Role role)
{
    switch (role) {
    case Role::base:
        return QGuiApplication::palette().color(QPalette::Text);
    case Role::comment: {
        QColor c = QGuiApplication::palette().color(QPalette::Text);
        // Comments use the palette's text colour at 55% opacity, so they follow light and dark
        // palettes; the other roles below have fixed colours.
        c.setAlphaF(0.55f);
        return c;
    }
    case Role::string:
        return QColor::fromRgbF(0.55f, 0.80f, 0.50f);
    case Role::number:
        return QColor::fromRgbF(0.92f, 0.55f, 0.78f);
    case Role::keyword:
        return QColor::fromRgbF(0.78f, 0.55f, 0.92f);
    case Role::table:
        return QColor::fromRgbF(0.30f, 0.78f, 0.78f);
    case Role::column:
        return QColor::fromRgbF(0.94f, 0.62f, 0.40f);
    }
    return {};
}

const QList<SQLHighlighter::CharStyle> &SQLHighlighter::styles()
{
    if (!m_stylesValid) {
        m_styles = resolve(document()->toPlainText(), m_tables, m_columns);
        m_stylesValid = true;
    }
    return m_styles;
}

void SQLHighlighter::highlightBlock(const QString &text)
{
    // After an invalidation, the first block asks for the styles, which resolves the whole
    // document once; later blocks reuse that list.
    const QList<CharStyle> all = styles();
    const bool wasApplying = m_applying;
    m_applying = true; // formats set here are no edit
    // The block's position maps its characters onto indices of the whole-text list, since
    // toPlainText also counts one unit per block break.
    const int offset = currentBlock().position();
    int i = 0;
    while (i < text.size()) {
        const qsizetype at = offset + i;
        // Indices past the end of the cached list take the default style.
        const CharStyle style = at < all.size() ? all[at] : CharStyle{};
        int j = i + 1;
        // A run grows while styles stay equal, so one setFormat covers, for example, all six
        // letters of SELECT.
        while (j < text.size() && offset + j < all.size() && all[offset + j] == style)
            ++j;
        // Default-styled runs get no format and keep the editor's own text colour.
        if (style != CharStyle{}) {
            QTextCharFormat format;
            format.setForeground(color(style.role));
            if (style.italic)
                format.setFontItalic(true);
            setFormat(i, j - i, format);
        }
        i = j;
    }
    // Restoring rather than clearing keeps the flag set when this runs inside recolourAll.
    m_applying = wasApplying;
}

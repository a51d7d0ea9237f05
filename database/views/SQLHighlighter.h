#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>

// Colours SQL in four regular-expression passes over the whole text: line comments, string
// literals, numbers, then identifiers that are keywords, table or column names. A later pass's
// colour wins where matches overlap; a comment's italic font stays under later colours.
class SQLHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Role : char { base = '.', comment = 'c', string = 's', number = 'n', keyword = 'k', table = 't', column = 'l' };
    struct CharStyle {
        Role role = Role::base;
        bool italic = false; // the comment font
        bool operator==(const CharStyle &) const = default;
    };

    explicit SQLHighlighter(QTextDocument *document);

    // Lower-cases the names; duplicates collapse.
    void setSchema(const QStringList &tables, const QStringList &columns);

    // The style of every UTF-16 unit of `text` after the four passes. `tables` and `columns`
    // hold lower-cased names.
    static QList<CharStyle> resolve(const QString &text, const QSet<QString> &tables, const QSet<QString> &columns);
    static QColor color(Role role);

protected:
    void highlightBlock(const QString &text) override;

private:
    const QList<CharStyle> &styles();
    void recolourAll();

    QSet<QString> m_tables;
    QSet<QString> m_columns;
    QList<CharStyle> m_styles;
    bool m_stylesValid = false;
    bool m_applying = false;
    QString m_highlightedText;
};

#pragma once

#include <QString>
#include <QStringList>

// A light lexical look at a SQL text: its words outside comments, string literals and quoted
// identifiers. Enough to tell whether a text may change data; not a parser.
namespace SqlText {

enum class Dialect { postgres, sqlServer };

struct Scan {
    QStringList words;       // upper-cased, in order
    int statementBreaks = 0; // ";" outside comments and literals that have text after them
};

Scan scan(const QString &sql, Dialect dialect);

// Holds INSERT, UPDATE, DELETE or MERGE as a word outside comments and literals.
bool changesData(const QString &sql, Dialect dialect);

} // namespace SqlText

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The editor's completion candidates and the word they replace.
namespace SQLCompletion {

// The 57 keywords offered, in their offered spelling and order.
const QStringList &keywords();

// Exact match first, then names starting with the prefix (shortest first), then names that
// contain it; tables before columns before keywords, each name once (case-insensitively),
// at most 61 entries.
QStringList completionsForPrefix(const QString &prefix, const QStringList &tables, const QStringList &columns);

// The run of letters, marks, digits and "_" that ends at `caret`, as [start, caret).
// nullopt when there is no caret (caret < 0).
std::optional<std::pair<int, int>> wordRangeBeforeCaret(const QString &text, int caret);

} // namespace SQLCompletion

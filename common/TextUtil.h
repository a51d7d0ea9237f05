#pragma once

#include <QByteArray>
#include <QString>

namespace TextUtil {

// The last path component, ignoring trailing "/" ("/a/b/" → "b"; "/" → "/").
QString lastPathComponent(const QString &path);
// Unicode canonical equivalence: "é" precomposed equals "e" + combining acute.
bool canonicallyEqual(const QString &a, const QString &b);
// The canonical (NFC) form used as a comparison key.
QString canonical(const QString &text);
// A plain text prefix test under canonical equivalence (so "/a/b" is a prefix of "/a/bc").
bool canonicalHasPrefix(const QString &text, const QString &prefix);
// UTF-8 decoding that keeps invalid input readable with replacement characters.
QString fromUtf8Lossy(const QByteArray &bytes);
// Trims the Unicode space separators and the tab at both ends; line breaks are kept
// (QString::trimmed would take them too).
QString trimSpacesAndTabs(const QString &text);

} // namespace TextUtil

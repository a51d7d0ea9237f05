#pragma once

#include <QString>
#include <QStringList>

class AppState;

// The path rules of the terminal tab's folder button and folder picker.
namespace TerminalFolders {

// The folder button's form: "…/" and the last two pieces for deeper paths, the path itself
// when it has no pieces, else "/" and its pieces.
QString shortenPath(const QString &path);
// The picker rows' form: "~" for the home folder, "~" and the rest for a path that begins
// with the home folder's path (as text), else the path itself.
QString homeForm(const QString &path, const QString &home);

// The watched folders and the repository paths, once each, in ascending (case-sensitive)
// order.
QStringList candidates(const QStringList &watchedFolders, const QStringList &repoPaths);
// The same for the active station's watched folders and the listed repositories.
QStringList candidates(const AppState &app);

// Lowercased substring match of the untrimmed search on the path, then on its home form; an
// empty search matches.
bool matchesSearch(const QString &path, const QString &search, const QString &home);
// The candidates whose path (not its home form) contains the search; all for an empty one.
QStringList filtered(const QStringList &candidates, const QString &search);

} // namespace TerminalFolders

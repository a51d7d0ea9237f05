/*
 * Plain-text path helpers for the terminal's folder picker, with no file-system access. candidates
 * merges watched folders and repository paths into one sorted list without duplicates.
 * shortenPath, homeForm, matchesSearch and filtered then format and match those paths.
 */
#include "terminal/TerminalFolders.h"

#include "git/AppState.h"
#include "git/StationStore.h"

#include <QSet>

#include <algorithm>

namespace TerminalFolders {

QString shortenPath(const QString &path)
{
    // Empty pieces are skipped, so "/a//b/" gives [a, b] and "/a/b/c/d" gives "…/c/d"; "/" and ""
    // have no pieces and come back unchanged.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return path;
    if (pieces.size() > 2)
        return QStringLiteral("…/") + pieces.mid(pieces.size() - 2).join(QLatin1Char('/'));
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

QString homeForm(const QString &path, const QString &home)
{
    if (path == home)
        return QStringLiteral("~");
    // The emptiness check keeps an empty home from prefixing every path; an empty path equal to an
    // empty home still gives "~" above.
    if (!home.isEmpty() && path.startsWith(home))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QStringList candidates(const QStringList &watchedFolders, const QStringList &repoPaths)
{
    // A set drops any path that appears in both lists or twice in one; its order is arbitrary,
    // hence the sort below.
    QSet<QString> unique(watchedFolders.cbegin(), watchedFolders.cend());
    unique.unite(QSet<QString>(repoPaths.cbegin(), repoPaths.cend()));
    QStringList sorted(unique.cbegin(), unique.cend());
    // Plain code-unit order: capitalised names come before lower-case ones.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return sorted;
}

QStringList candidates(const AppState &app)
{
    QStringList watched;
    if (const StationStore *store = app.stationStore()) {
        for (const WatchedFolder &folder : store->activeStation().watchedFolders)
            watched << folder.path;
    }
    QStringList repos;
    for (const RepoInfo &repo : app.repos())
        repos << repo.path;
    return candidates(watched, repos);
}

bool matchesSearch(const QString &path, const QString &search, const QString &home)
{
    if (search.isEmpty())
        return true;
    const QString needle = search.toLower();
    return path.toLower().contains(needle) || homeForm(path, home).toLower().contains(needle);
}

QStringList filtered(const QStringList &candidates, const QString &search)
{
    if (search.isEmpty())
        return candidates;
    const QString needle = search.toLower();
    QStringList out;
    for (const QString &path : candidates) {
        if (path.toLower().contains(needle))
            out << path;
    }
    return out;
}

} // namespace TerminalFolders

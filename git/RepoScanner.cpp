#include "git/RepoScanner.h"

#include "common/NativePath.h"

#include <filesystem>
#include <system_error>

namespace {

// Names are the directory's bytes; NativePath keeps those that are not UTF-8 through the
// QString, so the path built from them names the folder that was listed.
std::filesystem::path toFsPath(const QString &path)
{
    return std::filesystem::path(NativePath::encode(path).toStdString());
}

bool isDirectory(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_directory(toFsPath(path), error); // follows links
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

const QSet<QString> &RepoScanner::skippedDirectoryNames()
{
    static const QSet<QString> names = {
        QStringLiteral("node_modules"), QStringLiteral(".git"),      QStringLiteral("vendor"),
        QStringLiteral("dist"),         QStringLiteral("build"),     QStringLiteral(".next"),
        QStringLiteral("__pycache__"),  QStringLiteral(".venv"),     QStringLiteral("venv"),
        QStringLiteral(".gradle"),      QStringLiteral("Pods"),      QStringLiteral(".dart_tool"),
        QStringLiteral(".pub-cache"),   QStringLiteral("DerivedData"),
    };
    return names;
}

bool RepoScanner::isGitRepoDirectory(const QString &path)
{
    return isDirectory(joined(path, QStringLiteral(".git")));
}

QStringList RepoScanner::scanRepos(const QString &root, const QSet<QString> &excluded)
{
    QStringList result;
    if (isGitRepoDirectory(root))
        result.append(root);
    walkForRepos(root, 0, result);
    // An exclusion read back from stations.json holds U+FFFD where the path had bytes that are
    // not UTF-8 (JSON text cannot carry them), so it also matches the path as it is shown.
    if (!excluded.isEmpty())
        result.removeIf([&excluded](const QString &path) {
            return excluded.contains(path) || excluded.contains(NativePath::display(path));
        });
    return result;
}

void RepoScanner::walkForRepos(const QString &folder, int depth, QStringList &result)
{
    if (depth > maxListedDepth)
        return;
    // No visited set: a link back to an ancestor re-walks that tree until the depth bound.
    std::error_code error;
    std::filesystem::directory_iterator entries(toFsPath(folder), error);
    if (error)
        return;
    const QSet<QString> &skipped = skippedDirectoryNames();
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return;
        const QString name = NativePath::decode(QByteArray::fromStdString(entries->path().filename().native()));
        if (skipped.contains(name))
            continue;
        const QString child = joined(folder, name);
        if (!isDirectory(child))
            continue;
        if (isGitRepoDirectory(child))
            result.append(child);
        walkForRepos(child, depth + 1, result);
    }
}

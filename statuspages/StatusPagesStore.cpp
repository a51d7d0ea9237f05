/*
 * Keeps the user's status pages in memory and mirrors them to a JSON file in the data folder. The
 * constructor loads the file, or writes an empty list when it is missing. Each change (add,
 * setEnabled, remove) edits m_pages and then calls save, which rewrites the whole list and emits
 * pagesChanged. Entries marked builtin in the file are dropped on load. Switching a page off or
 * removing it emits discardRequested before the save, so live content can be dropped.
 */
#include "statuspages/StatusPagesStore.h"

#include "common/DataFolder.h"
#include "common/Identifier.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

JsonDocumentFile::Options fileOptions()
{
    JsonDocumentFile::Options options;
    options.keyOrder = JsonDocumentFile::KeyOrder::Declaration;
    options.pretty = true;
    return options;
}

// The host exactly as typed: QUrl lower-cases it, but a page named after its address should
// read the way the user wrote it.
QString hostAsTyped(const QString &url, const QString &parsedHost)
{
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return parsedHost;
    QString authority = url.mid(schemeEnd + 3);
    const int end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString host;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        host = close > 0 ? authority.mid(1, close - 1) : QString();
    } else {
        const int colon = authority.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? authority.left(colon) : authority;
    }
    // The typed spelling is used only when it matches QUrl's host apart from letter case; any
    // other difference falls back to the parsed host.
    return host.compare(parsedHost, Qt::CaseInsensitive) == 0 ? host : parsedHost;
}

} // namespace

StatusPagesStore::StatusPagesStore(const QString &fileName, QObject *parent)
    : QObject(parent), m_file(DataFolder::filePath(fileName), fileOptions())
{
    load();
}

void StatusPagesStore::load()
{
    const auto document = m_file.read();
    // A missing file is created at once from the still-empty list, so later loads find it.
    if (m_file.state() == JsonDocumentFile::State::Missing) {
        save();
        return;
    }
    if (!document)
        return; // unreadable: the file is set aside before the first write
    auto decoded = StatusPage::listFromJson(*document);
    // A document that is not a valid page list is marked unreadable, and the list stays empty.
    if (!decoded) {
        m_file.markUnreadable();
        return;
    }
    QList<StatusPage> kept;
    for (const StatusPage &page : *decoded) {
        if (!page.builtin)
            kept.append(page);
    }
    m_pages = kept;
    Q_EMIT pagesChanged();
    // The file is rewritten only when builtin entries were dropped, so it no longer holds them.
    if (kept.size() != decoded->size())
        save();
}

const StatusPage *StatusPagesStore::page(const QString &id) const
{
    for (const StatusPage &p : m_pages) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

QString StatusPagesStore::completedUrl(const QString &trimmedUrl)
{
    const QString lower = trimmedUrl.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return trimmedUrl;
    return QStringLiteral("https://") + trimmedUrl;
}

QString StatusPagesStore::nameForUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("Página");
    return hostAsTyped(url, parsed.host());
}

void StatusPagesStore::add(const QString &name, const QString &url, bool isFlutter)
{
    const QString trimmedUrl = url.trimmed();
    if (trimmedUrl.isEmpty())
        return;
    StatusPage page;
    page.id = Identifier::make();
    page.url = completedUrl(trimmedUrl);
    const QString trimmedName = name.trimmed();
    page.name = trimmedName.isEmpty() ? nameForUrl(page.url) : trimmedName;
    page.builtin = false;
    page.enabled = true;
    page.isFlutter = isFlutter;
    m_pages.append(page);
    save();
}

void StatusPagesStore::setEnabled(const QString &id, bool enabled)
{
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const StatusPage &p) { return p.id == id; });
    if (it == m_pages.end())
        return;
    // For a Flutter page, only switching a stored-off page on gets past this check. Switching on
    // one that is already on returns with no signal and no save. A non-Flutter page is saved even
    // when its state is unchanged.
    if (it->isFlutter && (!enabled || it->enabled))
        return;
    it->enabled = enabled;
    Q_EMIT pagesChanged();
    if (!enabled)
        Q_EMIT discardRequested(id);
    save();
}

void StatusPagesStore::remove(const QString &id)
{
    Q_EMIT discardRequested(id);
    m_pages.removeIf([&](const StatusPage &p) { return p.id == id; });
    save();
}

void StatusPagesStore::save()
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const StatusPage &page : m_pages)
        document.push_back(page.toJson());
    m_file.write(document); // a failed write keeps the list in memory and the old file
    Q_EMIT saveFailureChanged();
    Q_EMIT pagesChanged();
}

#pragma once

#include "common/JsonDocumentFile.h"
#include "statuspages/StatusPage.h"

#include <QList>
#include <QObject>
#include <QString>

// The user's status pages, kept in a JSON list in the data folder. Every change is saved at
// once. Pages whose live web content must be dropped are announced on discardRequested;
// pools connect to it queued, so they drop the content after the store's operation ends.
class StatusPagesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<StatusPage> pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
    Q_PROPERTY(QString documentNotice READ documentNotice NOTIFY saveFailureChanged)
public:
    explicit StatusPagesStore(const QString &fileName = QStringLiteral("status-pages.json"),
                              QObject *parent = nullptr);

    const QList<StatusPage> &pages() const { return m_pages; }
    // The first page with that id, or nullptr.
    const StatusPage *page(const QString &id) const;
    QString filePath() const { return m_file.path(); }

    // Appends a page built from what the user typed; a blank address does nothing.
    void add(const QString &name, const QString &url, bool isFlutter);
    // Switches a page on or off. Unknown ids change nothing. A Flutter page is always on:
    // switching it off is refused, switching it on is accepted (so a Flutter page that a
    // file stored as off can still be brought back).
    void setEnabled(const QString &id, bool enabled);
    // Announces the id first (also an unknown one), then removes every page with it.
    void remove(const QString &id);
    // Writes the whole list atomically and announces a change, also when writing failed.
    void save();
    // "No se pudo guardar <file name>: <reason>" while the document could not be written (the
    // change stays in memory and every later change writes it again); empty once it is saved.
    QString saveFailure() const { return m_file.saveFailure(); }
    // Set once a save kept another program's version of the file aside: names the kept copy.
    QString documentNotice() const { return m_file.notice(); }
    // While the last save failed: keeps what it could not write in the first folder that takes
    // it; the copy's path, or empty.
    QString keepUnsavedCopy(const QStringList &folders) { return m_file.keepUnsavedCopy(folders); }

    // The address completion and naming rules of add(), for the form and for tests.
    static QString completedUrl(const QString &trimmedUrl);
    static QString nameForUrl(const QString &url);

Q_SIGNALS:
    void pagesChanged();
    void discardRequested(const QString &id);
    void saveFailureChanged();

private:
    void load();

    JsonDocumentFile m_file;
    QList<StatusPage> m_pages;
};

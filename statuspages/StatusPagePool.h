#pragma once

#include "platform/AppLogger.h"
#include "statuspages/StatusPage.h"
#include "statuspages/StatusWebPage.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class StatusPagesStore;

// The live web pages of one window container: one page per status page it has shown, the
// address last loaded into each, the load each is following and its navigation state. A page
// stays until the store announces its discard (switched off or removed); there is no eviction.
class StatusPagePool : public QObject {
    Q_OBJECT
public:
    struct NavError {
        int code = 0;
        QString domain;
        QString message; // Spanish; empty for a cancelled load, which shows no error panel
        bool operator==(const NavError &) const = default;
    };
    struct PageState {
        bool isLoading = false;
        std::optional<NavError> lastError;
        bool operator==(const PageState &) const = default;
    };
    using PageFactory = std::function<StatusWebPage *(QObject *parent)>;

    static constexpr int requestTimeoutMs = 60000;

    // `makePage` makes every web page (the real engine in the app, a fake in tests); lines go to
    // `logger`, the shared launch log by default.
    explicit StatusPagePool(PageFactory makePage, QObject *parent = nullptr, AppLogger *logger = nullptr);

    // The page of a status page, made on first use; starts a load when the page's address
    // differs from the one last loaded and parses. An address that does not parse leaves the
    // page blank and unrecorded.
    StatusWebPage *page(const StatusPage &status);
    // Starts loading `url` into `page` for `id`, superseding the id's running load.
    void start(const QUrl &url, StatusWebPage *page, const QString &id);
    // Stops and forgets everything held for the id; observers are told even for an unknown id.
    void discard(const QString &id);
    // Follows the store's discard announcements (on a later turn of the event loop), replacing
    // any earlier binding.
    void bindDiscards(StatusPagesStore &store);

    // The time-out of the loads started from now on (requestTimeoutMs unless changed).
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

    StatusWebPage *existingPage(const QString &id) const { return m_pages.value(id); }
    std::optional<QString> lastLoadedURL(const QString &id) const;
    PageState navigationState(const QString &id) const { return m_navigationState.value(id); }
    bool holds(const QString &id) const { return m_pages.contains(id); }

    // The Spanish text for a failed load (see the .cpp for the engine's codes).
    static QString navErrorMessage(const QString &domain, int code, const QString &description);
    // The page's address parsed the way loads parse it; invalid when it does not parse.
    static QUrl parseAddress(const QString &address);

Q_SIGNALS:
    void navigationStateChanged(const QString &id);

private:
    void handleEvent(const QString &id, const QString &logName, quint64 navigation, StatusWebPage::Event event);
    void handleFailure(const QString &id, const QString &logName, quint64 navigation,
                       const StatusWebPage::Failure &failure);
    void setState(const QString &id, const PageState &state);
    AppLogger &logger() const;

    PageFactory m_makePage;
    int m_requestTimeoutMs = requestTimeoutMs;
    AppLogger *m_logger;
    QMetaObject::Connection m_discards;
    QHash<QString, QPointer<StatusWebPage>> m_pages;
    QHash<QString, QString> m_lastLoadedURL;
    QHash<QString, quint64> m_navigationTasks; // the load each id follows; absent when none runs
    QHash<QString, PageState> m_navigationState;
    QHash<QString, QString> m_logNames;
    quint64 m_nextNavigation = 1;
};

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// One live web page as the page pool drives it. The pool numbers each load it starts; the page
// reports that load's events and its failure under that number, and nothing more for it once a
// later load has started or the load has ended (finished or failed).
class StatusWebPage : public QObject {
    Q_OBJECT
public:
    enum class Event { StartedProvisionalNavigation, ReceivedServerRedirect, Committed, Finished };
    struct Failure {
        int code = 0;
        QString domain;
        QString description; // the engine's own text for the failure
    };

    using QObject::QObject;

    // Requests `url` with the engine's default cache policy; a load whose server's response has
    // not committed within `timeoutMs` fails as timed out. Once it has, the rest of the page
    // (images, scripts) takes as long as it takes.
    virtual void load(const QUrl &url, int timeoutMs, quint64 navigation) = 0;

Q_SIGNALS:
    void navigationEvent(quint64 navigation, StatusWebPage::Event event);
    void navigationFailed(quint64 navigation, const StatusWebPage::Failure &failure);
};

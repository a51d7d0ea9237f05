#pragma once

#include "statuspages/StatusWebPage.h"

#include <QTimer>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

// A status page on Qt WebEngine. Every page of both windows shares one named, persistent
// profile (Qt's default profile keeps nothing between launches), with the fixed desktop user
// agent.
class WebEngineStatusPage : public StatusWebPage {
    Q_OBJECT
public:
    static const QString userAgent;

    explicit WebEngineStatusPage(QObject *parent = nullptr);
    ~WebEngineStatusPage() override;

    // The shared profile, made on first use and owned by the application object.
    static QWebEngineProfile *profile();

    void load(const QUrl &url, int timeoutMs, quint64 navigation) override;
    QWebEnginePage *webPage() const { return m_page; }

private:
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void endWithFailure(int code, const QString &domain, const QString &description);
    void reportCommitted();
    void stopTimeout();

    QWebEnginePage *m_page;
    QTimer m_timeout;
    quint64 m_navigation = 0;
    bool m_active = false; // the pool's load has not ended yet
    bool m_started = false; // the engine has reported the start of the pool's load
    bool m_committed = false; // the pool's load has committed a server's response
};

#pragma once

#include "statuspages/StatusPage.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedLayout;
class StatusPagePool;
class StatusWebPage;

// One status page in a window: a slim header (name, host, loading indicator, reload and open
// in the browser) over the live page from the container's pool, with an error panel over the
// page while its last load has failed with a message. The view keeps nothing of its own: the
// page and its state live in the pool, so a new view shows the same live page.
class StatusPageView : public QWidget {
    Q_OBJECT
public:
    StatusPageView(const StatusPage &status, StatusPagePool &pool, QWidget *parent = nullptr);

    // Loads the address last loaded into the page again; nothing when none was recorded.
    void reload();
    // Opens the page's address with the system's browser.
    void openInBrowser();

    // The parts, for tests.
    QLabel *hostLabel() const { return m_host; }
    QProgressBar *progress() const { return m_progress; }
    QAbstractButton *reloadButton() const { return m_reload; }
    QAbstractButton *openButton() const { return m_open; }
    QWidget *errorPanel() const { return m_errorPanel; }
    QLabel *errorMessage() const { return m_errorMessage; }
    QLabel *errorCodeLine() const { return m_errorCode; }
    QAbstractButton *retryButton() const { return m_retry; }
    QWidget *webArea() const { return m_webArea; }

    // The header's address text: the host, or the whole address when it has none.
    static QString hostText(const QString &url);

private:
    void refresh();
    QWidget *makeHeader();
    QWidget *makeErrorPanel();
    void showPage(StatusWebPage *page);
    void dropPageView();

    StatusPage m_status;
    QPointer<StatusPagePool> m_pool;
    QPointer<StatusWebPage> m_shownPage;
    QLabel *m_host = nullptr;
    QProgressBar *m_progress = nullptr;
    QAbstractButton *m_reload = nullptr;
    QAbstractButton *m_open = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_webArea = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorMessage = nullptr;
    QLabel *m_errorCode = nullptr;
    QAbstractButton *m_retry = nullptr;
    QString m_announcedError;
};

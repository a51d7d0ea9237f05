#pragma once

#include "git/views/RepoListModel.h"
#include "git/views/RepoRowView.h"

#include <QHash>
#include <QWidget>

class AppState;
class QLabel;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StationTab;

// The Git dashboard: the station strip, the scan and bulk progress, the toolbar, the health
// legend and the accordion list of the active station's repositories. It owns no data:
// everything is read from AppState and its StationStore, and every control calls one of
// their operations. Shown in the main window and in the tray panel alike.
class RepoListView : public QWidget {
    Q_OBJECT
public:
    // Hands AppState the "Watch" folder dialog for "+ Add Folder" (tests may replace it
    // afterwards). `historyReader` replaces GitEngine::shared().log for the rows (tests).
    explicit RepoListView(AppState *app, QWidget *parent = nullptr, RepoRowView::HistoryReader historyReader = {});

    RepoListModel::Content content() const { return m_content; }
    QString message() const; // the shown message, empty while the list is shown
    // The rows in list order.
    QList<RepoRowView *> rows() const;
    RepoRowView *rowForPath(const QString &path) const;
    QList<StationTab *> stationTabs() const;
    bool scanBarShown() const;
    bool bulkBlockShown() const;
    QString bulkTitle() const;
    QString bulkCounts() const;

    QToolButton *addStationButton() const { return m_addStation; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *fetchAllButton() const { return m_fetchAll; }
    QToolButton *pullAllButton() const { return m_pullAll; }
    QToolButton *pushAllButton() const { return m_pushAll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void syncStations();
    void syncRepos();
    void placeRowsInReadingOrder();
    void syncSelection();
    void syncLoading();
    void syncBulk();
    void syncContent();
    void addStation();

    AppState *m_app;
    RepoRowView::HistoryReader m_historyReader;
    RepoListModel::Content m_content = RepoListModel::Content::none;

    QScrollArea *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QHash<QString, StationTab *> m_tabs;
    QString m_shownActiveStation;
    QToolButton *m_addStation = nullptr;
    QWidget *m_scanBar = nullptr;
    QWidget *m_bulkBlock = nullptr;
    QLabel *m_bulkTitle = nullptr;
    QLabel *m_bulkCounts = nullptr;
    QProgressBar *m_bulkBar = nullptr;
    QPushButton *m_addFolder = nullptr;
    QToolButton *m_reload = nullptr;
    QToolButton *m_fetchAll = nullptr;
    QToolButton *m_pullAll = nullptr;
    QToolButton *m_pushAll = nullptr;

    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    // Rows by key (path, plus an occurrence number for a repository listed twice), each with
    // the divider that follows it.
    struct Entry {
        RepoRowView *row;
        QWidget *divider;
    };
    QHash<QString, Entry> m_rows;
    QStringList m_order;
};

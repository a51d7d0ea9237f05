#pragma once

#include "git/views/RepoListModel.h"
#include "git/views/RepoRowView.h"

#include <QAccessible>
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
class SaveFailureLabel;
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
    ~RepoListView() override;

    RepoListModel::Content content() const { return m_content; }
    QString message() const; // the shown message, empty while the list is shown
    // The rows made so far, in list order: a row is made when it first comes into view (or is
    // opened, or reached by the keyboard) and kept while its repository stays listed.
    QList<RepoRowView *> rows() const;
    RepoRowView *rowForPath(const QString &path) const;
    int listedCount() const { return int(m_order.size()); }
    // The list's one Tab stop: the row the keyboard was last on (the first one at the start).
    RepoRowView *currentRow() const;
    QList<StationTab *> stationTabs() const;
    bool scanBarShown() const;
    bool bulkBlockShown() const;
    QString bulkTitle() const;
    QString bulkCounts() const;

    // What assistive technology reads of the list (RepoListAccessible): every listed repository
    // by its place, whether or not its row is made yet.
    QWidget *column() const { return m_list; }
    const RepoInfo &listedRepo(qsizetype index) const { return m_repos.at(index); }
    qsizetype indexOfKey(const QString &key) const { return m_indexOf.value(key, -1); }
    RepoRowView *rowAt(qsizetype index) const;       // nullptr while not made
    qsizetype indexOfRow(const RepoRowView *row) const; // -1 for a row not listed
    qsizetype indexAt(int y) const;                   // y in the column; -1 past the rows
    QRect placeOf(qsizetype index) const;             // in the column
    // The list's item at `index`: the made row's header, else an item of its own.
    QAccessibleInterface *accessibleItem(qsizetype index);
    // The keyboard's stop moves to the row (made if need be), which takes the focus.
    void focusRow(qsizetype index);
    // Opens the row, or closes it if it is the open one.
    void toggleRow(qsizetype index);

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
    // Places the rows that exist, makes the ones that come into view, and sizes the column.
    void layoutRows();
    RepoRowView *makeRow(qsizetype index);
    int rowHeight(const RepoRowView *row, int width) const;
    void setCurrent(qsizetype index, bool focus);
    qsizetype indexOfHeader(const QObject *header) const;
    void arrangeTabOrder();
    // The items a screen reader met for rows not made: the ones whose row left or was made go.
    void forgetAccessibleItems();
    // Tells assistive technology that the list's items changed (rows listed, made or moved).
    void itemsChanged();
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
    SaveFailureLabel *m_notice = nullptr;

    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    // One entry per listed repository, in list order, keyed by path (plus an occurrence number
    // for a repository listed twice). Only rows that came into view have their widgets.
    struct Entry {
        RepoRowView *row = nullptr;
        QWidget *divider = nullptr;
    };
    QList<Entry> m_entries;
    QList<Entry> m_spare; // rows that left the list, hidden, kept to be reused
    QStringList m_order;
    QList<RepoInfo> m_repos;
    QHash<QString, qsizetype> m_indexOf;
    QList<int> m_tops; // m_entries.size() + 1 offsets in the column
    int m_collapsedHeight = 0; // of a row not made yet, learnt from the first one made
    QString m_currentKey;
    bool m_currentChosen = false; // the keyboard or a click has been on a row
    bool m_laying = false;
    QHash<QString, QAccessible::Id> m_accessibleItems; // by row key, for rows not made
};

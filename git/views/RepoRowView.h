#pragma once

#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"

#include <QFuture>
#include <QWidget>

#include <functional>

class AppState;
class ElidedLabel;
class FolderGlyph;
class Chip;
class QHBoxLayout;
class QLabel;
class QMenu;
class RepoDetailsView;

// One repository of the dashboard list: a header line (health colour, change count, branch,
// pills while collapsed) that toggles the row, and the details below it while expanded.
// The list keeps one row per repository across republishes and updates it in place, so the
// row's last commits survive rescans and are read again only when the branch or the counts
// change.
class RepoRowView : public QWidget {
    Q_OBJECT
public:
    // Reads a repository's last commits; the future may finish on any thread.
    using HistoryReader = std::function<QFuture<QList<CommitInfo>>(const QString &repoPath, int limit)>;

    // Without a reader, GitEngine::shared().log.
    RepoRowView(AppState *app, const RepoInfo &repo, bool expanded, HistoryReader reader = {},
                QWidget *parent = nullptr);

    void setRepo(const RepoInfo &repo);
    // Makes this row another repository's, closed and without the last one's history: the list
    // reuses rows that left it rather than building new ones.
    void rebind(const RepoInfo &repo);
    const RepoInfo &repo() const { return m_repo; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    const QList<CommitInfo> &recentCommits() const { return m_recentCommits; }
    bool loadingCommits() const { return m_loadingCommits; }

    QWidget *header() const { return m_header; }
    // Made when the row opens and gone when it closes (nullptr while collapsed).
    RepoDetailsView *details() const { return m_details; }
    QStringList pillTexts() const;
    QString badgeText() const; // empty when hidden
    QString branchText() const;
    QString chevronText() const;
    QColor healthColor() const;

    // What a screen reader reads of a repository's row: its name and health, then its branch and
    // (while closed) its pills.
    static QString accessibleName(const RepoInfo &repo);
    static QString accessibleDescription(const RepoInfo &repo, bool expanded);

    // The header's context menu (the caller owns it).
    QMenu *createContextMenu(QWidget *parent);

Q_SIGNALS:
    // The header was clicked; the list decides what opens.
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateHeader();
    void fitBranch();
    void loadRecentCommits();
    void cancelRecentCommits();
    void showHistory();
    void placeDetailsInTabOrder();

    AppState *m_app;
    RepoInfo m_repo;
    bool m_expanded = false;
    HistoryReader m_reader;

    QList<CommitInfo> m_recentCommits;
    bool m_loadingCommits = false;
    // Bumped for every reading and on collapse: a reading that finishes under an older
    // number is dropped, so a late answer never replaces a newer list.
    quint64 m_historyGeneration = 0;
    QString m_historyKey; // of the reading in flight or last finished; empty when cancelled

    QWidget *m_header;
    QLabel *m_chevron;
    FolderGlyph *m_folder;
    ElidedLabel *m_name;
    Chip *m_badge;
    ElidedLabel *m_branch;
    QWidget *m_pills;
    QHBoxLayout *m_pillsLayout;
    RepoDetailsView *m_details = nullptr;
};

#pragma once

#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"

#include <QWidget>

class AppState;
class ChangeListView;
class Chip;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class MiniSpinner;

// The expanded part of a repository row: the conflict banner, the Git actions, the commit
// composer bound to the repository's draft, the changed files and the last commits. Every
// action goes to AppState; nothing here runs Git or shows a failure.
class RepoDetailsView : public QWidget {
    Q_OBJECT
public:
    RepoDetailsView(AppState *app, const RepoInfo &repo, QWidget *parent = nullptr);

    void setRepo(const RepoInfo &repo);
    void setHistory(const QList<CommitInfo> &commits, bool loading);

    QLineEdit *messageField() const { return m_field; }
    QPushButton *commitButton() const { return m_commitButton; }
    // The action buttons as they stand, for the row's owner and tests.
    QList<QWidget *> actionButtons() const;
    QString conflictBanner() const; // empty when hidden
    QStringList changeTexts() const; // "A a.txt" per entry
    ChangeListView *changeList() const { return m_changeList; }
    bool showsLoadingHistory() const;
    int shownCommitCount() const;

    // Where the focus goes when the control holding it would go with `next` (a "✓ Commit" that
    // turns disabled, an action no longer offered): the next control of the details that stays,
    // else `fallback`. Null when the focus is not here or its control stays.
    QWidget *focusHandOff(const RepoInfo &next, QWidget *fallback) const;

    // Starts the commit of the current draft; the result is left to AppState.
    void commitDraft();

private:
    // Brings the widgets up to m_repo; `old` (null: nothing shown yet) limits the work.
    void showRepo(const RepoInfo *old);
    // The buttons of the actions offered, in order; a button whose action stays is kept (with
    // the focus it may hold) and only relabelled.
    void syncActions();
    void showChanges();
    void rebuildHistory();
    void syncDraft();

    AppState *m_app;
    RepoInfo m_repo;
    QList<CommitInfo> m_commits;
    bool m_loading = false;

    QLabel *m_banner;
    QWidget *m_actions;
    QLineEdit *m_field;
    QPushButton *m_commitButton;
    QWidget *m_changes;
    Chip *m_changesBadge;
    ChangeListView *m_changeList;
    QWidget *m_loadingRow;
    MiniSpinner *m_spinner;
    QWidget *m_history;
};

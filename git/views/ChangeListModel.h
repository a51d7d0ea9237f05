#pragma once

#include "git/models/RepoInfo.h"
#include "ui/KeyedListModel.h"

#include <QString>

// One change entry as the list holds it. `section` tells staged (0), modified (1) and
// untracked (2) entries apart, so that a file both staged and modified keeps two rows.
struct ChangeListModelRow {
    int section = 0;
    QString file;
    QString status;
    bool operator==(const ChangeListModelRow &) const = default;
};

// The changed files of one repository, one row per change entry in the row's order (staged,
// modified as "M", untracked as "U"). The rows are read straight from the repository's own
// lists (shared, not copied), so opening a row of many changes costs no more than what is in
// sight. A rescan's list is merged in by section and path, so the rows in sight stay where
// they are and only the ones that changed are repainted.
class ChangeListModel : public KeyedListModel<ChangeListModelRow> {
    Q_OBJECT
public:
    enum Role { StatusRole = Qt::UserRole + 1, NameRole, FolderRole, FileRole };
    using Row = ChangeListModelRow;
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display and accessible text: the letter, the file's name and its folder ("M main.c, src/app").
    QVariant data(const QModelIndex &index, int role) const override;

    Row rowAt(qsizetype row) const;
    QList<Row> rows() const; // every row, made on request

    void setRepo(const RepoInfo &repo);

private:
    static qsizetype countOf(const RepoInfo &repo);
    static Row rowOf(const RepoInfo &repo, qsizetype row);
    static QList<Row> rowsOf(const RepoInfo &repo);

    RepoInfo m_repo; // its staged, modified and untracked lists are the rows
    bool m_merging = false; // while a rescan is merged in, the rows are the base's list
};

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
// modified as "M", untracked as "U"). A rescan's list is merged in by section and path, so
// the rows in sight stay where they are and only the ones that changed are repainted.
class ChangeListModel : public KeyedListModel<ChangeListModelRow> {
    Q_OBJECT
public:
    enum Role { StatusRole = Qt::UserRole + 1, NameRole, FolderRole, FileRole };
    using Row = ChangeListModelRow;
    using KeyedListModel::KeyedListModel;

    // Display and accessible text: the letter, the file's name and its folder ("M main.c, src/app").
    QVariant data(const QModelIndex &index, int role) const override;

    void setRepo(const RepoInfo &repo);
};

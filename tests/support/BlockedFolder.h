#pragma once

#include <QString>

// Makes a folder impossible to write into, in a way root cannot bypass either: the folder is
// moved aside and a plain file takes its place, so every write under its path fails with
// "Not a directory". restore() (or going away) puts the folder back as it was.
class BlockedFolder {
public:
    explicit BlockedFolder(const QString &folder);
    ~BlockedFolder();
    BlockedFolder(const BlockedFolder &) = delete;
    BlockedFolder &operator=(const BlockedFolder &) = delete;

    void restore();

private:
    QString m_folder;
    QString m_aside;
    bool m_blocked = false;
};

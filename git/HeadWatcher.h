#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Watches a set of files (the repositories' ".git/HEAD") through one inotify instance and
// reports any change as headChanged() on the owner's thread. Git replaces HEAD by renaming a
// new file over it, so the old inode sees IN_ATTRIB and IN_DELETE_SELF but no IN_MODIFY; the
// mask covers all of them. A watch lost that way stays lost until the set is rebuilt.
class HeadWatcher : public QObject {
    Q_OBJECT
public:
    explicit HeadWatcher(QObject *parent = nullptr);
    ~HeadWatcher() override;

    // Adds one file; false (and nothing watched) when it cannot be watched: missing, no
    // access, or the system's watch limit reached. The same file may be added twice.
    bool add(const QString &path);
    // Removes every watch.
    void clear();
    // Files added since the last clear() and successfully watched (a file added twice counts twice).
    int count() const { return m_entries; }
    // The inotify descriptor (for diagnostics and tests); -1 when inotify is unavailable.
    int descriptor() const { return m_fd; }

Q_SIGNALS:
    void headChanged();

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // Live watch descriptors and how many added entries share each (one inode, one watch).
    QHash<int, int> m_watches;
    int m_entries = 0;
};

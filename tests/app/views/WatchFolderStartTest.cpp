#include "git/views/WatchFolderPicker.h"

#include "TempHome.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Notes where the dialog opened, then picks `folder` (or cancels when it is empty).
QString openedAtWhilePicking(WatchFolderPicker &picker, const QString &folder)
{
    QString openedAt;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog on screen";
            return;
        }
        openedAt = dialog->directory().absolutePath();
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QFileInfo(folder).path());
        dialog->selectFile(folder);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
    });
    const std::optional<QString> picked = picker.pickFolder();
    EXPECT_EQ(picked, folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
    return openedAt;
}

TEST(WatchFolderStart, OpensAtHomeThenAtTheFolderChosenLast)
{
    TempHome home;
    const QString projects = home.home() + QStringLiteral("/projects");
    const QString work = home.home() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(projects));
    ASSERT_TRUE(QDir().mkpath(work));
    // The program runs from "/", which is where a dialog without a folder of its own opens.
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(QStringLiteral("/"));

    WatchFolderPicker picker;
    EXPECT_EQ(openedAtWhilePicking(picker, projects), home.home());
    EXPECT_EQ(openedAtWhilePicking(picker, work), projects);
    EXPECT_EQ(openedAtWhilePicking(picker, QString()), work);  // cancelling keeps the last one
    ASSERT_TRUE(QDir(work).removeRecursively());
    EXPECT_EQ(openedAtWhilePicking(picker, QString()), home.home()); // a folder gone since: home

    QDir::setCurrent(savedCwd);
}

} // namespace

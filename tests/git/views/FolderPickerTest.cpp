#include "TempHome.h"

#include "git/views/WatchFolderPicker.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the picker's modal dialog once it is up; records what the dialog looked like.
void answerDialog(const std::function<void(QFileDialog *)> &answer)
{
    QTimer::singleShot(0, [answer] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            answer(dialog);
        else
            ADD_FAILURE() << "no file dialog on screen";
    });
}

} // namespace

TEST(WatchFolderPickerDialog, ConfirmReadsWatchAndReturnsTheChosenFolder)
{
    TempHome home;
    const QString folder = home.home() + QStringLiteral("/projects");
    ASSERT_TRUE(QDir().mkpath(folder));

    QString acceptText;
    bool foldersOnly = false;
    answerDialog([&](QFileDialog *dialog) {
        QPushButton *confirm = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        if (!confirm) {
            ADD_FAILURE() << "no confirm button";
            dialog->reject();
            return;
        }
        acceptText = confirm->text();
        foldersOnly = dialog->fileMode() == QFileDialog::Directory
            && dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(home.home());
        dialog->selectFile(folder);
        confirm->click();
    });
    EXPECT_EQ(WatchFolderPicker::shared().pickFolder(), std::optional<QString>(folder));
    EXPECT_EQ(acceptText, QStringLiteral("Watch"));
    EXPECT_TRUE(foldersOnly);

    answerDialog([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(WatchFolderPicker::shared().pickFolder(), std::nullopt);
}

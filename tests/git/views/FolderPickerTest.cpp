#include "FileDialogCompletion.h"
#include "TempHome.h"

#include "git/views/WatchFolderPicker.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <functional>
#include <optional>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>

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

TEST(WatchFolderPickerDialog, TheFocusGoesBackToTheOpenerHoweverTheDialogCloses)
{
    TempHome home;
    const QString folder = home.home() + QStringLiteral("/projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *opener = new QPushButton(QStringLiteral("+ Add Folder"), &window);
    layout->addWidget(opener);
    layout->addWidget(new QPushButton(QStringLiteral("other"), &window));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QList<std::function<void(QFileDialog *)>> closings{
        [](QFileDialog *dialog) { acceptFromTheCompletionList(dialog, QStringLiteral("proj")); },
        [](QFileDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [&](QFileDialog *dialog) {
            dialog->selectFile(folder);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        },
    };
    for (const auto &close : closings) {
        opener->setFocus();
        QWidget *focusIn = nullptr;
        answerDialog(close);
        std::optional<QString> chosen = WatchFolderPicker::shared().pickFolder();
        QTest::qWait(50); // the dialog's last events
        focusIn = QApplication::focusWidget();
        EXPECT_EQ(focusIn, opener) << (focusIn ? focusIn->metaObject()->className() : "nothing");
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}

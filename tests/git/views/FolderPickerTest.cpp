#include "DashboardWindow.h"
#include "FileDialogCompletion.h"
#include "TempHome.h"

#include "git/views/WatchFolderPicker.h"
#include "ui/Accessibility.h"

#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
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

// "+ Add Folder", the path typed in the dialog's field, its completion taken with Return, then
// Return: the folder is added and the keyboard is back on "+ Add Folder", every time, and stays
// there once the dialog's last events are through.
TEST(WatchFolderPickerDialog, TheKeyboardComesBackToAddFolderEveryTime)
{
    Accessibility::installKeyboardConventions();
    DashboardWindow d;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window));
    QPushButton *addFolder = d.view->addFolderButton();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const QString folder = d.home.home() + QStringLiteral("/projects/round-%1-x").arg(round);
        ASSERT_TRUE(QDir().mkpath(folder));
        addFolder->setFocus(Qt::TabFocusReason);
        answerDialog([&](QFileDialog *dialog) { acceptFromTheCompletionList(dialog, folder.chopped(1)); });
        QTest::keyClick(addFolder, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] {
            return d.store->activeStation().watchedFolders.size() == round + 1;
        }));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == addFolder; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        QTest::qWait(20);
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_EQ(QApplication::focusWidget(), addFolder);
        EXPECT_EQ(QApplication::activeWindow(), &d.window);
        if (::testing::Test::HasFailure())
            break;
    }
}

// The dialog's completion list is filled from a folder read in the background: a read that
// finishes as the dialog closes would bring the list up over the closing dialog, where it takes
// the keyboard with it. Nothing of the dialog comes up once it closes, and the keyboard is back.
TEST(WatchFolderPickerDialog, ACompletionThatArrivesAsTheDialogClosesStaysAway)
{
    Accessibility::installKeyboardConventions();
    DashboardWindow d;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window));
    QPushButton *addFolder = d.view->addFolderButton();
    const QString folder = d.home.home() + QStringLiteral("/projects/late-x");
    ASSERT_TRUE(QDir().mkpath(folder));
    addFolder->setFocus(Qt::TabFocusReason);
    bool listCameUp = false;
    answerDialog([&](QFileDialog *dialog) {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QCompleter *completer = field->completer();
        // What the background read's arrival does once the dialog is on its way out: complete again.
        QObject::connect(dialog, &QDialog::finished, completer, [completer, &listCameUp] {
            if (completer->widget())
                completer->complete();
            listCameUp = completer->popup()->isVisible();
        });
        acceptFromTheCompletionList(dialog, folder.chopped(1));
    });
    QTest::keyClick(addFolder, Qt::Key_Space);
    ASSERT_EQ(d.store->activeStation().watchedFolders.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == addFolder; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_FALSE(listCameUp);
    EXPECT_FALSE(QApplication::activePopupWidget());
}

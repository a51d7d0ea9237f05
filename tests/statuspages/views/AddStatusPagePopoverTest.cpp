/*
 * Drives AddStatusPagePopover as a shown window, with callbacks that record every save and count
 * cancels. The tests check the opening state and that a blank address is never handed on. They
 * check that Return in either field and the Agregar button each submit, with the name as typed and
 * the address trimmed. They also check that Cancel only cancels and that long pasted texts arrive
 * whole.
 */
#include "statuspages/views/AddStatusPagePopover.h"

#include "TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Saved {
    QString name, url;
    bool isFlutter = false;
};

class AddStatusPagePopoverTest : public ::testing::Test {
protected:
    QList<Saved> saved;
    int cancels = 0;
    // Shows and activates the popover, then waits up to two seconds for the name field to take
    // focus, since focus follows window activation asynchronously.
    std::unique_ptr<AddStatusPagePopover> make()
    {
        auto popover = std::make_unique<AddStatusPagePopover>(
            [this](const QString &n, const QString &u, bool f) { saved.append({n, u, f}); }, [this] { ++cancels; });
        popover->show();
        popover->activateWindow();
        waitUntil([&] { return popover->nameField()->hasFocus(); }, 2000);
        return popover;
    }
};

TEST_F(AddStatusPagePopoverTest, OpensBlankWithTheNameFocusedAndAddDisabled)
{
    auto popover = make();
    EXPECT_TRUE(popover->nameField()->hasFocus());
    EXPECT_TRUE(popover->nameField()->text().isEmpty());
    EXPECT_TRUE(popover->urlField()->text().isEmpty());
    EXPECT_FALSE(popover->flutterBox()->isChecked());
    EXPECT_FALSE(popover->addButton()->isEnabled());
    EXPECT_EQ(popover->width(), 360);
}

TEST_F(AddStatusPagePopoverTest, BlankAddressIsNeverHandedOn)
{
    auto popover = make();
    // Whitespace alone leaves Agregar disabled, and neither Return nor a direct submit() hands
    // anything on.
    QTest::keyClicks(popover->urlField(), QStringLiteral("  \t "));
    EXPECT_FALSE(popover->addButton()->isEnabled());
    QTest::keyClick(popover->urlField(), Qt::Key_Return);
    popover->submit();
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(AddStatusPagePopoverTest, ReturnInTheAddressSubmitsExactlyOnceWithTheNameAsTyped)
{
    auto popover = make();
    QTest::keyClicks(popover->nameField(), QStringLiteral("  Mi status "));
    QTest::keyClicks(popover->urlField(), QStringLiteral("  HTTP://Status.Example.com  "));
    popover->flutterBox()->setChecked(true);
    EXPECT_TRUE(popover->addButton()->isEnabled());
    QTest::keyClick(popover->urlField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("  Mi status "));
    // The address is trimmed before it is handed on but the name is not, and the scheme keeps its
    // case.
    EXPECT_EQ(saved[0].url, QStringLiteral("HTTP://Status.Example.com"));
    EXPECT_TRUE(saved[0].isFlutter);

    // Each further Return or click submits again with the same values, giving three saves.
    QTest::keyClick(popover->nameField(), Qt::Key_Return); // Return anywhere is "Agregar"
    popover->addButton()->click();
    EXPECT_EQ(saved.size(), 3);
    EXPECT_EQ(cancels, 0);
}

TEST_F(AddStatusPagePopoverTest, CancelOnlyCancels)
{
    auto popover = make();
    QTest::keyClicks(popover->urlField(), QStringLiteral("x.io"));
    popover->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(saved.isEmpty());
}

} // namespace

TEST_F(AddStatusPagePopoverTest, PastedNameAndAddressAreHandedOnWhole)
{
    auto popover = make();
    // Both lengths exceed QLineEdit's default maximum of 32767 characters, so the fields must
    // accept longer text for it to arrive whole.
    const QString name = QString(40000, QLatin1Char('n'));
    const QString url = QStringLiteral("https://example.com/?q=") + QString(300000, QLatin1Char('u'));
    for (auto [field, text] : {std::pair{popover->nameField(), name}, std::pair{popover->urlField(), url}}) {
        QApplication::clipboard()->setText(text);
        field->setFocus();
        field->paste();
    }
    popover->submit();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, name);
    EXPECT_EQ(saved[0].url, url);
}

#include "database/views/InlineInstanceForm.h"

#include "TestProfiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A SQL Server profile saved with PostgreSQL's port and an SSL mode the form does not offer.
DBInstance editedProfile()
{
    DBInstance p = mssqlProfile();
    p.port = 5432;
    p.sslMode = QStringLiteral("verify-full");
    return p;
}

} // namespace

TEST(InlineInstanceForm, NewProfileNeedsHostAndUserAndFillsDefaults)
{
    std::vector<DBInstance> saved;
    InlineInstanceForm form(std::nullopt, [&](const DBInstance &p) { saved.push_back(p); }, [] {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form)); // shortcuts need the active window
    EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Nueva instancia"));
    EXPECT_EQ(form.saveButton()->text(), QStringLiteral("Crear"));
    EXPECT_EQ(form.portField()->text(), QStringLiteral("5432"));
    EXPECT_EQ(form.sslMode(), QStringLiteral("prefer"));
    EXPECT_FALSE(form.saveButton()->isEnabled());

    form.hostField()->setText(QStringLiteral(" "));
    EXPECT_FALSE(form.saveButton()->isEnabled());
    QTest::keyClick(form.hostField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(saved.empty()) << "the shortcut is disabled with the button";
    form.usernameField()->setText(QStringLiteral(" "));
    ASSERT_TRUE(form.saveButton()->isEnabled()) << "a blank counts as filled";
    QTest::keyClick(form.usernameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.empty()) << "Return alone saves nothing";

    form.portField()->setText(QStringLiteral("abc"));
    form.setEngine(DBInstance::Engine::mssql);
    QTest::keyClick(form.usernameField(), Qt::Key_Return, Qt::ControlModifier);
    form.portField()->setText(QStringLiteral("-1"));
    QTest::mouseClick(form.saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, QStringLiteral("SQL Server instance"));
    EXPECT_EQ(saved[0].host, QStringLiteral(" "));
    EXPECT_EQ(saved[0].username, QStringLiteral(" "));
    EXPECT_EQ(saved[0].port, 1433) << "a port that is no number falls back to the engine's";
    EXPECT_EQ(saved[1].port, -1);
    EXPECT_NE(saved[0].id, saved[1].id) << "each save of a new profile gets a fresh id";
}

TEST(InlineInstanceForm, DefaultPortsFollowTheEngineOthersStay)
{
    struct Case {
        const char *port;
        DBInstance::Engine to;
        const char *expected;
    };
    const Case cases[] = {
        {"5432", DBInstance::Engine::mssql, "1433"},
        {"+1433", DBInstance::Engine::postgres, "5432"},
        {"15432", DBInstance::Engine::mssql, "15432"},
        {"", DBInstance::Engine::mssql, ""},
        {"5432 ", DBInstance::Engine::mssql, "5432 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        InlineInstanceForm form(std::nullopt, [](const DBInstance &) {}, [] {});
        if (c.to == DBInstance::Engine::postgres)
            form.setEngine(DBInstance::Engine::mssql);
        form.portField()->setText(QString::fromUtf8(c.port));
        form.setEngine(c.to);
        EXPECT_EQ(form.portField()->text(), QString::fromUtf8(c.expected));
    }
}

TEST(InlineInstanceForm, EditingLoadsTheProfileAndKeepsItsIdAndUnknownSslMode)
{
    std::optional<DBInstance> saved;
    int cancels = 0;
    InlineInstanceForm form(editedProfile(), [&](const DBInstance &p) { saved = p; }, [&] { ++cancels; });
    form.resize(300, 700);
    form.show();
    EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Editar instancia"));
    EXPECT_EQ(form.saveButton()->text(), QStringLiteral("Guardar"));
    EXPECT_EQ(form.portField()->text(), QStringLiteral("1433")) << "loading the engine is an engine change";
    EXPECT_EQ(form.passwordField()->echoMode(), QLineEdit::Password);
    form.save();
    ASSERT_TRUE(saved);
    DBInstance expected = editedProfile();
    expected.port = 1433;
    EXPECT_EQ(*saved, expected) << "an unknown SSL mode is kept when no row is tapped";

    // A click anywhere on a row, here its far right, picks the mode.
    QWidget *require = form.sslRow(1);
    QTest::mouseClick(require, Qt::LeftButton, {}, QPoint(require->width() - 3, require->height() / 2));
    EXPECT_EQ(form.sslMode(), QStringLiteral("require"));
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

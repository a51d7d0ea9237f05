/*
 * Tests the inline profile form alone, driving it by keys, clicks and direct setters and catching
 * what it passes to its save and cancel callbacks. It checks the defaults for a new profile, when
 * saving is allowed, how the port follows the engine, how an existing profile is loaded and kept,
 * and which SSL mode is reported. The last test applies the app's appearance and measures drawn
 * pixels to check that the chosen engine button stands out by a contrast ratio of at least 3; it
 * restores the global palette and style afterwards.
 */
#include "database/views/InlineInstanceForm.h"

#include "TestProfiles.h"
#include "ui/Appearance.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// A SQL Server profile saved with PostgreSQL's port and an SSL mode the form does not offer.
DBInstance editedProfile()
{
    // Port 5432 with a SQL Server engine lets the test see whether loading the engine swaps in the
    // engine's port.
    DBInstance p = mssqlProfile();
    p.port = 5432;
    p.sslMode = QStringLiteral("verify-full");
    return p;
}

} // namespace

TEST(InlineInstanceForm, NewProfileNeedsHostAndUserAndFillsDefaults)
{
    std::vector<DBInstance> saved;
    // A new form gets std::nullopt; each save appends the saved profile, and cancel does nothing
    // here.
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
    // Host holds only a blank and the user is still empty, so save is disabled and the shortcut
    // saves nothing.
    QTest::keyClick(form.hostField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(saved.empty()) << "the shortcut is disabled with the button";
    form.usernameField()->setText(QStringLiteral(" "));
    ASSERT_TRUE(form.saveButton()->isEnabled()) << "a blank counts as filled";
    QTest::keyClick(form.usernameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.empty()) << "Return alone saves nothing";

    // "abc" is not a number; after switching to SQL Server, the Ctrl+Return save stores 1433 as
    // saved[0].
    form.portField()->setText(QStringLiteral("abc"));
    form.setEngine(DBInstance::Engine::mssql);
    QTest::keyClick(form.usernameField(), Qt::Key_Return, Qt::ControlModifier);
    // A parseable negative port is kept as typed: saved[1] has -1.
    form.portField()->setText(QStringLiteral("-1"));
    QTest::mouseClick(form.saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, QStringLiteral("SQL Server instance"));
    EXPECT_EQ(saved[0].host, QStringLiteral(" "));
    EXPECT_EQ(saved[0].username, QStringLiteral(" "));
    EXPECT_EQ(saved[0].port, 1433) << "a port that is no number falls back to the engine's";
    EXPECT_EQ(saved[1].port, -1);
    // Each save of a new profile gets its own id, even from the same form.
    EXPECT_NE(saved[0].id, saved[1].id) << "each save of a new profile gets a fresh id";
}

TEST(InlineInstanceForm, DefaultPortsFollowTheEngineOthersStay)
{
    struct Case {
        const char *port;
        DBInstance::Engine to;
        const char *expected;
    };
    // The port changes only when it reads as the old engine's default: "+1433" counts as 1433,
    // while 15432, an empty field and "5432 " with its trailing space are left alone.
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
        // To check a switch to PostgreSQL, the form first moves to SQL Server so the following
        // setEngine is a real change.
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
    // Loading the SQL Server engine replaces the saved 5432 with 1433, so the expected profile
    // differs from the input only in its port.
    EXPECT_EQ(form.portField()->text(), QStringLiteral("1433")) << "loading the engine is an engine change";
    EXPECT_EQ(form.passwordField()->echoMode(), QLineEdit::Password);
    form.save();
    ASSERT_TRUE(saved);
    DBInstance expected = editedProfile();
    expected.port = 1433;
    // "verify-full" is not among the three offered rows, yet saving without tapping a row keeps
    // it.
    EXPECT_EQ(*saved, expected) << "an unknown SSL mode is kept when no row is tapped";

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(form.sslRow(i)->findChild<QRadioButton *>()->isChecked()) << "no mode is shown as chosen";

    // A click anywhere on a row, here its far right, picks the mode.
    QWidget *require = form.sslRow(1);
    // Pressing 3 px inside the row's right edge, away from its radio button, still picks the mode.
    QTest::mouseClick(require, Qt::LeftButton, {}, QPoint(require->width() - 3, require->height() / 2));
    EXPECT_EQ(form.sslMode(), QStringLiteral("require"));
    EXPECT_TRUE(require->findChild<QRadioButton *>()->isChecked());
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

namespace {

double luminance(const QColor &c)
{
    // Converts an sRGB channel in 0..1 to linear light, then weights the channels into relative
    // luminance: white gives 1, black 0.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The colour most pixels of the rectangle have: a button's fill, whatever its text.
QColor fillOf(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    // Most-frequent colour; ties keep whichever the hash yields first, as only a strictly larger
    // count replaces the best.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!counts.contains(best) || it.value() > counts.value(best))
            best = it.key();
    }
    return QColor(best);
}

} // namespace

// The engine picker from the keyboard: one Tab stop, the arrows choose. On the dark palette the
// chosen engine stands out from the other by at least 3:1, measured on what is drawn.
TEST(InlineInstanceForm, EngineChoiceByArrowsAndVisibleOnTheDarkPalette)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    const QPalette before = QApplication::palette();
    const QString previousStyle = QApplication::style()->name();
    // Changes the application-wide palette and style; both are saved above and restored at the end
    // so later tests see the old look.
    Appearance::apply(*app);
    {
        InlineInstanceForm form(std::nullopt, [](const DBInstance &) {}, [] {});
        form.resize(300, 700);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The loop order matters: the form starts on PostgreSQL, and the Right arrow at the end of
        // the first pass selects SQL Server for the second.
        for (DBInstance::Engine chosen : {DBInstance::Engine::postgres, DBInstance::Engine::mssql}) {
            const QImage image = form.grab().toImage();
            const int picked = chosen == DBInstance::Engine::postgres ? 0 : 1;
            auto fill = [&](int i) {
                QAbstractButton *b = form.engineButton(i);
                const qreal dpr = image.devicePixelRatio();
                // Insets 3 px on each side to skip the border, then scales by the grab's device
                // pixel ratio: a button at (10,20) with dpr 2 gives a rect starting at (26,46).
                const QRect r(b->mapTo(&form, QPoint(3, 3)) * dpr, (b->size() - QSize(6, 6)) * dpr);
                return fillOf(image, r);
            };
            const double a = luminance(fill(picked)), b = luminance(fill(1 - picked));
            // Contrast is (lighter + 0.05) / (darker + 0.05); white against black gives 1.05 /
            // 0.05 = 21.
            EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0) << DBInstance::displayName(chosen).toStdString();

            form.engineButton(picked)->setFocus();
            // The arrows move the choice within the one Tab stop, and the port follows the engine
            // as it would from a click.
            QTest::keyClick(form.engineButton(picked), picked == 0 ? Qt::Key_Right : Qt::Key_Left);
            EXPECT_EQ(form.engine(), picked == 0 ? DBInstance::Engine::mssql : DBInstance::Engine::postgres);
            EXPECT_EQ(form.portField()->text(), picked == 0 ? QStringLiteral("1433") : QStringLiteral("5432"));
        }
    }
    // Restores the style by name, then the palette, undoing what Appearance::apply changed.
    QApplication::setStyle(previousStyle);
    QApplication::setPalette(before);
}

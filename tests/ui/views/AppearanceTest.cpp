#include "ui/Appearance.h"
#include "ui/BaseStyle.h"
#include "ui/MenuStyle.h"
#include "ui/Palette.h"
#include "ui/PillButton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QProxyStyle>
#include <QStyleFactory>

#include <cmath>
#include <memory>

namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `over` with its alpha laid on the opaque `under`.
QColor composite(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// Applies the application's look for one test and puts the previous style and palette back after
// it, so the tests that draw under it leave the rest of the program's tests as they found them.
class DarkAppearance : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = qobject_cast<QApplication *>(QCoreApplication::instance());
        ASSERT_TRUE(app);
        before = QApplication::palette();
        previousName = QApplication::style()->name();
        Appearance::apply(*app);
    }
    void TearDown() override
    {
        if (!app)
            return;
        QApplication::setStyle(QStyleFactory::create(previousName));
        QApplication::setPalette(before);
    }

    QApplication *app = nullptr;
    QPalette before;
    QString previousName;
};

} // namespace

// Every surface a coloured text lands on: the window, the lists' base, and an open row (white
// at 5 % over the window).
TEST(Appearance, TextAndHealthColoursReadOnEverySurfaceOfTheDarkPalette)
{
    const QPalette p = Appearance::palette();
    const QColor window = p.color(QPalette::Window);
    const QColor base = p.color(QPalette::Base);
    const QColor openRow = composite(BaseStyle::withOpacity(Qt::white, 0.05), window);
    const QColor text = p.color(QPalette::WindowText);
    const QColor secondary = BaseStyle::withOpacity(text, BaseStyle::secondaryOpacity);

    const struct {
        const char *name;
        QColor colour;
        double least;
    } cases[] = {
        {"body text", text, 7.0},
        {"list text", p.color(QPalette::Text), 7.0},
        {"secondary text", secondary, 4.5},
        {"gray (clean)", Palette::gray(), 4.5},
        {"amber (dirty)", Palette::amber(), 4.5},
        {"teal (ahead)", Palette::teal(), 4.5},
        {"violet (behind)", Palette::violet(), 4.5},
        {"red (conflict)", Palette::red(), 4.5},
        {"blue", Palette::blue(), 4.5},
    };
    for (const auto &c : cases) {
        for (const auto &[surface, background] : {std::pair{"window", window}, {"base", base}, {"open row", openRow}}) {
            const double ratio = contrast(composite(c.colour, background), background);
            EXPECT_GE(ratio, c.least) << c.name << " on the " << surface << ": " << ratio << ":1";
        }
    }
    // White on the accent: the selection and the "Listo" capsule.
    EXPECT_GE(contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5);
}

TEST_F(DarkAppearance, AppliesFusionAndTheDarkPaletteToTheWholeApplication)
{
    auto *style = qobject_cast<MenuStyle *>(QApplication::style());
    ASSERT_TRUE(style);
    // Under the menu style, Fusion itself, whatever the desktop's own style is.
    QStyle *base = style->baseStyle();
    while (auto *proxy = qobject_cast<QProxyStyle *>(base))
        base = proxy->baseStyle();
    EXPECT_EQ(base->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Appearance::palette().color(QPalette::Window));
}

// Fusion outlines a field or a check box in the window colour made darker: on the dark window
// that line must still show, at least 3:1 against the window around it.
TEST_F(DarkAppearance, FieldsAndCheckBoxesShowTheirOutlineOnTheDarkWindow)
{
    const QColor window = Appearance::palette().color(QPalette::Window);
    // The strongest contrast any pixel of the widget makes with the window.
    auto strongest = [&](QWidget &w) {
        w.resize(w.sizeHint());
        const QImage image = w.grab().toImage();
        double best = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), window));
        }
        return best;
    };
    QLineEdit field;
    QCheckBox box; // no label: only the indicator draws
    EXPECT_GE(strongest(field), 3.0) << "the field's outline";
    EXPECT_GE(strongest(box), 3.0) << "the check box's indicator";
}

// A context menu's edge stands out from the window behind it and its separator from the menu's
// own surface, each at least 3:1, as drawn.
TEST_F(DarkAppearance, AMenusEdgeAndSeparatorShowOnTheDarkPalette)
{
    const QColor window = Appearance::palette().color(QPalette::Window);
    QMenu menu;
    menu.addAction(QStringLiteral("Deshacer"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Pegar"));
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const int middle = image.height() / 2;
    // The surface: inside the first entry, clear of its text and of the edge.
    const QColor surface = image.pixelColor(image.width() - 4, menu.actionGeometry(menu.actions().first()).center().y());
    EXPECT_GE(contrast(image.pixelColor(0, middle), window), 3.0) << "the left edge";
    EXPECT_GE(contrast(image.pixelColor(image.width() / 2, image.height() - 1), window), 3.0) << "the bottom edge";
    const QRect line = menu.actionGeometry(separator);
    double strongest = 1;
    for (int y = line.top(); y <= line.bottom(); ++y)
        strongest = std::max(strongest, contrast(image.pixelColor(line.center().x(), y), surface));
    EXPECT_GE(strongest, 3.0) << "the separator";
}

// A control that has the keyboard focus is drawn so that it stands out: somewhere the focused
// drawing differs from the unfocused one by at least 3:1.
TEST_F(DarkAppearance, KeyboardFocusIsDrawnVisiblyOnTheDarkPalette)
{
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *push = new QPushButton(QStringLiteral("Guardar"), &window);
        auto *box = new QCheckBox(QStringLiteral("Ocultar"), &window);
        auto *tool = new QToolButton(&window);
        tool->setText(QStringLiteral("…"));
        tool->setAutoRaise(true);
        auto *pill = new PillButton(QStringLiteral("↓ Bajar (1)"), PillLook::tinted(Palette::violet(), QFont(), 3, QMargins(5, 1, 5, 1)), &window);
        auto *sink = new QPushButton(QStringLiteral("otro"), &window);
        const QList<QWidget *> controls{push, box, tool, pill};
        for (QWidget *w : controls)
            layout->addWidget(w);
        layout->addWidget(sink);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus that came from the keyboard (Tab), which is what the controls mark.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        for (QWidget *w : controls) {
            sink->setFocus(Qt::TabFocusReason);
            const QImage plain = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(w->hasFocus());
            const QImage focused = w->grab().toImage();
            ASSERT_EQ(plain.size(), focused.size());
            double strongest = 1;
            for (int y = 0; y < plain.height(); ++y) {
                for (int x = 0; x < plain.width(); ++x)
                    strongest = std::max(strongest, contrast(plain.pixelColor(x, y), focused.pixelColor(x, y)));
            }
            EXPECT_GE(strongest, 3.0) << w->metaObject()->className();
        }
    }
}

// A click gives the focus too, but marks nothing: the ring means the keyboard, as Fusion has it.
TEST_F(DarkAppearance, FocusGivenByAClickDrawsNoRing)
{
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *push = new QPushButton(QStringLiteral("Guardar"), &window);
        auto *box = new QCheckBox(QStringLiteral("Ocultar"), &window);
        auto *pill = new PillButton(QStringLiteral("↓ Bajar (1)"), PillLook::tinted(Palette::violet(), QFont(), 3, QMargins(5, 1, 5, 1)), &window);
        auto *sink = new QPushButton(QStringLiteral("otro"), &window);
        const QList<QWidget *> controls{push, box, pill};
        for (QWidget *w : controls)
            layout->addWidget(w);
        layout->addWidget(sink);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (QWidget *w : controls) {
            sink->setFocus(Qt::MouseFocusReason);
            const QImage plain = w->grab().toImage();
            w->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(w->hasFocus());
            ASSERT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
            EXPECT_EQ(w->grab().toImage(), plain) << w->metaObject()->className();
        }
    }
}

// A menu with an ordinary entry and a destructive one, drawn: only the destructive entry's text
// carries the destructive colour.
TEST(Appearance, ADestructiveMenuEntryIsDrawnInTheDestructiveColour)
{
    auto style = std::make_unique<MenuStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenu menu;
    menu.setStyle(style.get());
    menu.setPalette(Appearance::palette());
    QAction *rename = menu.addAction(QStringLiteral("Renombrar"));
    QAction *remove = menu.addAction(QStringLiteral("Eliminar"));
    MenuStyle::markDestructive(remove);
    EXPECT_TRUE(MenuStyle::isDestructive(remove));
    EXPECT_FALSE(MenuStyle::isDestructive(rename));
    menu.adjustSize();
    const QImage image = menu.grab().toImage();

    const QColor red = BaseStyle::destructive();
    auto reddish = [&](const QRect &area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - red.red()) < 40 && std::abs(c.green() - red.green()) < 40
                    && std::abs(c.blue() - red.blue()) < 40 && c.red() > c.green() + 40)
                    ++count;
            }
        }
        return count;
    };
    EXPECT_GT(reddish(menu.actionGeometry(remove)), 10);
    EXPECT_EQ(reddish(menu.actionGeometry(rename)), 0);
}

#include "ui/BaseStyle.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QColor averageColor(QWidget *w)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    const double n = double(image.width()) * image.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

double distance(const QColor &a, const QColor &b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

TEST(AddPagePopoverLook, FramedFormWithAProminentDefaultAddButton)
{
    AddStatusPagePopover form([](const QString &, const QString &, bool) {}, [] {});
    form.setWindowFlags(Qt::Popup); // as the tab strip shows it
    form.show();

    // A frame around the form, drawn on its edge, that stands out from its background.
    const QImage image = form.grab().toImage();
    const QColor background = image.pixelColor(form.width() / 2, 4);
    for (const QPoint &edge : {QPoint(0, form.height() / 2), QPoint(form.width() - 1, form.height() / 2),
                               QPoint(form.width() / 2, 0), QPoint(form.width() / 2, form.height() - 1)}) {
        EXPECT_GT(distance(image.pixelColor(edge), background), 20) << edge.x() << "," << edge.y();
    }

    // "Agregar" is the default button and, once it can be pressed, filled with the accent colour,
    // unlike "Cancelar".
    QPushButton *add = form.addButton();
    EXPECT_TRUE(add->isDefault());
    form.urlField()->setText(QStringLiteral("status.example.com"));
    ASSERT_TRUE(add->isEnabled());
    const QColor accent = BaseStyle::accent();
    EXPECT_LT(distance(averageColor(add), accent) + 60, distance(averageColor(form.cancelButton()), accent));
}

} // namespace

/*
 * Checks that the server settings sheet's scrolling column starts at the top on every showing:
 * first when shown over a visible main window, then after being scrolled to the bottom, hidden and
 * shown again.
 */
#include "app/PerformanceMonitor.h"
#include "app/views/ServerSettingsView.h"
#include "platform/UserDefaults.h"

#include "TempHome.h"

#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SettingsSheetScroll, EveryAppearanceStartsAtTheTop)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.conf")));
    PerformanceMonitor monitor([] { return PerformanceMonitor::Sample{quint64(1) << 20, 1}; }, 60000);
    HTTPServer server;
    QMainWindow main;
    main.resize(900, 700);
    main.show();
    // Enough addresses that the column has to scroll.
    ServerSettingsView sheet(nullptr, server, &main, &defaults, &monitor, [] {
        QStringList addresses;
        for (int i = 1; i <= 12; ++i)
            addresses << QStringLiteral("10.0.0.%1").arg(i);
        return addresses;
    });
    sheet.setWindowModality(Qt::WindowModal);
    QScrollBar *bar = sheet.column()->verticalScrollBar();

    sheet.show();
    // With no overflow the maximum is zero and both value checks would pass trivially, so the test
    // stops here.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // Left scrolled to the bottom, then shown again.
    bar->setValue(bar->maximum());
    sheet.hide();
    sheet.show();
    EXPECT_EQ(bar->value(), 0);
}

} // namespace

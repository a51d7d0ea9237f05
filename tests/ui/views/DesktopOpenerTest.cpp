#include "common/StartupEnvironment.h"
#include "ui/DesktopOpener.h"

#include "TempHome.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// A viewer or browser opened from the program is started like any other child: with the
// environment the program was started with, not what the program set for its own web engine,
// however the program asks (Qt's own openUrl included).
TEST(DesktopOpener, TheHandlerGetsTheStartedEnvironmentAndTheItemExactly)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString out = bin.path() + QStringLiteral("/seen");
    QFile script(bin.path() + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nenv > '%1.env'\nprintf '%s' \"$1\" > '%1.arg'\nmv '%1.arg' '%1.done'\n").arg(out).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    StartupEnvironment::capture();
    // What the program sets for itself after the capture.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    DesktopOpener::install();

    const struct {
        QUrl url;
        QString argument;
    } cases[] = {
        {QUrl(QStringLiteral("https://example.com/a b?q=ñ")), QStringLiteral("https://example.com/a%20b?q=%C3%B1")},
        {QUrl::fromLocalFile(QStringLiteral("/srv/my logs/last-launch.log")), QStringLiteral("/srv/my logs/last-launch.log")},
        {QUrl(QStringLiteral("file:///srv/lat%E9n.txt")), QStringLiteral("file:///srv/lat%E9n.txt")},
    };
    for (const auto &c : cases) {
        QFile::remove(out + QStringLiteral(".done"));
        // As the program's own views open things: through Qt, which hands it to the opener.
        ASSERT_TRUE(QDesktopServices::openUrl(c.url));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(out + QStringLiteral(".done")); }));
        QFile argument(out + QStringLiteral(".done"));
        ASSERT_TRUE(argument.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(argument.readAll()), c.argument);
        QFile environment(out + QStringLiteral(".env"));
        ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
        EXPECT_FALSE(environment.readAll().contains("QTWEBENGINE_")) << c.argument.toStdString();
    }

    StartupEnvironment::forget();
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("PATH", oldPath);
}

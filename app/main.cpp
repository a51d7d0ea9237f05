#include "app/AppInfo.h"
#include "app/views/MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::productName);
    QApplication::setApplicationVersion(AppInfo::version());

    MainWindow window;
    window.show();
    return app.exec();
}

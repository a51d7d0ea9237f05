#include "app/views/MainWindow.h"

#include "app/AppInfo.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(AppInfo::productName);
    setMinimumSize(720, 600);
}

// The yardstick of the start-up benchmark: the barest Qt Widgets program with a window, a main
// window holding one label, built with the same compiler, flags and Qt as the program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setCentralWidget(new QLabel(QStringLiteral("Bare Qt window")));
    window.resize(1100, 760);
    window.show();
    return app.exec();
}

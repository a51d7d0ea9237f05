#pragma once

#include <QMainWindow>

// The main window: title "Corvenmoor", object name "main", at least 720 × 600.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

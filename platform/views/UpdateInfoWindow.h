#pragma once

#include <QDialog>

class QLabel;

// What a check for updates shows: the installed version and how this copy is updated. No
// package of the program exists: a copy is built from its source folder, and updated there.
class UpdateInfoWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateInfoWindow(const QString &version, QWidget *parent = nullptr);
    QLabel *versionLabel() const { return m_version; }
    QLabel *noteLabel() const { return m_note; }
    // The update steps, one command a line, selectable so that they can be copied.
    QLabel *commandsLabel() const { return m_commands; }

private:
    QLabel *m_version = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_commands = nullptr;
};

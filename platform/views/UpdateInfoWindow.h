#pragma once

#include <QDialog>

class QLabel;

// What a check for updates shows: the installed version and where updates come from.
class UpdateInfoWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateInfoWindow(const QString &version, QWidget *parent = nullptr);
    QLabel *versionLabel() const { return m_version; }
    QLabel *noteLabel() const { return m_note; }

private:
    QLabel *m_version = nullptr;
    QLabel *m_note = nullptr;
};

#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
struct ShellServices;

// The settings (a sheet over a window, or one window of their own) and the update window, each
// brought forward when asked for again while it is open.
class SettingsWindows : public QObject {
    Q_OBJECT
public:
    // `applyDockPolicy` is what the settings' "hide Dock icon" switch does once the value is stored.
    SettingsWindows(const ShellServices &services, std::function<void(bool)> applyDockPolicy,
                    QObject *parent = nullptr);
    ~SettingsWindows() override;

    void showSettings(QWidget *over);
    void showUpdateWindow();

private:
    const ShellServices &m_services;
    std::function<void(bool)> m_applyDockPolicy;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_updateWindow;
};

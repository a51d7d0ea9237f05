#include "app/views/SettingsWindows.h"

#include "app/views/ServerSettingsView.h"
#include "app/views/ShellServices.h"
#include "app/views/ShellWindows.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/views/UpdateInfoWindow.h"

SettingsWindows::SettingsWindows(const ShellServices &services, std::function<void(bool)> applyDockPolicy,
                                 QObject *parent)
    : QObject(parent), m_services(services), m_applyDockPolicy(std::move(applyDockPolicy))
{
    if (m_services.updater)
        connect(m_services.updater, &Updater::checkRequested, this, &SettingsWindows::showUpdateWindow);
}

SettingsWindows::~SettingsWindows()
{
    delete m_updateWindow.data();
}

void SettingsWindows::showUpdateWindow()
{
    // One at a time: asking again brings the open one forward.
    if (!m_updateWindow) {
        m_updateWindow = new UpdateInfoWindow(m_services.updater->installedVersion());
        m_updateWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    ShellWindows::bringForward(m_updateWindow);
}

void SettingsWindows::showSettings(QWidget *over)
{
    if (!m_services.app || !m_services.app->server())
        return;
    if (!over && m_settingsWindow) {
        ShellWindows::bringForward(m_settingsWindow);
        return;
    }
    auto *dialog = new ServerSettingsView(m_services.app, *m_services.app->server(), over, m_services.defaults);
    // The dialog may outlive these windows' owner (a sheet is not tracked here).
    dialog->setDockPolicyHandler([self = QPointer<SettingsWindows>(this)](bool hide) {
        if (self && self->m_applyDockPolicy)
            self->m_applyDockPolicy(hide);
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Over a window it is a sheet: modal for that window only.
    dialog->setWindowModality(over ? Qt::WindowModal : Qt::NonModal);
    if (!over)
        m_settingsWindow = dialog; // one settings window at a time
    ShellWindows::bringForward(dialog);
}

/*
 * Registers a factory that builds a fresh terminal tab view per call, each sharing the
 * process-wide defaults and terminal session.
 */
#include "terminal/views/TerminalRegistration.h"

#include "ui/TabContent.h"
#include "platform/UserDefaults.h"
#include "terminal/views/TerminalSession.h"
#include "terminal/views/TerminalTabView.h"

void registerTerminalViews(TabContent::Registry &tabs)
{
    tabs.setMain(MainTab::terminal, [](const TabContent::Context &context) -> QWidget * {
        return new TerminalTabView(context.app, UserDefaults::shared(), TerminalSession::shared());
    });
}

/*
 * Shows the session's single terminal view in a margin-free layout, taking it from its previous
 * parent when constructed and on every show. When destroyed, the host hides and unparents the view
 * so that it is not deleted along with the host's children.
 */
#include "terminal/views/PTYTerminalHost.h"

#include "terminal/views/CustomTerminalView.h"
#include "terminal/views/TerminalSession.h"

#include <QLayout>
#include <QVBoxLayout>

PTYTerminalHost::PTYTerminalHost(TerminalSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    adoptView();
}

PTYTerminalHost::~PTYTerminalHost()
{
    CustomTerminalView *view = m_session.view();
    if (view && view->parentWidget() == this) {
        view->hide();
        // Without this, QWidget's destructor would delete the shared view as a child of this host.
        view->setParent(nullptr);
    }
}

void PTYTerminalHost::adoptView()
{
    CustomTerminalView *view = m_session.view();
    if (!view || view->parentWidget() == this)
        return;
    if (QWidget *previous = view->parentWidget(); previous && previous->layout())
        previous->layout()->removeWidget(view);
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
}

void PTYTerminalHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    adoptView();
}

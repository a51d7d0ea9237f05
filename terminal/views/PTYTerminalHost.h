#pragma once

#include <QWidget>

class TerminalSession;

// Where a terminal tab shows the shared terminal: the session's view is moved in here when
// the host comes on screen, so the shell, its screen and its history survive a change of
// window. A host going away gives the view back instead of deleting it.
class PTYTerminalHost : public QWidget {
    Q_OBJECT
public:
    explicit PTYTerminalHost(TerminalSession &session, QWidget *parent = nullptr);
    ~PTYTerminalHost() override;

    // Takes the view unless it is already here.
    void adoptView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TerminalSession &m_session;
};

#pragma once

#include "platform/views/TerminalView.h"

// The terminal of the terminal tab: the emulator with its own context menu and a clear
// action that leaves the clearing to the shell.
class CustomTerminalView : public TerminalView {
    Q_OBJECT
public:
    explicit CustomTerminalView(QWidget *parent = nullptr);

public Q_SLOTS:
    // Types Ctrl+L (form feed, 0x0C); the shell decides what clearing means.
    void clearScreen();

protected:
    QMenu *createContextMenu() override;
    void keyPressEvent(QKeyEvent *event) override;
};

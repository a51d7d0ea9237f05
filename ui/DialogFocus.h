#pragma once

class QDialog;
class QWidget;

// Where the keyboard goes when a modal dialog has closed. A dialog that closes while a popup of
// its own is still up (Return taken from a field's completion list, say) leaves its parent window
// inactive with no widget focused: nothing tells assistive technology where the keyboard is,
// while keys still reach the widget the window last had focused. The dialog's opener calls this
// once the dialog has closed, however it closed.
namespace DialogFocus {

// Makes `target`'s window the active one and gives `target` the focus, now and once more after
// the closing dialog's last events. Nothing happens for a target that is gone or not shown.
void giveBack(QWidget *target);

// Once `dialog` closes, none of its completion lists comes up again. Such a list is filled from a
// folder read in the background; a read that ends in the dialog's last events would bring the
// list up over the closed dialog, a popup that takes the keyboard (and the window system's focus)
// with it, and leaves nothing focused when it goes with the dialog. Call before the dialog runs.
void closeQuietly(QDialog *dialog);

} // namespace DialogFocus

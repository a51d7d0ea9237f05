#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

// What a key press means to the terminal. Copy, paste, select-all and find take Ctrl+Shift so
// that Ctrl+C, Ctrl+V, Ctrl+A and Ctrl+F reach the program in the terminal.
namespace TerminalInput {

enum class Action {
    None,      // not for the terminal (a bare modifier, an unknown key)
    Key,       // a special key: `key` (a VTermKey) with `modifiers` (VTermModifier bits)
    Text,      // `text` with `modifiers` (Alt, Ctrl) applied to each character
    Bytes,     // `bytes` exactly, for keys whose xterm bytes the emulation does not make
    Keypad,    // a keypad key whose bytes depend on the keypad mode: `key` is its final byte in
               // the application keypad, `text` what it types otherwise, with `modifiers`
    Copy,
    Paste,
    SelectAll,
    Find,
    ScrollPageUp,
    ScrollPageDown,
};

struct Mapped {
    Action action = Action::None;
    int key = 0;
    QString text;
    int modifiers = 0;
    QByteArray bytes;

    bool operator==(const Mapped &other) const = default;
};

// `numLock`: NumLock is on; the keypad then types its characters whatever mode it is in.
Mapped map(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool numLock = false);

// Whether NumLock was on for a key with these native modifiers (X11's Mod2, which xkb keeps
// on Wayland).
bool numLockOn(quint32 nativeModifiers);

// Whether the terminal keeps a key even when a shortcut of the window claims it: every key a
// program can receive (Ctrl+Q, Ctrl+C and Alt alone included) and the view's own keys. The window keeps
// Ctrl+Shift with a letter other than the view's own; Ctrl+PageUp and Ctrl+PageDown switch the
// window's tabs and F6 and Shift+F6 move between panes: map() gives those no meaning at all.
bool keepsOverShortcuts(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);

// Shift, Alt and Ctrl as VTermModifier bits, for keys and mouse reports alike.
int vtermModifiers(Qt::KeyboardModifiers modifiers);

} // namespace TerminalInput

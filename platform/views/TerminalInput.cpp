#include "platform/views/TerminalInput.h"

#include <vterm_keycodes.h>

#include <iterator>

namespace TerminalInput {

namespace {
Mapped only(Action action)
{
    Mapped mapped;
    mapped.action = action;
    return mapped;
}

int specialKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return VTERM_KEY_FUNCTION(qtKey - Qt::Key_F1 + 1);
    return VTERM_KEY_NONE;
}

// The control character a Ctrl combination types, as xterm sends it, or -1: the X11 rule for
// Ctrl (letters and @[\\]^_`{|}~ keep their low five bits, Space and 2 make NUL, 3 to 7 the
// codes from ESC on, 8 and ? DEL, / the unit separator). Letters are sent here too: the emulation
// would encode Ctrl+I, Ctrl+J and Ctrl+M as extended sequences that no shell reads.
int controlCode(int qtKey)
{
    if ((qtKey >= Qt::Key_At && qtKey <= Qt::Key_QuoteLeft) ||
        (qtKey >= Qt::Key_BraceLeft && qtKey <= Qt::Key_AsciiTilde))
        return qtKey & 0x1f;
    switch (qtKey) {
    case Qt::Key_Space:
    case Qt::Key_2:
        return 0x00;
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
    case Qt::Key_7:
        return 0x1b + (qtKey - Qt::Key_3);
    case Qt::Key_8:
    case Qt::Key_Question:
        return 0x7f;
    case Qt::Key_Slash:
        return 0x1f;
    default:
        return -1;
    }
}

// The number in xterm's CSI n ~ for F13 to F20, which the emulation has no bytes for; 0 for
// any other key.
int highFunctionKeyNumber(int qtKey)
{
    static constexpr int numbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
    const int index = qtKey - Qt::Key_F13;
    return index >= 0 && index < int(std::size(numbers)) ? numbers[index] : 0;
}

bool isLetter(int qtKey)
{
    return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
}

Mapped bytes(QByteArray bytes, bool alt)
{
    Mapped mapped;
    mapped.action = Action::Bytes;
    mapped.bytes = alt ? QByteArray("\x1b") + bytes : std::move(bytes);
    return mapped;
}
} // namespace

int vtermModifiers(Qt::KeyboardModifiers modifiers)
{
    int out = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        out |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        out |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        out |= VTERM_MOD_CTRL;
    return out;
}

bool numLockOn(quint32 nativeModifiers)
{
    return nativeModifiers & 0x10;
}

namespace {
// The final byte of a keypad key in the application keypad (SS3 and this byte), or 0.
char applicationKeypadFinal(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Enter:
        return 'M';
    case Qt::Key_Asterisk:
        return 'j';
    case Qt::Key_Plus:
        return 'k';
    case Qt::Key_Minus:
        return 'm';
    case Qt::Key_Slash:
        return 'o';
    case Qt::Key_Clear:
        return 'E'; // keypad 5 without NumLock, "Begin": a cursor key in every mode
    default:
        return 0;
    }
}
} // namespace

Mapped map(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool numLock)
{
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (ctrlShift) {
        switch (qtKey) {
        case Qt::Key_C:
            return only(Action::Copy);
        case Qt::Key_V:
            return only(Action::Paste);
        case Qt::Key_A:
            return only(Action::SelectAll);
        case Qt::Key_F:
            return only(Action::Find);
        default:
            break;
        }
    }
    if (mods == Qt::ShiftModifier) {
        if (qtKey == Qt::Key_PageUp)
            return only(Action::ScrollPageUp);
        if (qtKey == Qt::Key_PageDown)
            return only(Action::ScrollPageDown);
        if (qtKey == Qt::Key_Insert)
            return only(Action::Paste);
    }

    // Tab switching of the window, never the program's.
    if ((qtKey == Qt::Key_PageUp || qtKey == Qt::Key_PageDown) && mods == Qt::ControlModifier)
        return {};
    // F6 and Shift+F6 move between the terminal and the controls around it (Tab is the shell's).
    if (qtKey == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier))
        return {};

    if (modifiers & Qt::KeypadModifier) {
        // As xterm: with NumLock on the keypad types, else Enter and the operators follow the
        // keypad mode. Its other keys are the cursor and editing keys (mapped below).
        const char final = applicationKeypadFinal(qtKey);
        if (final == 'E' || (final && !numLock)) {
            Mapped mapped;
            mapped.action = Action::Keypad;
            mapped.key = final;
            mapped.text = qtKey == Qt::Key_Enter ? QStringLiteral("\r") : text;
            mapped.modifiers = vtermModifiers(mods);
            return mapped;
        }
    }

    // Ctrl+Backspace erases a word as readline knows it: a bare ^H (the emulation would send an
    // extended sequence no shell reads).
    if (qtKey == Qt::Key_Backspace && (mods & Qt::ControlModifier))
        return bytes(QByteArray(1, '\x08'), mods & Qt::AltModifier);

    if (const int number = highFunctionKeyNumber(qtKey)) {
        // Modifiers as on the other function keys: 1 + Shift 1, Alt 2, Ctrl 4.
        QByteArray sequence = "\x1b[" + QByteArray::number(number);
        if (const int vmods = vtermModifiers(mods))
            sequence += ';' + QByteArray::number(1 + vmods);
        return bytes(sequence + '~', false);
    }

    if (const int key = specialKey(qtKey); key != VTERM_KEY_NONE) {
        int vmods = vtermModifiers(mods);
        if (qtKey == Qt::Key_Backtab)
            vmods |= VTERM_MOD_SHIFT;
        // As xterm sends them: Return stays CR and Escape ESC with Shift or Ctrl, Backspace
        // DEL with Shift, Tab a TAB with Ctrl and Shift+Tab's back-tab with Ctrl too. The
        // emulation would encode these as extended sequences that shells print as text.
        if (key == VTERM_KEY_ENTER || key == VTERM_KEY_ESCAPE)
            vmods &= ~(VTERM_MOD_SHIFT | VTERM_MOD_CTRL);
        else if (key == VTERM_KEY_BACKSPACE)
            vmods &= ~VTERM_MOD_SHIFT;
        else if (key == VTERM_KEY_TAB)
            vmods &= ~VTERM_MOD_CTRL;
        return {Action::Key, key, {}, vmods, {}};
    }

    if (mods & Qt::ControlModifier) {
        // X has no control character for "-": xterm types the minus itself.
        if (qtKey == Qt::Key_Minus)
            return bytes("-", mods & Qt::AltModifier);
        if (const int code = controlCode(qtKey); code >= 0)
            return bytes(QByteArray(1, char(code)), mods & Qt::AltModifier);
    }

    // The Linefeed key (X's keysym, as typing tools and on-screen keyboards send a new line):
    // Qt names no key for it and gives its character as the key and the text. It types LF.
    if (qtKey == '\n' || text == QLatin1String("\n"))
        return bytes(QByteArray(1, '\n'), mods & Qt::AltModifier);

    // Printable text: Shift is already part of it; Alt sends it behind an escape.
    if (!text.isEmpty() && text.at(0).isPrint())
        return {Action::Text, 0, text, vtermModifiers(mods & Qt::AltModifier), {}};
    return {};
}

bool keepsOverShortcuts(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Alt alone types nothing, but it is the program's: held, it makes the next key Meta. A menu
    // bar takes a tap of Alt that nothing claimed as its cue to take the keyboard, and the keys
    // typed next would open and pick its items.
    if (qtKey == Qt::Key_Alt)
        return true;
    const Mapped mapped = map(qtKey, modifiers, text);
    switch (mapped.action) {
    case Action::None:
        return false;
    case Action::Key:
    case Action::Bytes:
    case Action::Text:
    case Action::Keypad:
        break;
    default:
        return true; // the view's own keys
    }
    // Ctrl+Shift with a letter is the window's (the view's own are taken above): no program
    // tells it from Ctrl with the letter. Every other key reaches the program, Ctrl+Q included.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return !(isLetter(qtKey) && (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier));
}

} // namespace TerminalInput

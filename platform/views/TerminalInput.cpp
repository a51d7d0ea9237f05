#include "platform/views/TerminalInput.h"

#include <vterm_keycodes.h>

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

// The control character a Ctrl combination types, as xterm sends it, or -1. Letters go through
// the emulation (which knows their modified forms); these keys are the classic C0 codes.
int controlCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Space:
    case Qt::Key_At:
        return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return 0x1b;
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return 0x1c;
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return 0x1d;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return 0x1f;
    default:
        return -1;
    }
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

Mapped map(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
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

    // Ctrl+Backspace erases a word as readline knows it: a bare ^H (the emulation would send an
    // extended sequence no shell reads).
    if (qtKey == Qt::Key_Backspace && (mods & Qt::ControlModifier))
        return bytes(QByteArray(1, '\x08'), mods & Qt::AltModifier);

    if (const int key = specialKey(qtKey); key != VTERM_KEY_NONE) {
        int vmods = vtermModifiers(mods);
        if (qtKey == Qt::Key_Backtab)
            vmods |= VTERM_MOD_SHIFT;
        return {Action::Key, key, {}, vmods, {}};
    }

    if (mods & Qt::ControlModifier) {
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return {Action::Text, 0, QString(QChar(u'a' + (qtKey - Qt::Key_A))),
                    vtermModifiers(mods & ~Qt::ShiftModifier), {}};
        if (const int code = controlCode(qtKey); code >= 0)
            return bytes(QByteArray(1, char(code)), mods & Qt::AltModifier);
    }

    // Printable text: Shift is already part of it; Alt sends it behind an escape.
    if (!text.isEmpty() && text.at(0).isPrint())
        return {Action::Text, 0, text, vtermModifiers(mods & Qt::AltModifier), {}};
    return {};
}

bool keepsOverShortcuts(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const Mapped mapped = map(qtKey, modifiers, text);
    switch (mapped.action) {
    case Action::None:
        return false;
    case Action::Key:
    case Action::Bytes:
        return true;
    case Action::Text:
        break;
    default:
        return true; // the view's own keys
    }
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (!(mods & Qt::ControlModifier))
        return true; // typing
    if (mods & Qt::ShiftModifier)
        return false;
    return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z && qtKey != Qt::Key_Q;
}

} // namespace TerminalInput

#pragma once

#include <QByteArray>
#include <QtGlobal>

// True once no process with this pid exists any more (a zombie still counts as existing);
// false when one is still there after `timeoutMs`. Runs the event loop while it waits.
bool processGone(qint64 pid, int timeoutMs = 15000);

// How many running processes have `text` in their command line (whose words are separated by NUL
// bytes; a zombie has none).
int processesMentioning(const QByteArray &text);

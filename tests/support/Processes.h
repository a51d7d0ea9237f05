#pragma once

#include <QtGlobal>

// True once no process with this pid exists any more (a zombie still counts as existing);
// false when one is still there after `timeoutMs`. Runs the event loop while it waits.
bool processGone(qint64 pid, int timeoutMs = 15000);

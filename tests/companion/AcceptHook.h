#pragma once

// Every accept4 of the test program passes through the C library by way of this hook, so a test
// can see the server's listener meet EMFILE, or hold the server inside its next accept while it
// arranges what the server finds once the accept returns.
namespace AcceptHook {

// How often accept4 failed for want of a descriptor, as the server's listener saw it.
int acceptsOutOfDescriptors();

// From now on the next accept4 waits before it takes a connection, until openGate().
void closeGate();
// Whether an accept4 is waiting at the closed gate, within a hang guard of 20 s.
bool waitForAcceptAtGate();
void openGate();

} // namespace AcceptHook

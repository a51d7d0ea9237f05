#pragma once

// How the desktop knows the program: the icon its windows carry and the name of its desktop
// entry, through which taskbars, window switchers and Wayland compositors match its windows to
// the launcher's entry. Needs the application object; call it before the first window exists.
namespace AppIdentity {

void apply();

} // namespace AppIdentity

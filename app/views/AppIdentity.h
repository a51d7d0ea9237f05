#pragma once

// How the desktop knows the program: the icon its windows carry and the name of its desktop
// entry, through which taskbars, window switchers and Wayland compositors match its windows to
// the launcher's entry. Needs the application object.
namespace AppIdentity {

// Both of the below.
void apply();
// The desktop entry's name: before the first window exists.
void applyDesktopName();
// The windows' icon. Reading its every size takes a while, so a launch sets it once its first
// window is up; the windows then take it on.
void applyWindowIcon();

} // namespace AppIdentity

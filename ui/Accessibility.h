#pragma once

#include <QAccessible>

#include <functional>

class QWidget;

// Hand-drawn controls are plain widgets to Qt, so assistive technology would meet them as
// nameless containers. This gives such a widget the role of what it is; its name is the
// widget's accessible name.
namespace Accessibility {

// `selected`, when given, tells whether the widget is the selected one of its kind (a tab).
// Call it before the widget is first shown.
void setRole(QWidget *widget, QAccessible::Role role, std::function<bool()> selected = {});

} // namespace Accessibility

#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// Hand-drawn controls are plain widgets to Qt, so assistive technology would meet them as
// nameless containers. These give such a widget the role of what it is and a name; a widget's
// name is its accessible name.
namespace Accessibility {

// Call it before the widget is first shown.
void setRole(QWidget *widget, QAccessible::Role role);
// For one of several to choose from (a tab): whether it is the chosen one.
void setSelected(QWidget *widget, bool selected);
// The help text of a control that shows a symbol rather than words: its tooltip and its name.
void setHelp(QWidget *widget, const QString &help);

} // namespace Accessibility

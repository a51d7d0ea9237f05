#include "ui/DialogFocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace DialogFocus {

namespace {
void focusNow(QWidget *target)
{
    if (!target || !target->isVisible())
        return;
    QWidget *window = target->window();
    if (QApplication::activeWindow() != window)
        window->activateWindow();
    if (QApplication::focusWidget() != target)
        target->setFocus(Qt::OtherFocusReason);
}
} // namespace

void giveBack(QWidget *target)
{
    focusNow(target);
    // The dialog's popup closes after the dialog, in events still queued: it may take the
    // activation with it.
    QTimer::singleShot(0, target, [target = QPointer<QWidget>(target)] { focusNow(target); });
}

void closeQuietly(QDialog *dialog)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter *completer : dialog->findChildren<QCompleter *>()) {
            completer->popup()->hide();
            completer->setWidget(nullptr); // a completer without a widget completes nothing
        }
    });
}

} // namespace DialogFocus

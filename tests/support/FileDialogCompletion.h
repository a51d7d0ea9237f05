#pragma once

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

// Types `typed` into a file dialog's name field until its completion list is up, then takes a
// completion with Down and Return in that list, as a user does; a dialog still open after that
// gets Return in the field. The list's names come from a model that reads the folder in the
// background, so the text is typed again until the list shows.
inline void acceptFromTheCompletionList(QFileDialog *dialog, const QString &typed)
{
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QCompleter *completer = field ? field->completer() : nullptr;
    bool shown = false;
    for (int attempt = 0; completer && attempt < 20 && !shown; ++attempt) {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, typed);
        shown = QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 250);
    }
    if (!shown) {
        ADD_FAILURE() << "no completion list";
        dialog->reject();
        return;
    }
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    if (dialog->isVisible())
        QTest::keyClick(field, Qt::Key_Return);
}

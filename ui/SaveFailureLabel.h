#pragma once

#include <QPointer>
#include <QWidget>

class ElidedLabel;
class QToolButton;

// The line a view shows while a document it changes cannot be written: the store's
// "saveFailure" text ("No se pudo guardar <file name>: <reason>") in the destructive colour,
// hidden while that text is empty; while nothing fails, the store's "documentNotice" (a copy a
// save kept of another program's version), when it has one, with a control that closes it (the
// failure itself stays until a save succeeds). One line that gives up what does not fit (the
// whole text is its tooltip and what assistive technology reads). Follows any object with such
// a property and its notify signal, so every store's views share it.
class SaveFailureLabel : public QWidget {
    Q_OBJECT
public:
    explicit SaveFailureLabel(QObject *store, QWidget *parent = nullptr);

    // The text itself (object name "saveFailure").
    ElidedLabel *label() const { return m_label; }
    // Closes the notice; shown only with one ("Cerrar aviso").
    QToolButton *closeButton() const { return m_close; }

private Q_SLOTS:
    void follow();

private:
    void dismiss();

    QPointer<QObject> m_store;
    ElidedLabel *m_label = nullptr;
    QToolButton *m_close = nullptr;
    QString m_dismissed; // the notice closed here, not shown again

};

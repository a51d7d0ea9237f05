#pragma once

#include <QLabel>
#include <QPointer>

// The line a view shows while a document it changes cannot be written: the store's
// "saveFailure" text ("No se pudo guardar <file name>: <reason>") in the destructive colour,
// hidden while that text is empty. Follows any object with such a property and its notify
// signal, so every store's views share it.
class SaveFailureLabel : public QLabel {
    Q_OBJECT
public:
    explicit SaveFailureLabel(QObject *store, QWidget *parent = nullptr);

private Q_SLOTS:
    void follow();

private:
    QPointer<QObject> m_store;
};

#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The small form that adds a status page: name, address and the Flutter flag. It stores
// nothing and never closes itself: "Agregar" (or Return) hands the values to onSave,
// "Cancelar" calls onCancel, and the creator closes it. Every opening starts blank.
class AddStatusPagePopover : public QWidget {
    Q_OBJECT
public:
    using SaveAction = std::function<void(const QString &name, const QString &url, bool isFlutter)>;
    using CancelAction = std::function<void()>;

    AddStatusPagePopover(SaveAction onSave, CancelAction onCancel, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *urlField() const { return m_url; }
    QCheckBox *flutterBox() const { return m_flutter; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Hands on the name as typed, the address trimmed of white space and line breaks, and the
    // flag; an address that is blank after trimming is not handed on.
    void submit();

    // The thin line around the form.
    QColor frameColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateAddEnabled();

    SaveAction m_onSave;
    CancelAction m_onCancel;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_url = nullptr;
    QCheckBox *m_flutter = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_cancel = nullptr;
};

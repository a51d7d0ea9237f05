#pragma once

#include "database/DBInstance.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// The small form that creates or edits one connection profile. It neither saves nor closes
// anything: it hands the finished profile to `onSave`, or calls `onCancel`.
class InlineInstanceForm : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList sslModes = {QStringLiteral("prefer"), QStringLiteral("require"),
                                                QStringLiteral("disable")};

    InlineInstanceForm(std::optional<DBInstance> initial, std::function<void(const DBInstance &)> onSave,
                       std::function<void()> onCancel, QWidget *parent = nullptr);

    // An optional sign and decimal digits, nothing else; nullopt otherwise (also on overflow).
    static std::optional<qint64> readPort(const QString &text);

    const std::optional<DBInstance> &initial() const { return m_initial; }
    DBInstance::Engine engine() const { return m_engine; }
    void setEngine(DBInstance::Engine engine);
    QString sslMode() const { return m_sslMode; }
    void setSslMode(const QString &mode);
    // The profile a save would hand over now.
    DBInstance builtInstance() const;
    // Presses the save button (does nothing while it is disabled).
    void save();

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *databaseField() const { return m_database; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *sslRow(int index) const { return m_sslRows.value(index); }
    QAbstractButton *engineButton(int index) const { return m_engineButtons.value(index); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void populateFromInitial();
    void applyEngineDefaultPort();
    void engineChanged();
    void updateSaveEnabled();
    void refreshSslRows();

    std::optional<DBInstance> m_initial;
    std::function<void(const DBInstance &)> m_onSave;
    std::function<void()> m_onCancel;
    DBInstance::Engine m_engine = DBInstance::Engine::postgres;
    QString m_sslMode = QStringLiteral("prefer");

    QLabel *m_title;
    QList<QAbstractButton *> m_engineButtons;
    QLineEdit *m_name;
    QLineEdit *m_host;
    QLabel *m_hostHelp;
    QLineEdit *m_port;
    QLabel *m_portHelp;
    QLineEdit *m_database;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QList<QWidget *> m_sslRows;
    QButtonGroup *m_sslGroup;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

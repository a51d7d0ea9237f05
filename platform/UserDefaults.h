#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

// The user defaults ("Corvenmoor.*" keys) over an INI file,
// ~/.config/Corvenmoor/Corvenmoor.conf. Views in both windows observe the same keys, so
// every write through this object emits changed(key).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);

    // The process-wide instance on the default file, created on first use (main thread).
    static UserDefaults &shared();
    static QString defaultFilePath();
    // Replaces the shared instance with one on the given file (tests); an empty path
    // drops it so the next shared() uses the default file again.
    static void resetSharedForTesting(const QString &filePath = {});

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    QString stringValue(const QString &key, const QString &defaultValue = {}) const;
    bool boolValue(const QString &key, bool defaultValue = false) const;
    double doubleValue(const QString &key, double defaultValue = 0) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void sync();

    QString filePath() const { return m_settings.fileName(); }

Q_SIGNALS:
    void changed(const QString &key);

private:
    mutable QSettings m_settings;
};

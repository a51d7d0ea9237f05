/*
 * Wraps one INI-format QSettings file behind typed getters that fall back to the caller's default
 * when a key is absent or its text cannot be parsed, and setters that sync to disk and then emit
 * changed(key). A shared instance is made lazily in a function-local unique_ptr, which tests can
 * replace or drop.
 */
#include "platform/UserDefaults.h"

#include <QStandardPaths>

namespace {
std::unique_ptr<UserDefaults> &sharedInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(filePath, QSettings::IniFormat)
{
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvenmoor/Corvenmoor.conf");
}

UserDefaults &UserDefaults::shared()
{
    auto &instance = sharedInstance();
    // Made on the first call, and again on the default file after resetSharedForTesting was given
    // an empty path.
    if (!instance)
        instance = std::make_unique<UserDefaults>(defaultFilePath());
    return *instance;
}

void UserDefaults::resetSharedForTesting(const QString &filePath)
{
    auto &instance = sharedInstance();
    // The old instance is destroyed before any replacement is made, so the two never exist
    // together.
    instance.reset();
    if (!filePath.isEmpty())
        instance = std::make_unique<UserDefaults>(filePath);
}

bool UserDefaults::contains(const QString &key) const { return m_settings.contains(key); }

QVariant UserDefaults::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings.value(key, defaultValue);
}

QString UserDefaults::stringValue(const QString &key, const QString &defaultValue) const
{
    const QVariant v = m_settings.value(key);
    return v.isValid() ? v.toString() : defaultValue;
}

bool UserDefaults::boolValue(const QString &key, bool defaultValue) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return defaultValue;
    // INI stores everything as text; "true"/"false" and numbers both convert.
    const QString text = v.toString().trimmed().toLower();
    // For example "Yes " trims and lowers to "yes" and gives true, "0.0" reaches the number check
    // and gives false, and "maybe" gives the default.
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number != 0 : defaultValue;
}

double UserDefaults::doubleValue(const QString &key, double defaultValue) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    // Read through the text form, so a value stored as a string or as a number parses the same
    // way; "abc" gives the default.
    const double number = v.toString().toDouble(&ok);
    return ok ? number : defaultValue;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    // Synced before the signal, so observers that react to changed already find the new value in
    // the file.
    m_settings.sync();
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings.remove(key);
    m_settings.sync();
    Q_EMIT changed(key);
}

void UserDefaults::sync() { m_settings.sync(); }

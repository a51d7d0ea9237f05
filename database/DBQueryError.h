#pragma once

#include <QString>

#include <utility>
#include <variant>

// The one error type of the database workbench; description() is the text the user reads.
class DBQueryError {
public:
    enum class Kind { toolNotInstalled, connectionFailed, queryFailed, timeout };

    static DBQueryError toolNotInstalled(QString tool, QString hint);
    static DBQueryError connectionFailed(QString message);
    static DBQueryError queryFailed(QString message);
    static DBQueryError timeout();

    Kind kind() const { return m_kind; }
    // The tool for ToolNotInstalled, the message for ConnectionFailed / QueryFailed.
    const QString &payload() const { return m_payload; }
    const QString &hint() const { return m_hint; }
    QString description() const;

    bool operator==(const DBQueryError &) const = default;

private:
    DBQueryError(Kind kind, QString payload, QString hint = {})
        : m_kind(kind), m_payload(std::move(payload)), m_hint(std::move(hint)) {}

    Kind m_kind;
    QString m_payload;
    QString m_hint;
};

// A failure that is not one of ours (e.g. a TLS set-up error of the platform); shown as is.
struct PlatformError {
    QString text;
    bool operator==(const PlatformError &) const = default;
};

struct DBFailure {
    std::variant<DBQueryError, PlatformError> error;

    DBFailure(DBQueryError e) : error(std::move(e)) {}
    DBFailure(PlatformError e) : error(std::move(e)) {}

    QString description() const;
    const DBQueryError *queryError() const { return std::get_if<DBQueryError>(&error); }
    bool operator==(const DBFailure &) const = default;
};

// A value or the failure that prevented it; what every asynchronous database request yields.
template <typename T>
class DBExpected {
public:
    DBExpected() : m_state(DBFailure(DBQueryError::queryFailed(QString()))) {}
    DBExpected(T value) : m_state(std::move(value)) {}
    DBExpected(DBFailure failure) : m_state(std::move(failure)) {}
    DBExpected(DBQueryError error) : m_state(DBFailure(std::move(error))) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    const DBFailure &failure() const { return std::get<DBFailure>(m_state); }

private:
    std::variant<T, DBFailure> m_state;
};

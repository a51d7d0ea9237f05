#pragma once

#include <QString>

#include <variant>

// What a successful git run wrote, decoded as UTF-8 (invalid bytes become U+FFFD) and untrimmed.
// (stdout and stderr are macros of <cstdio>, hence the longer member names.)
struct GitResult {
    QString standardOutput;
    QString standardError;

    friend bool operator==(const GitResult &, const GitResult &) = default;
};

// Why a git run failed.
class GitError {
public:
    enum class Kind { nonZeroExit, launchFailed, timeout };

    GitError() = default; // a timeout
    static GitError nonZeroExit(int code, const QString &standardError, const QString &standardOutput);
    static GitError launchFailed(const QString &message);
    static GitError timeout();

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }               // nonZeroExit: exit status or signal number
    const QString &standardError() const { return m_standardError; }   // nonZeroExit
    const QString &standardOutput() const { return m_standardOutput; } // nonZeroExit
    const QString &message() const { return m_message; }              // launchFailed

    // nonZeroExit: stderr exactly as captured when not empty, else stdout (even when empty);
    // launchFailed: its message; timeout: "Git operation timed out".
    QString errorDescription() const;

    friend bool operator==(const GitError &, const GitError &) = default;

private:
    Kind m_kind = Kind::timeout;
    int m_code = 0;
    QString m_standardError;
    QString m_standardOutput;
    QString m_message;
};

// The outcome of one git run: a GitResult or a GitError.
class GitOutcome {
public:
    GitOutcome() = default; // a timeout; QFuture needs a default
    GitOutcome(GitResult result) : m_value(std::move(result)) {}
    GitOutcome(GitError error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<GitResult>(m_value); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const GitResult &result() const { return std::get<GitResult>(m_value); }
    // Only when !ok().
    const GitError &error() const { return std::get<GitError>(m_value); }
    // Empty when ok(), else the error's description.
    QString errorText() const { return ok() ? QString() : error().errorDescription(); }

    const std::variant<GitResult, GitError> &value() const { return m_value; }

    friend bool operator==(const GitOutcome &, const GitOutcome &) = default;

private:
    std::variant<GitResult, GitError> m_value{GitError::timeout()};
};

/*
 * Builds the three kinds of GitError through named constructors and turns each into the text shown
 * to the user; a default-constructed error is already a timeout, so timeout() needs no fields.
 */
#include "git/GitError.h"

GitError GitError::nonZeroExit(int code, const QString &standardError, const QString &standardOutput)
{
    GitError error;
    error.m_kind = Kind::nonZeroExit;
    error.m_code = code;
    error.m_standardError = standardError;
    error.m_standardOutput = standardOutput;
    return error;
}

GitError GitError::launchFailed(const QString &message)
{
    GitError error;
    error.m_kind = Kind::launchFailed;
    error.m_message = message;
    return error;
}

GitError GitError::timeout()
{
    // The default kind is timeout, and every other field stays zero or empty.
    return GitError();
}

QString GitError::errorDescription() const
{
    switch (m_kind) {
    case Kind::nonZeroExit:
        // git prints some refusals ("nothing to commit") on stdout with an empty stderr.
        return m_standardError.isEmpty() ? m_standardOutput : m_standardError;
    case Kind::launchFailed:
        return m_message;
    case Kind::timeout:
        return QStringLiteral("Git operation timed out");
    }
    return {};
}

/*
 * Builds each kind of error through its factory and turns it, or a platform failure, into the
 * Spanish text the user reads.
 */
#include "database/DBQueryError.h"

DBQueryError DBQueryError::toolNotInstalled(QString tool, QString hint)
{
    return DBQueryError(Kind::toolNotInstalled, std::move(tool), std::move(hint));
}

DBQueryError DBQueryError::connectionFailed(QString message)
{
    return DBQueryError(Kind::connectionFailed, std::move(message));
}

DBQueryError DBQueryError::queryFailed(QString message)
{
    return DBQueryError(Kind::queryFailed, std::move(message));
}

DBQueryError DBQueryError::timeout()
{
    return DBQueryError(Kind::timeout, QString());
}

QString DBQueryError::description() const
{
    switch (m_kind) {
    case Kind::toolNotInstalled:
        // The tool name and the sentence, a blank line, then the hint as given.
        return m_payload + QStringLiteral(" no está instalado.") + QStringLiteral("\n\n") + m_hint;
    case Kind::connectionFailed:
        return QStringLiteral("Error de conexión: ") + m_payload;
    case Kind::queryFailed:
        return QStringLiteral("Error en la consulta: ") + m_payload;
    case Kind::timeout:
        return QStringLiteral("La consulta superó el timeout");
    }
    // Reached only by a Kind value outside the four enumerators.
    return QString();
}

QString DBFailure::description() const
{
    // A query error speaks through its own description, a platform error through its text
    // unchanged.
    if (const auto *e = std::get_if<DBQueryError>(&error))
        return e->description();
    return std::get<PlatformError>(error).text;
}

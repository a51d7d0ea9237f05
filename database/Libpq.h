#pragma once

#include <QString>

#include <libpq-fe.h>

// libpq, opened the first time the workbench talks to a PostgreSQL server instead of by the
// dynamic loader at every start: with the TLS, Kerberos and LDAP libraries it brings along it
// would be a third of the libraries mapped, bound and initialised before the first window,
// while most runs never open a connection.
class Libpq {
public:
    // The library's functions, opened once per process; null when it cannot be opened or
    // lacks one of them, with the reason in `error`.
    static const Libpq *load(QString *error = nullptr);
    // Whether a load() of this process has opened it.
    static bool isOpen();

    decltype(&::PQcancel) cancel = nullptr;
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQconnectPoll) connectPoll = nullptr;
    decltype(&::PQconnectStartParams) connectStartParams = nullptr;
    decltype(&::PQconsumeInput) consumeInput = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQfinish) finish = nullptr;
    decltype(&::PQflush) flush = nullptr;
    decltype(&::PQfname) fname = nullptr;
    decltype(&::PQfreeCancel) freeCancel = nullptr;
    decltype(&::PQftype) ftype = nullptr;
    decltype(&::PQgetCancel) getCancel = nullptr;
    decltype(&::PQgetResult) getResult = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQisBusy) isBusy = nullptr;
    decltype(&::PQnfields) nfields = nullptr;
    decltype(&::PQresStatus) resStatus = nullptr;
    decltype(&::PQresultErrorField) resultErrorField = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    decltype(&::PQsetSingleRowMode) setSingleRowMode = nullptr;
    decltype(&::PQsetnonblocking) setnonblocking = nullptr;
    decltype(&::PQsocket) socket = nullptr;
    decltype(&::PQsslInUse) sslInUse = nullptr;
    decltype(&::PQstatus) status = nullptr;

    // The library's file name as the dynamic loader looks it up (its soname).
    static const char *const fileName;
};

/*
 * Opens the PostgreSQL client library at run time with dlopen and fills a table of its function
 * pointers by name, so callers use the table rather than linking the library. open() loads the
 * library, resolves each symbol through resolve(), and records either a complete table or an error
 * text. load() runs open() once and gives every caller the same table or the same error. isOpen()
 * reports through an atomic flag whether the library handle was obtained, which is true even when
 * symbols are missing.
 */
#include "database/Libpq.h"

#include <atomic>

#include <dlfcn.h>

namespace {

// The outcome of one open: the table, whether every symbol resolved, and the reason when not.
struct Opened {
    Libpq functions;
    bool complete = false;
    QString error;
};

// Written once after dlopen succeeds and read by isOpen() from any thread without a lock.
std::atomic<bool> s_open{false};

template <typename Function>
bool resolve(void *handle, const char *name, Function &slot, QString &missing)
{
    // A null result appends the name to a comma-separated list, so two gaps read "PQcancel,
    // PQsslInUse" in resolve order.
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!slot)
        missing += (missing.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromLatin1(name);
    return slot != nullptr;
}

Opened open()
{
    Opened opened;
    // Kept open until the process ends: results and connections made by it may live that long.
    void *handle = ::dlopen(Libpq::fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // When dlerror has no text, the file name itself becomes the message.
        const char *reason = ::dlerror();
        opened.error = QString::fromLocal8Bit(reason ? reason : Libpq::fileName);
        return opened;
    }
    // Set before any symbol is checked, so isOpen() is true even when load() returns null for a
    // missing function.
    s_open = true;
    Libpq &f = opened.functions;
    QString missing;
// #name turns the libpq function name into the string dlsym looks up, while slot names the table
// field it fills.
#define CORVENMOOR_RESOLVE(slot, name) resolve(handle, #name, f.slot, missing)
    CORVENMOOR_RESOLVE(cancel, PQcancel);
    CORVENMOOR_RESOLVE(clear, PQclear);
    CORVENMOOR_RESOLVE(connectPoll, PQconnectPoll);
    CORVENMOOR_RESOLVE(connectStartParams, PQconnectStartParams);
    CORVENMOOR_RESOLVE(consumeInput, PQconsumeInput);
    CORVENMOOR_RESOLVE(errorMessage, PQerrorMessage);
    CORVENMOOR_RESOLVE(finish, PQfinish);
    CORVENMOOR_RESOLVE(flush, PQflush);
    CORVENMOOR_RESOLVE(fname, PQfname);
    CORVENMOOR_RESOLVE(freeCancel, PQfreeCancel);
    CORVENMOOR_RESOLVE(ftype, PQftype);
    CORVENMOOR_RESOLVE(getCancel, PQgetCancel);
    CORVENMOOR_RESOLVE(getResult, PQgetResult);
    CORVENMOOR_RESOLVE(getisnull, PQgetisnull);
    CORVENMOOR_RESOLVE(getlength, PQgetlength);
    CORVENMOOR_RESOLVE(getvalue, PQgetvalue);
    CORVENMOOR_RESOLVE(isBusy, PQisBusy);
    CORVENMOOR_RESOLVE(nfields, PQnfields);
    CORVENMOOR_RESOLVE(resStatus, PQresStatus);
    CORVENMOOR_RESOLVE(resultErrorField, PQresultErrorField);
    CORVENMOOR_RESOLVE(resultErrorMessage, PQresultErrorMessage);
    CORVENMOOR_RESOLVE(resultStatus, PQresultStatus);
    CORVENMOOR_RESOLVE(sendQueryParams, PQsendQueryParams);
    CORVENMOOR_RESOLVE(setNoticeProcessor, PQsetNoticeProcessor);
    CORVENMOOR_RESOLVE(setSingleRowMode, PQsetSingleRowMode);
    CORVENMOOR_RESOLVE(setnonblocking, PQsetnonblocking);
    CORVENMOOR_RESOLVE(socket, PQsocket);
    CORVENMOOR_RESOLVE(sslInUse, PQsslInUse);
    CORVENMOOR_RESOLVE(status, PQstatus);
#undef CORVENMOOR_RESOLVE
    // A partial table is never handed out; its error names the file and each missing function.
    opened.complete = missing.isEmpty();
    if (!opened.complete)
        opened.error = QStringLiteral("%1 lacks %2").arg(QLatin1String(Libpq::fileName), missing);
    return opened;
}

} // namespace

const char *const Libpq::fileName = "libpq.so.5";

const Libpq *Libpq::load(QString *error)
{
    // Opened once, by whichever thread asks first; every later call sees the same outcome.
    static const Opened opened = open();
    // A failed open is not retried: every later call gets the same stored error.
    if (!opened.complete) {
        if (error)
            *error = opened.error;
        return nullptr;
    }
    // Points into a function-local static, so the table stays valid for the life of the process.
    return &opened.functions;
}

bool Libpq::isOpen()
{
    return s_open;
}

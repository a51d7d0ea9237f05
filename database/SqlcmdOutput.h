#pragma once

#include "database/QueryResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the sqlcmd tool prints, taken in as it is read, in chunks of any size, and kept within
// bounds whatever the tool prints: at most 5,000 rows are kept (later rows are only counted),
// a line is cut at a length no real row reaches, and each stream keeps a bounded transcript
// for the error text (its first and last lines and the server's messages in between).
//
// Standard output is read as the tool's table: a header line, one line that is skipped (the
// dashes under the header), then one row per line with cells split at the separator. Lines
// holding "rows affected" (any case, "row affected" too) or "Changed database" outside a result
// set are notices, empty lines outside a set are dropped, and spaces and carriage returns around
// a line do not count.
//
// The tool ends a set's rows with an empty line and then, unless NOCOUNT is on, its count
// ("(N rows affected)"). With several columns every row holds separators, so the first empty
// line is the end. A one-column set prints an empty value as an empty line too: there an empty
// line is the end only when it is the last empty line before the count, the next set's header
// (empty for a column without a name) and dashes, or the end of the output; otherwise it is a row.
class SqlcmdOutput {
public:
    // The longest line kept: the tool's output width is 65,535 characters, at most four bytes each.
    static constexpr qsizetype maxLineBytes = 256 * 1024;

    explicit SqlcmdOutput(QChar separator = QChar(u'\x07'), qsizetype maxRows = QueryResult::maxRows);

    void addStandardOutput(QByteArrayView bytes);
    void addStandardError(QByteArrayView bytes);
    // The end of both streams: a last line without a line feed counts too.
    void finish();

    // Standard output holds a "Msg N, Level L, State S" line with L of 11 or more outside a
    // result set: the server reported an error, although the tool may still exit with status 0.
    // A result set runs from its line of dashes to the empty line that ends its rows, and every
    // line in it is a row, whatever it says (an error log, a job history). Read after finish().
    bool holdsServerError() const { return m_serverError; }
    // Data lines past the header's two and past the kept rows.
    qint64 rowsSeen() const { return m_rowsSeen; }

    QueryResult result(double elapsed) const;
    // Standard error, a line feed and standard output, trimmed, each stream as its bounded
    // transcript, with the column separator shown as a tab; empty when both streams were.
    QString failureText() const;

private:
    // The lines of one stream, split as they arrive.
    class Lines {
    public:
        template <typename Take>
        void add(QByteArrayView bytes, Take &&take);
        template <typename Take>
        void finish(Take &&take);

    private:
        QByteArray m_partial;
        bool m_overlong = false; // the line under way is past maxLineBytes: the rest is dropped
    };

    // A bounded copy of one stream: its first lines up to a size, its last lines up to a size,
    // and in between a count of the lines left out and the first server messages among them.
    class Transcript {
    public:
        void add(QByteArrayView line, bool serverMessage);
        QString text(QChar separator) const;

    private:
        struct Message {
            qint64 line;
            QByteArray text;
        };
        void dropTailFront();

        QByteArray m_head;
        qint64 m_headLines = 0;
        bool m_headFull = false;
        QByteArray m_tail;
        qint64 m_tailLines = 0;
        qint64 m_lines = 0;
        qint64 m_omitted = 0;
        std::vector<Message> m_messages;
        bool m_messageContinues = false;
    };

    // Where standard output stands: outside a result set, among a set's rows, or after an empty
    // line of a one-column set that may be its end (the lines since then held until it is known).
    enum class Place { outside, rows, afterEmptyLine };

    void takeOutputLine(QByteArrayView line);
    void takeLine(QByteArrayView line);
    void takeLineOutsideSet(QByteArrayView line, QByteArrayView trimmed);
    // The held lines from the last empty one before `before`; -1 when none is.
    qsizetype lastEmptyHeld(qsizetype before) const;
    // The empty line that may have ended the set and the first `count` held lines were rows of
    // it; the held line after them (empty) is the set's possible end from now on.
    void keepHeldAsRows(qsizetype count);
    // The set ended at the last empty line before held line `before` (or at the one before the
    // held lines): what came after it is read again, outside the set.
    void endSetAtHeldLine(qsizetype before);
    void addDataLine(QByteArrayView trimmed);

    QChar m_separator;
    QByteArray m_separatorUtf8;
    qsizetype m_maxRows;
    Lines m_outLines;
    Lines m_errLines;
    Transcript m_out;
    Transcript m_err;
    bool m_serverError = false;
    Place m_place = Place::outside;
    qsizetype m_setColumns = 0;
    QList<QByteArray> m_held; // lines after the empty line that may end a one-column set
    qsizetype m_heldBytes = 0;

    qint64 m_dataLines = 0;
    qint64 m_rowsSeen = 0;
    QString m_firstDataLine;
    ResultRows m_rows;
    std::optional<QString> m_notice;
    // The last line outside a set, when it read like a notice, and the notice it replaced: a
    // set's header named like a count until the line after it says otherwise.
    std::optional<QByteArray> m_noticeLine;
    std::optional<QString> m_noticeBefore;
};

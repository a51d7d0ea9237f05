#include "database/SqlcmdOutput.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// The error text keeps this much of each stream's start and of its end.
constexpr qsizetype headBytes = 2 * 1024;
constexpr qsizetype tailBytes = 2 * 1024;
// A transcript line longer than this is cut (a row of the table can be 65,535 characters).
constexpr qsizetype transcriptLineBytes = 1024;
// Server messages kept from the part of a stream left out of its transcript.
constexpr size_t maxMessages = 16;

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool equalsCaseless(QByteArrayView text, QByteArrayView lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (lowerAscii(text[i]) != lowerWord[i])
            return false;
    }
    return true;
}

// "(1 row affected)" and "(200 rows affected)", in any case. Comparing bytes case-blind
// in ASCII finds what lower-casing the decoded line would: no other letter lower-cases to
// one of these.
bool mentionsRowsAffected(QByteArrayView line)
{
    for (qsizetype i = 4; i + 8 <= line.size(); ++i) {
        if (lowerAscii(line[i]) != 'a' || !equalsCaseless(line.sliced(i, 8), "affected"))
            continue;
        if (equalsCaseless(line.sliced(i - 4, 4), "row ") || (i >= 5 && equalsCaseless(line.sliced(i - 5, 5), "rows ")))
            return true;
    }
    return false;
}

bool isNotice(QByteArrayView trimmed)
{
    return mentionsRowsAffected(trimmed) || trimmed.indexOf(QByteArrayView("Changed database")) >= 0;
}

QByteArrayView trimSpacesAndCR(QByteArrayView line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\r'))
        ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\r'))
        --end;
    return line.sliced(start, end - start);
}

// "Msg N, Level L, State S" at the very start of a line (the tool's header of a server
// message): L, or nothing. A level too large for an int counts as 0.
std::optional<int> messageLevel(QByteArrayView line)
{
    qsizetype i = 0;
    auto literal = [&](QByteArrayView text) {
        if (line.size() - i < text.size() || std::memcmp(line.data() + i, text.data(), size_t(text.size())) != 0)
            return false;
        i += text.size();
        return true;
    };
    long long level = 0;
    auto number = [&](long long &value) {
        const qsizetype start = i;
        value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (value <= INT_MAX)
                value = value * 10 + (line[i] - '0');
        }
        return i > start;
    };
    long long ignored = 0;
    if (!literal("Msg ") || !number(ignored) || !literal(", Level ") || !number(level) || !literal(", State ")
        || !number(ignored))
        return std::nullopt;
    return level > INT_MAX ? 0 : int(level);
}

// The tool's rule under a result set's header: runs of dashes, one per column, joined by the
// column separator.
bool isDashLine(QByteArrayView trimmed, char separator)
{
    bool dash = false;
    for (const char c : trimmed) {
        if (c == '-')
            dash = true;
        else if (c != separator)
            return false;
    }
    return dash;
}

// The tool's count of a statement, a whole line: "(1 row affected)", "(3 rows affected)".
bool isCountLine(QByteArrayView trimmed)
{
    if (trimmed.size() < 3 || trimmed.front() != '(')
        return false;
    qsizetype i = 1;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9')
        ++i;
    if (i == 1)
        return false;
    const QByteArrayView rest = trimmed.sliced(i);
    return equalsCaseless(rest, " row affected)") || equalsCaseless(rest, " rows affected)");
}

// A set's header followed by its dashes: with -W the tool draws each column's rule as long as
// its name in characters (one dash for a column without a name).
bool isHeaderAndRule(QByteArrayView header, QByteArrayView rule, QByteArrayView separator)
{
    for (;;) {
        const qsizetype nameEnd = header.indexOf(separator);
        const qsizetype ruleEnd = rule.indexOf(separator);
        if ((nameEnd < 0) != (ruleEnd < 0))
            return false;
        const QByteArrayView name = nameEnd < 0 ? header : header.first(nameEnd);
        const QByteArrayView dashes = ruleEnd < 0 ? rule : rule.first(ruleEnd);
        const qsizetype characters = QString::fromUtf8(name).size();
        if (dashes.size() != std::max<qsizetype>(characters, 1) || dashes.count('-') != dashes.size())
            return false;
        if (nameEnd < 0)
            return true;
        header = header.sliced(nameEnd + separator.size());
        rule = rule.sliced(ruleEnd + separator.size());
    }
}

// Not valid UTF-8 is shown with replacement characters rather than dropped.
QString decode(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

template <typename Take>
void SqlcmdOutput::Lines::add(QByteArrayView bytes, Take &&take)
{
    while (!bytes.isEmpty()) {
        const qsizetype lf = bytes.indexOf('\n');
        const QByteArrayView piece = lf < 0 ? bytes : bytes.first(lf);
        if (lf >= 0 && m_partial.isEmpty() && !m_overlong) {
            take(piece.first(std::min(piece.size(), maxLineBytes))); // a whole line: no copy
        } else {
            if (!m_overlong) {
                const qsizetype room = maxLineBytes - m_partial.size();
                m_partial.append(piece.first(std::min(room, piece.size())));
                m_overlong = piece.size() > room;
            }
            if (lf >= 0) {
                take(QByteArrayView(m_partial));
                m_partial.resize(0);
                m_overlong = false;
            }
        }
        if (lf < 0)
            break;
        bytes = bytes.sliced(lf + 1);
    }
}

template <typename Take>
void SqlcmdOutput::Lines::finish(Take &&take)
{
    // Like splitting at every line feed: text after the last one is a line, even empty.
    take(QByteArrayView(m_partial));
    m_partial.clear();
    m_overlong = false;
}

void SqlcmdOutput::Transcript::add(QByteArrayView line, bool serverMessage)
{
    const bool cut = line.size() > transcriptLineBytes;
    if (cut) {
        qsizetype end = transcriptLineBytes;
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end; // not inside a character
        line = line.first(end);
    }
    auto appendTo = [&](QByteArray &to) {
        to.append(line);
        if (cut)
            to.append("\xE2\x80\xA6"); // …
        to.append('\n');
    };

    const qint64 index = m_lines++;
    if (!m_headFull) {
        if (m_head.size() + line.size() + 4 <= headBytes) {
            appendTo(m_head);
            ++m_headLines;
            return;
        }
        m_headFull = true;
    }
    appendTo(m_tail);
    ++m_tailLines;
    // A message is its header line and the line after it, the server's text.
    if (m_messageContinues) {
        m_messages.back().text.append('\n').append(line);
        m_messageContinues = false;
    }
    if (serverMessage && m_messages.size() < maxMessages) {
        m_messages.push_back({index, line.toByteArray()});
        m_messageContinues = true;
    }
    if (m_tail.size() > 2 * tailBytes)
        dropTailFront();
}

void SqlcmdOutput::Transcript::dropTailFront()
{
    // Keep the last tailBytes or a little less, starting at a line's start; every line in the
    // tail ends with a line feed and is shorter than tailBytes, so one is found before the last.
    const qsizetype from = m_tail.size() - tailBytes;
    const qsizetype keepFrom = m_tail.indexOf('\n', from - 1) + 1;
    const qint64 dropped = std::count(m_tail.cbegin(), m_tail.cbegin() + keepFrom, '\n');
    m_tail.remove(0, keepFrom);
    m_tailLines -= dropped;
    m_omitted += dropped;
}

QString SqlcmdOutput::Transcript::text(QChar separator) const
{
    QString out = decode(m_head);
    if (m_omitted > 0) {
        out += m_omitted == 1 ? QStringLiteral("[… 1 línea omitida …]\n")
                              : QStringLiteral("[… %1 líneas omitidas …]\n").arg(m_omitted);
        for (const Message &m : m_messages) {
            if (m.line >= m_headLines && m.line < m_headLines + m_omitted)
                out += decode(m.text) + u'\n';
        }
    }
    out += decode(m_tail);
    out.chop(1); // every line was kept with its line feed; the stream's lines are joined by them
    out.replace(separator, u'\t');
    return out;
}

SqlcmdOutput::SqlcmdOutput(QChar separator, qsizetype maxRows)
    : m_separator(separator), m_separatorUtf8(QString(separator).toUtf8()), m_maxRows(maxRows)
{
}

void SqlcmdOutput::addStandardOutput(QByteArrayView bytes)
{
    m_outLines.add(bytes, [this](QByteArrayView line) { takeOutputLine(line); });
}

void SqlcmdOutput::addStandardError(QByteArrayView bytes)
{
    m_errLines.add(bytes, [this](QByteArrayView line) { m_err.add(line, false); });
}

void SqlcmdOutput::finish()
{
    m_outLines.finish([this](QByteArrayView line) {
        // Nothing after the last line feed is no line of the table.
        if (!line.isEmpty())
            takeOutputLine(line);
    });
    m_errLines.finish([this](QByteArrayView line) { m_err.add(line, false); });
    if (m_place == Place::afterEmptyLine)
        endSetAtHeldLine(m_held.size()); // the output's end: the last empty line ended the set
}

void SqlcmdOutput::takeOutputLine(QByteArrayView line)
{
    // The error text keeps what looks like a message wherever it stands: it is only read when
    // the run failed anyway.
    m_out.add(line, messageLevel(line).has_value());
    takeLine(line);
}

void SqlcmdOutput::takeLine(QByteArrayView line)
{
    const QByteArrayView trimmed = trimSpacesAndCR(line);
    switch (m_place) {
    case Place::outside:
        takeLineOutsideSet(line, trimmed);
        return;
    case Place::rows:
        // A row of a set is a row whatever it says: a log's "3 rows affected" is no notice either.
        if (!trimmed.isEmpty())
            addDataLine(trimmed);
        else if (m_setColumns > 1)
            m_place = Place::outside; // a row of several columns holds separators: this is the end
        else
            m_place = Place::afterEmptyLine;
        return;
    case Place::afterEmptyLine: {
        // The count, or the next set's header and rule (with NOCOUNT on, perhaps after a message;
        // a column without a name has an empty header): no set starts among another's rows.
        const bool count = !trimmed.isEmpty() && isCountLine(trimmed);
        if (count
            || (!trimmed.isEmpty() && !m_held.isEmpty()
                && isHeaderAndRule(trimSpacesAndCR(m_held.back()), trimmed, m_separatorUtf8))) {
            endSetAtHeldLine(count ? m_held.size() : m_held.size() - 1);
            takeLine(line);
            return;
        }
        m_held.append(line.toByteArray());
        m_heldBytes += line.size();
        // What follows a set before its count is a message or two; a long run is the set's rows,
        // up to its last empty line, which may still be the end.
        if (m_held.size() > 64 || m_heldBytes > 64 * 1024) {
            const qsizetype end = lastEmptyHeld(m_held.size());
            keepHeldAsRows(end < 0 ? m_held.size() : end);
            if (end < 0)
                m_place = Place::rows;
        }
        return;
    }
    }
}

qsizetype SqlcmdOutput::lastEmptyHeld(qsizetype before) const
{
    for (qsizetype i = before - 1; i >= 0; --i) {
        if (trimSpacesAndCR(m_held.at(i)).isEmpty())
            return i;
    }
    return -1;
}

void SqlcmdOutput::takeLineOutsideSet(QByteArrayView line, QByteArrayView trimmed)
{
    const std::optional<int> level = messageLevel(line);
    // The line before, when it read like a notice: a set's header may read so too.
    const std::optional<QByteArray> noticeLine = std::exchange(m_noticeLine, std::nullopt);
    const std::optional<QString> noticeBefore = std::exchange(m_noticeBefore, std::nullopt);
    if (isDashLine(trimmed, m_separator.unicode() < 0x80 ? char(m_separator.unicode()) : '-')) {
        m_place = Place::rows;
        m_setColumns = trimmed.count(m_separatorUtf8) + 1;
        if (noticeLine && isHeaderAndRule(*noticeLine, trimmed, m_separatorUtf8)) {
            m_notice = noticeBefore; // it was this set's header
            addDataLine(*noticeLine);
        }
    } else if (level && *level >= 11) {
        m_serverError = true;
    }
    if (isNotice(trimmed)) {
        m_noticeLine = trimmed.toByteArray();
        m_noticeBefore = std::exchange(m_notice, decode(trimmed)); // a later notice replaces an earlier one
        return;
    }
    if (!trimmed.isEmpty())
        addDataLine(trimmed);
}

void SqlcmdOutput::keepHeldAsRows(qsizetype count)
{
    addDataLine({});
    for (qsizetype i = 0; i < count; ++i)
        addDataLine(trimSpacesAndCR(m_held.at(i)));
    // The held line after them, if any, is empty: the set's possible end from now on.
    m_held.remove(0, std::min(count + 1, m_held.size()));
    m_heldBytes = 0;
    for (const QByteArray &held : std::as_const(m_held))
        m_heldBytes += held.size();
}

void SqlcmdOutput::endSetAtHeldLine(qsizetype before)
{
    // The set ends at the last empty line before the count or the next set's header: the tool
    // prints its messages after that line, and the empty lines before it are values.
    const qsizetype end = lastEmptyHeld(before);
    if (end >= 0)
        keepHeldAsRows(end);
    m_place = Place::outside;
    const QList<QByteArray> after = std::exchange(m_held, {});
    m_heldBytes = 0;
    for (const QByteArray &held : after)
        takeLine(held);
}

void SqlcmdOutput::addDataLine(QByteArrayView trimmed)
{
    const qint64 index = m_dataLines++;
    if (index == 0) {
        m_firstDataLine = decode(trimmed);
    } else if (index >= 2) { // the second data line is the tool's dashes under the header
        ++m_rowsSeen;
        if (m_rows.size() < m_maxRows) {
            // The cells' bytes as the tool wrote them, split at the separator's; they are read
            // as text (with replacement characters) only when shown.
            QByteArrayView rest = trimmed;
            for (;;) {
                const qsizetype at = rest.indexOf(m_separatorUtf8);
                m_rows.appendCell(at < 0 ? rest : rest.first(at));
                if (at < 0)
                    break;
                rest = rest.sliced(at + m_separatorUtf8.size());
            }
            m_rows.endRow();
        }
    }
}

QueryResult SqlcmdOutput::result(double elapsed) const
{
    QueryResult r;
    r.elapsed = elapsed;
    if (m_dataLines < 2) {
        r.notice = m_notice ? *m_notice : m_dataLines == 0 ? QStringLiteral("OK") : m_firstDataLine;
        return r;
    }
    r.columns = m_firstDataLine.split(m_separator);
    r.rows = m_rows;
    r.rowCount = m_rows.size();
    QString notice = m_notice ? *m_notice : QueryResult::rowCountText(r.rowCount);
    if (m_rowsSeen > m_rows.size())
        notice += QStringLiteral(" (truncado a ") + QString::number(m_maxRows)
            + QStringLiteral(" — agregá TOP/WHERE para filtrar)");
    r.notice = notice;
    return r;
}

QString SqlcmdOutput::failureText() const
{
    return (m_err.text(m_separator) + u'\n' + m_out.text(m_separator)).trimmed();
}

/*
 * Turns the text output of the git commands the engine runs into plain values: status lines into
 * four change lists, the branch header into a branch and counts, counts into 64-bit integers, and
 * log lines into commits. Each reader is a pure function of its input. Unreadable lines are
 * skipped, and unreadable values come back as nothing or zero rather than as an error.
 * parseBranchStatus splits off the optional header and hands the rest to parsePorcelainStatus,
 * which cuts each line's X and Y columns at grapheme boundaries.
 */
#include "git/GitParsers.h"

#include "common/TextUtil.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace GitParsers {

namespace {

// Must match the separator in the engine's log format; parseLog splits on it with empty fields
// kept, so each field keeps its position.
const QString separator = QStringLiteral("<<SEP>>");

// The offsets where the first four user-perceived characters of `line` begin; fewer when the
// line is shorter. git's status columns are ASCII, so the common case needs no boundary finder:
// an ASCII character followed by another ASCII character always ends a grapheme.
QList<qsizetype> firstGraphemeStarts(const QString &line)
{
    QList<qsizetype> starts;
    // Only the first four characters are probed; when all are ASCII each is its own grapheme, so
    // "M  a.txt" gives starts 0, 1, 2, 3.
    const qsizetype probe = std::min<qsizetype>(line.size(), 4);
    bool ascii = true;
    for (qsizetype i = 0; i < probe; ++i)
        ascii = ascii && line[i].unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < probe; ++i)
            starts.append(i);
        return starts;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype position = 0;
    // toNextBoundary returns -1 past the end, so a two-grapheme line gives only two starts.
    while (starts.size() < 4 && position >= 0 && position < line.size()) {
        starts.append(position);
        position = finder.toNextBoundary();
    }
    return starts;
}

} // namespace

PorcelainStatus parsePorcelainStatus(const QString &output)
{
    static const QString space = QStringLiteral(" ");
    static const QString question = QStringLiteral("?");
    static const QString unmerged = QStringLiteral("U");
    static const QString added = QStringLiteral("A");
    static const QString deleted = QStringLiteral("D");

    PorcelainStatus status;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QList<qsizetype> starts = firstGraphemeStarts(line);
        // Fewer than three graphemes leaves no X, Y and separator column, and the line is skipped;
        // with exactly three the path is empty.
        if (starts.size() < 3)
            continue;
        const QString x = line.mid(starts[0], starts[1] - starts[0]);
        const QString y = line.mid(starts[1], starts[2] - starts[1]);
        const QString path = starts.size() > 3 ? line.mid(starts[3]) : QString();

        // Any U, or AA (both added) or DD (both deleted), is a merge conflict; it goes to
        // conflicts only, never to staged or modified.
        if (x == unmerged || y == unmerged || (x == added && y == added) || (x == deleted && y == deleted)) {
            status.conflicts.append(path);
            continue;
        }
        if (x != space && x != question)
            status.staged.append({path, x});
        if (y != space && y != question)
            status.modified.append({path, y});
        if (x == question && y == question)
            status.untracked.append(path);
    }
    return status;
}

std::optional<BranchHeader> parseBranchHeader(const QString &line)
{
    if (!line.startsWith(QLatin1String("## ")))
        return std::nullopt;
    QString rest = line.mid(3);
    BranchHeader header;
    // Before the first commit the header keeps no branch and zero counts, matching the separate
    // branch reading, which fails there.
    for (const QLatin1String unborn : {QLatin1String("No commits yet on "), QLatin1String("Initial commit on ")}) {
        if (rest.startsWith(unborn))
            return header;
    }
    // Ref names hold neither spaces nor "[", so the last " [" opens the tracking part.
    if (rest.endsWith(QLatin1Char(']'))) {
        const qsizetype open = rest.lastIndexOf(QLatin1String(" ["));
        if (open < 0)
            return std::nullopt;
        // Takes what lies between " [" and the closing "]", e.g. "ahead 2, behind 1" split into
        // its two parts.
        const QStringList parts = rest.mid(open + 2, rest.size() - open - 3).split(QLatin1String(", "));
        rest.truncate(open);
        // Any part other than ahead, behind or gone makes the whole line unreadable rather than
        // half-read.
        for (const QString &part : parts) {
            if (part.startsWith(QLatin1String("ahead ")))
                header.ahead = parseCount(part.mid(6));
            else if (part.startsWith(QLatin1String("behind ")))
                header.behind = parseCount(part.mid(7));
            else if (part != QLatin1String("gone"))
                return std::nullopt;
        }
    }
    if (rest == QLatin1String("HEAD (no branch)")) {
        header.branch = QStringLiteral("HEAD");
        return header;
    }
    // The first "..." ends the local branch: "main...origin/main" gives "main".
    const qsizetype dots = rest.indexOf(QLatin1String("..."));
    header.branch = dots < 0 ? rest : rest.left(dots);
    // A header with no name before "..." is not a header at all.
    if (header.branch->isEmpty())
        return std::nullopt;
    return header;
}

BranchStatus parseBranchStatus(const QString &output)
{
    BranchStatus status;
    qsizetype body = 0;
    // Only a leading "## " line is a header; without it the whole output is read as status lines
    // and header stays empty.
    if (output.startsWith(QLatin1String("## "))) {
        const qsizetype end = output.indexOf(QLatin1Char('\n'));
        status.header = parseBranchHeader(end < 0 ? output : output.left(end));
        body = end < 0 ? output.size() : end + 1;
    }
    status.lists = parsePorcelainStatus(output.mid(body));
    return status;
}

QString parseBranch(const QString &output)
{
    return output.trimmed();
}

qint64 parseCount(const QString &output)
{
    const QString text = output.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // A lone sign or empty text gives 0.
    if (i == text.size())
        return 0;
    // Accumulate towards the sign so that the most negative value is still in range.
    constexpr qint64 maximum = std::numeric_limits<qint64>::max();
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        if (negative) {
            // Checking before multiplying keeps the value in range: "-9223372036854775808" parses
            // exactly, while "-9223372036854775809" fails here with 0 instead of wrapping.
            if (value < (minimum + digit) / 10)
                return 0;
            value = value * 10 - digit;
        } else {
            // Likewise "9223372036854775807" parses, and one more at the last digit gives 0.
            if (value > (maximum - digit) / 10)
                return 0;
            value = value * 10 + digit;
        }
    }
    return value;
}

QList<CommitInfo> parseLog(const QString &output)
{
    QList<CommitInfo> commits;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList parts = line.split(separator, Qt::KeepEmptyParts);
        // Fields past the seventh are ignored.
        if (parts.size() < 7)
            continue;
        // Parent hashes: trimmed of spaces and tabs only, then counted.
        const QString parents = TextUtil::trimSpacesAndTabs(parts[6]);
        // Two or more parent hashes make a merge; a root commit's empty field counts zero and an
        // ordinary commit one.
        const bool isMerge = parents.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 2;
        commits.append(CommitInfo{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], isMerge});
    }
    return commits;
}

bool hasStagedNames(const QString &output)
{
    // Whitespace-only output, such as a lone newline, counts as nothing staged.
    return !output.trimmed().isEmpty();
}

} // namespace GitParsers

/*
 * Checks the text parsers for git output with table-driven cases, comparing each result with an
 * expectation spelled out in full. Porcelain status lines are sorted into four lists, and counts
 * are read within the qint64 range. Log lines split on <<SEP>> become CommitInfo values, and "## "
 * lines become an optional BranchHeader. The last test ties two of these together:
 * parseBranchStatus takes the header off the first line and hands the remaining lines to the
 * porcelain parser.
 */
#include "git/GitParsers.h"

#include <gtest/gtest.h>

using namespace GitParsers;

namespace {

// Builds the expected FileChange from a path and its one-letter status, both read as UTF-8.
FileChange change(const char *file, const char *status)
{
    return {QString::fromUtf8(file), QString::fromUtf8(status)};
}

} // namespace

TEST(GitParsers, PorcelainLinesGoToTheirLists)
{
    const struct {
        const char *line;
        PorcelainStatus expected;
    } cases[] = {
        {"?? a", {{}, {}, {QStringLiteral("a")}, {}}},
        {" M a", {{change("a", "M")}, {}, {}, {}}},
        {"M  a", {{}, {change("a", "M")}, {}, {}}},
        {"MM a", {{change("a", "M")}, {change("a", "M")}, {}, {}}},
        {"A  a", {{}, {change("a", "A")}, {}, {}}},
        {" D a", {{change("a", "D")}, {}, {}, {}}},
        {"R  b -> a", {{}, {change("b -> a", "R")}, {}, {}}},
        {"UU a", {{}, {}, {}, {QStringLiteral("a")}}},
        {"AA a", {{}, {}, {}, {QStringLiteral("a")}}},
        {"DD a", {{}, {}, {}, {QStringLiteral("a")}}},
        {"AU a", {{}, {}, {}, {QStringLiteral("a")}}},
        {"UD a", {{}, {}, {}, {QStringLiteral("a")}}},
        {"?? \"a b.txt\"", {{}, {}, {QStringLiteral("\"a b.txt\"")}, {}}}, // quotes kept
        {"??  lead", {{}, {}, {QStringLiteral(" lead")}, {}}},             // path not trimmed
        {"?? ", {{}, {}, {QString()}, {}}},                                 // empty path
        {"M", {}},                                                         // too short
        {"??", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsePorcelainStatus(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(GitParsers, PorcelainKeepsLineOrderAndCountsUserPerceivedCharacters)
{
    // Each list keeps input order (z before w, y before v), and the blank line between entries
    // adds nothing.
    const PorcelainStatus status = parsePorcelainStatus(QStringLiteral(" M z\n?? y\n\nA  x\n M w\n?? v\n"));
    EXPECT_EQ(status.modified, (QList<FileChange>{change("z", "M"), change("w", "M")}));
    EXPECT_EQ(status.staged, (QList<FileChange>{change("x", "A")}));
    EXPECT_EQ(status.untracked, (QStringList{QStringLiteral("y"), QStringLiteral("v")}));

    // A path that begins with a combining mark: the mark joins the separating space into one
    // character, so the path starts after it; other non-ASCII paths are kept whole.
    const PorcelainStatus combining = parsePorcelainStatus(QStringLiteral("?? \u0301ab\n?? caf\u00e9\n"));
    // Read by user-perceived character, the line is "?", "?", then the space and U+0301 as one, so
    // the path begins with "ab". The é in café is a single precomposed character, so nothing joins
    // its separating space.
    EXPECT_EQ(combining.untracked, (QStringList{QStringLiteral("ab"), QStringLiteral("caf\u00e9")}));
}

TEST(GitParsers, CountsAndBranch)
{
    // A leading "+" and surrounding whitespace or a newline are accepted. Any other character, an
    // empty text, a lone sign, or a value one past either end of qint64 yields 0, so 0 also stands
    // for unreadable. Both ends of the range are themselves read exactly.
    const struct {
        const char *text;
        qint64 value;
    } counts[] = {
        {"3\n", 3}, {"+3", 3}, {"-2", -2}, {" 12 \n", 12}, {"3a", 0}, {"", 0}, {"+", 0}, {"1 2", 0},
        {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"-9223372036854775809", 0},
    };
    for (const auto &c : counts)
        EXPECT_EQ(parseCount(QString::fromUtf8(c.text)), c.value) << c.text;

    // parseBranch trims its input, and input that is only whitespace gives a null QString;
    // hasStagedNames likewise finds no names in whitespace alone.
    EXPECT_EQ(parseBranch(QStringLiteral("  main\n")), QStringLiteral("main"));
    EXPECT_EQ(parseBranch(QStringLiteral("\n")), QString());
    EXPECT_FALSE(hasStagedNames(QStringLiteral(" \n")));
    EXPECT_TRUE(hasStagedNames(QStringLiteral("a\n")));
}

TEST(GitParsers, LogLines)
{
    // Each line carries seven fields, with refs and the space-separated parents last. The third
    // line has only three fields and is dropped, the blank line is dropped too, and the eighth
    // field on the h3 line is ignored.
    const QString output = QStringLiteral(
        "h1<<SEP>>s1<<SEP>>Merge it<<SEP>>Ana<<SEP>>2 days ago<<SEP>>HEAD -> main<<SEP>>p1 p2\n"
        "h2<<SEP>>s2<<SEP>>Root<<SEP>>Bo<<SEP>>3 days ago<<SEP>><<SEP>>\n"
        "short<<SEP>>line<<SEP>>only\n"
        "\n"
        "h3<<SEP>>s3<<SEP>>One parent<<SEP>>Cy<<SEP>>now<<SEP>>tag: v1<<SEP>> p1 \t<<SEP>>extra\n"
        "h4<<SEP>>s4<<SEP>>Padded<<SEP>>Di<<SEP>>now<<SEP>><<SEP>>  p1   p2  \n");
    const QList<CommitInfo> commits = parseLog(output);
    ASSERT_EQ(commits.size(), 4);
    EXPECT_EQ(commits[0], (CommitInfo{QStringLiteral("h1"), QStringLiteral("s1"), QStringLiteral("Merge it"),
                                      QStringLiteral("Ana"), QStringLiteral("2 days ago"),
                                      QStringLiteral("HEAD -> main"), true}));
    EXPECT_FALSE(commits[1].isMerge) << "a root commit has no parents";
    EXPECT_EQ(commits[1].refs, QString());
    EXPECT_EQ(commits[2].hash, QStringLiteral("h3")) << "a line with too few parts is skipped";
    // Surrounding spaces and tabs are not parents: " p1 \t" is one parent, while "  p1   p2  " is
    // two, which makes h4 a merge.
    EXPECT_FALSE(commits[2].isMerge);
    EXPECT_TRUE(commits[3].isMerge);
}

TEST(GitParsers, BranchHeaders)
{
    // Builds the expected header; a nullopt branch stands for a repository with no commits yet.
    const auto header = [](std::optional<QString> branch, qint64 ahead, qint64 behind) {
        return std::optional<BranchHeader>(BranchHeader{std::move(branch), ahead, behind});
    };
    // The branch is the text before "...", and the bracket may hold ahead, behind or both.
    // "[gone]" leaves both counts at 0, and "HEAD (no branch)" keeps only "HEAD". A bracket count
    // is read as parseCount reads it, so "ahead x" gives 0. A bracket without an upstream, an
    // empty name, or a line without "## " gives no header.
    const struct {
        const char *line;
        std::optional<BranchHeader> expected;
    } cases[] = {
        {"## main", header(QStringLiteral("main"), 0, 0)},
        {"## main...origin/main", header(QStringLiteral("main"), 0, 0)},
        {"## main...origin/main [ahead 1]", header(QStringLiteral("main"), 1, 0)},
        {"## main...origin/main [behind 2]", header(QStringLiteral("main"), 0, 2)},
        {"## feature/x...origin/feature/x [ahead 12, behind 3]", header(QStringLiteral("feature/x"), 12, 3)},
        {"## main...origin/main [gone]", header(QStringLiteral("main"), 0, 0)},
        {"## caf\xC3\xA9...up/caf\xC3\xA9 [ahead 1]", header(QStringLiteral("caf\u00e9"), 1, 0)},
        {"## HEAD (no branch)", header(QStringLiteral("HEAD"), 0, 0)},
        {"## No commits yet on main", header(std::nullopt, 0, 0)}, // no branch to read yet
        {"## No commits yet on main...origin/main [gone]", header(std::nullopt, 0, 0)},
        {"## Initial commit on main", header(std::nullopt, 0, 0)},
        {"## main...origin/main [ahead x]", header(QStringLiteral("main"), 0, 0)}, // read as a count reads it
        {"## main [different]", std::nullopt},
        {"## ", std::nullopt},
        {"?? a", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseBranchHeader(QString::fromUtf8(c.line)), c.expected) << c.line;

    // The lines after the header are the working tree's; without a header every line is.
    const BranchStatus status = parseBranchStatus(QStringLiteral("## main...o/main [ahead 2]\n M a\n?? \"b c\"\n"));
    EXPECT_EQ(status.header, header(QStringLiteral("main"), 2, 0));
    EXPECT_EQ(status.lists, parsePorcelainStatus(QStringLiteral(" M a\n?? \"b c\"\n")));
    // Without a "## " first line, the header is nullopt and " M a" still reaches the modified
    // list.
    EXPECT_EQ(parseBranchStatus(QStringLiteral(" M a\n")).header, std::nullopt);
    EXPECT_EQ(parseBranchStatus(QStringLiteral(" M a\n")).lists.modified, (QList<FileChange>{change("a", "M")}));
    EXPECT_EQ(parseBranchStatus(QStringLiteral("## main")).header, header(QStringLiteral("main"), 0, 0));
}

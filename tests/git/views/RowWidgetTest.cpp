/*
 * Widget tests for ElidedLabel and RepoRowView. The label keeps both ends of a text that doesn't
 * fit, or wraps it onto a limited number of lines within a given width. A row shows repo and
 * commit values exactly as given, as plain text, and stays narrow however long they are. Rows get
 * their history from a reader that resolves at once with one commit, and the tests wait until the
 * row lists it before checking.
 */
#include "GitFixture.h"
#include "TempHome.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "ui/ElidedLabel.h"
#include "ui/Chip.h"
#include "git/views/RepoDetailsView.h"
#include "git/views/RepoRowView.h"

#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

// A label built with no arguments cuts in the middle, so the start and end of the text both stay
// in view.
TEST(ElidedLabelWidget, ElidesOnlyWhatDoesNotFitAndKeepsBothEnds)
{
    ElidedLabel label;
    label.setText(QStringLiteral("alpha-service-gateway-omega"));
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), label.text());

    // Half the preferred width can't hold the whole text, so elision has to start.
    label.resize(label.sizeHint().width() / 2, label.height());
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("alp")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ega")));
}

TEST(ElidedLabelWidget, WrapsOntoTwoLinesAtMostWithinItsWidth)
{
    // The label elides at the right and may use at most two lines.
    ElidedLabel label(nullptr, Qt::ElideRight, 2);
    const int width = 120;
    const QFontMetrics fm(label.font());
    struct Case {
        const char *name;
        QString text;
        int lines;
        bool elided;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Fix"), 1, false},
        {"words", QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen"), 2, true},
        {"one long token", QStringLiteral("https://example.com/") + QString(200, QLatin1Char('b')), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        label.setText(c.text);
        const QStringList lines = label.linesForWidth(width);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.last().endsWith(QStringLiteral("…")), c.elided);
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
        // Height follows the line count; a two-line case must be exactly twice the line spacing.
        EXPECT_EQ(label.heightForWidth(width), c.lines * fm.lineSpacing());
        // It never insists on the width of its text.
        EXPECT_LE(label.minimumSizeHint().width(), width);
    }
}

// Every value carries angle-bracket markup that a label in rich or automatic format would render,
// so each label must be plain text and show the markup as written.
TEST(RepoRowWidget, ValueTextsAreNeverRichText)
{
    TempHome home;
    AppState app(new StationStore());
    RepoInfo repo;
    repo.path = QStringLiteral("/src/<b>api</b>");
    repo.name = QStringLiteral("<b>api</b>");
    repo.branch = QStringLiteral("<i>feature</i>");
    repo.untracked = {QStringLiteral("docs/<b>notes.txt")};
    CommitInfo commit;
    commit.hash = commit.hashShort = QStringLiteral("abc1234");
    commit.message = QStringLiteral("<h1>Fix</h1> &amp; more");
    commit.author = QStringLiteral("<b>Ann</b>");
    commit.dateRelative = QStringLiteral("2 days ago");
    RepoRowView row(&app, repo, true, [&](const QString &, int) {
        return QtFuture::makeReadyFuture(QList<CommitInfo>{commit});
    });
    ASSERT_TRUE(waitUntil([&] { return !row.recentCommits().isEmpty(); }));

    EXPECT_EQ(row.branchText(), QStringLiteral("Rama: <i>feature</i>*"));
    QStringList texts;
    for (QLabel *label : row.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    // The author and the relative time are joined with a middle dot.
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Ann</b> · 2 days ago")));
    EXPECT_EQ(row.details()->changeTexts(), QStringList{"U docs/<b>notes.txt"});
    EXPECT_EQ(row.findChild<ElidedLabel *>(QStringLiteral("repoName"))->text(), QStringLiteral("<b>api</b>"));
    EXPECT_EQ(row.findChild<ElidedLabel *>(QStringLiteral("commitMessage"))->text(),
              QStringLiteral("<h1>Fix</h1> &amp; more"));
    // One untracked file gives a count of one on the badge.
    EXPECT_EQ(row.findChild<Chip *>(QStringLiteral("changesBadge"))->text(), QStringLiteral("1"));
}

// Name, branch, refs, commit message and the untracked path all run past 100 characters, and none
// of them may raise the row's minimum width.
TEST(RepoRowWidget, LongValuesNeverWidenTheRow)
{
    TempHome home;
    AppState app(new StationStore());
    const QString longName = QStringLiteral("feature/") + QString(120, QLatin1Char('x'));
    RepoInfo repo;
    repo.path = QStringLiteral("/src/api");
    repo.name = QStringLiteral("api-") + QString(120, QLatin1Char('n'));
    repo.branch = longName;
    repo.behind = 3;
    repo.ahead = 2;
    repo.untracked = {QStringLiteral("docs/") + QString(120, QLatin1Char('f')) + QStringLiteral(".txt")};
    CommitInfo commit;
    commit.hash = commit.hashShort = QStringLiteral("abc1234");
    commit.refs = QStringLiteral("HEAD -> ") + longName + QStringLiteral(", tag: ") + longName;
    commit.message = QStringLiteral("see https://example.com/") + QString(200, QLatin1Char('u'));
    RepoRowView row(&app, repo, true, [&](const QString &, int) {
        return QtFuture::makeReadyFuture(QList<CommitInfo>{commit});
    });
    ASSERT_TRUE(waitUntil([&] { return !row.recentCommits().isEmpty(); }));
    // A narrow window still has room for the whole row: long texts are cut, not pushed out.
    EXPECT_LT(row.minimumSizeHint().width(), 400);
    row.setExpanded(false);
    // When the row is collapsed, its minimum width stays under 400 px as well.
    EXPECT_LT(row.minimumSizeHint().width(), 400);
}

#include "GitFixture.h"
#include "TempHome.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/ElidedLabel.h"
#include "git/views/PillButton.h"
#include "git/views/RepoDetailsView.h"
#include "git/views/RepoRowView.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(ElidedLabelWidget, ElidesOnlyWhatDoesNotFitAndKeepsBothEnds)
{
    ElidedLabel label;
    label.setText(QStringLiteral("alpha-service-gateway-omega"));
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), label.text());

    label.resize(label.sizeHint().width() / 2, label.height());
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("alp")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ega")));
}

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
    EXPECT_TRUE(texts.contains(QStringLiteral("<h1>Fix</h1> &amp; more")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Ann</b> · 2 days ago")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>notes.txt")));
    EXPECT_EQ(row.findChild<ElidedLabel *>(QStringLiteral("repoName"))->text(), QStringLiteral("<b>api</b>"));
    EXPECT_EQ(row.findChild<PillButton *>(QStringLiteral("changesBadge"))->text(), QStringLiteral("1"));
}

/*
 * Checks how CommitInfo reads a commit's decoration string. parsedRefs splits it on commas into
 * refs with their kinds, in order and with duplicates kept. isLocalOnly gives a yes or no for the
 * same string, and Ref::id joins the kind's name and the ref's name with a colon.
 */
#include "git/models/CommitInfo.h"

#include <gtest/gtest.h>

using Kind = CommitInfo::RefKind;
using Ref = CommitInfo::Ref;

TEST(CommitInfo, DecorationsParseInOrderAndDecideLocalOnly)
{
    // Each row pairs a decoration with its expected refs in order and its local-only answer. An
    // empty decoration gives no refs and false, a tag alone gives false, and HEAD alone gives
    // true.
    const struct {
        QString decoration;
        QList<Ref> refs;
        bool localOnly;
    } cases[] = {
        {QString(), {}, false},
        {QStringLiteral("HEAD -> main, origin/main, origin/HEAD, tag: 1.2.0"),
         {{QStringLiteral("HEAD"), Kind::head},
          {QStringLiteral("main"), Kind::branchLocal},
          {QStringLiteral("origin/main"), Kind::branchRemote},
          {QStringLiteral("origin/HEAD"), Kind::branchRemote},
          {QStringLiteral("1.2.0"), Kind::tag}},
         false},
        {QStringLiteral("HEAD -> main"), {{QStringLiteral("HEAD"), Kind::head}, {QStringLiteral("main"), Kind::branchLocal}}, true},
        // A slash is all that tells a remote branch apart.
        {QStringLiteral("HEAD -> feature/login"),
         {{QStringLiteral("HEAD"), Kind::head}, {QStringLiteral("feature/login"), Kind::branchRemote}},
         false},
        {QStringLiteral("HEAD"), {{QStringLiteral("HEAD"), Kind::head}}, true},
        {QStringLiteral("tag: beta"), {{QStringLiteral("beta"), Kind::tag}}, false},
        {QStringLiteral(" develop ,, origin/develop "),
         {{QStringLiteral("develop"), Kind::branchLocal}, {QStringLiteral("origin/develop"), Kind::branchRemote}},
         false},
        {QStringLiteral("main, main"), {{QStringLiteral("main"), Kind::branchLocal}, {QStringLiteral("main"), Kind::branchLocal}}, true},
        // Tabs and no-break spaces are trimmed; a line break is part of the name.
        {QStringLiteral("\tmain\u00a0,\nx"), {{QStringLiteral("main"), Kind::branchLocal}, {QStringLiteral("\nx"), Kind::branchLocal}}, true},
    };
    // Each case gets a fresh CommitInfo with only refs set, and the decoration is printed on
    // failure to show which row broke.
    for (const auto &c : cases) {
        CommitInfo commit;
        commit.refs = c.decoration;
        EXPECT_EQ(commit.parsedRefs(), c.refs) << c.decoration.toStdString();
        EXPECT_EQ(commit.isLocalOnly(), c.localOnly) << c.decoration.toStdString();
    }
}

// The kind's name comes first, so a tag and a local branch with the same name get different ids,
// tag:v1 against branchLocal:v1.
TEST(CommitInfo, RefIdIsKindNameAndLabel)
{
    EXPECT_EQ((Ref{QStringLiteral("origin/main"), Kind::branchRemote}.id()), QStringLiteral("branchRemote:origin/main"));
    EXPECT_EQ((Ref{QStringLiteral("HEAD"), Kind::head}.id()), QStringLiteral("head:HEAD"));
    EXPECT_EQ((Ref{QStringLiteral("v1"), Kind::tag}.id()), QStringLiteral("tag:v1"));
    EXPECT_EQ((Ref{QStringLiteral("main"), Kind::branchLocal}.id()), QStringLiteral("branchLocal:main"));
}

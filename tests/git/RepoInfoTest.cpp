/*
 * Tests for RepoInfo: health() picks one colour by a fixed precedence, the counting helpers and
 * equality follow the file lists, and the health colours round-trip through exact raw texts.
 * fromJson must accept what CompanionJson::toJson writes and refuse any document with a missing or
 * wrongly typed key. The repo helper builds every value from one fixed path, name, folder and
 * branch, so each case differs only in the counts and lists it passes.
 */
#include "git/models/RepoInfo.h"

#include "companion/CompanionJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using Health = RepoInfo::HealthColor;

namespace {

// Arguments map in order to ahead, behind, modified, untracked and conflicts; the staged list is
// always empty here, so tests that need staged entries set that field after construction.
RepoInfo repo(qint64 ahead, qint64 behind, QList<FileChange> modified = {}, QStringList untracked = {},
              QStringList conflicts = {})
{
    return RepoInfo{QStringLiteral("/w/r"), QStringLiteral("r"), QStringLiteral("/w"), QStringLiteral("main"),
                    ahead, behind, modified, {}, untracked, conflicts};
}

} // namespace

TEST(RepoInfo, HealthFollowsItsPrecedence)
{
    const QList<FileChange> oneModified = {{QStringLiteral("a"), QStringLiteral("M")}};
    // Each row carries its own label so a failing EXPECT names the precedence step that broke.
    const struct {
        const char *what;
        RepoInfo info;
        Health expected;
    } cases[] = {
        {"conflict outranks behind", repo(0, 3, {}, {}, {QStringLiteral("c")}), Health::conflict},
        {"behind outranks local changes", repo(0, 1, {}, {QStringLiteral("u")}), Health::behind},
        {"local changes outrank ahead", repo(2, 0, oneModified), Health::dirty},
        {"untracked alone is dirty", repo(0, 0, {}, {QStringLiteral("u")}), Health::dirty},
        {"ahead alone", repo(2, 0), Health::ahead},
        {"nothing at all", repo(0, 0), Health::clean},
        {"a negative count is zero", repo(0, -1), Health::clean},
    };
    // The order checked is conflict, then behind, then modified or untracked, then ahead, then
    // clean; a behind count of -1 must read as zero and give clean.
    for (const auto &c : cases)
        EXPECT_EQ(c.info.health(), c.expected) << c.what;
}

TEST(RepoInfo, DerivedCountsAndFlags)
{
    RepoInfo info = repo(0, 0);
    info.modified = {{QStringLiteral("a"), QStringLiteral("M")}};
    info.staged = {{QStringLiteral("a"), QStringLiteral("M")}};
    EXPECT_EQ(info.changeCount(), 2) << "modified and staged count separately";
    EXPECT_TRUE(info.hasLocalChanges());

    // A conflict alone adds one to changeCount yet leaves hasLocalChanges false, so the two
    // helpers look at different lists.
    const RepoInfo conflicted = repo(0, 0, {}, {}, {QStringLiteral("c")});
    EXPECT_TRUE(conflicted.hasConflicts());
    EXPECT_FALSE(conflicted.hasLocalChanges()) << "conflicts are not local changes";
    EXPECT_EQ(conflicted.changeCount(), 1);
}

TEST(RepoInfo, EqualityCoversEveryFieldAndIgnoresUnicodeForm)
{
    const RepoInfo a = repo(1, 0);
    RepoInfo b = a;
    b.branch = QStringLiteral("dev");
    EXPECT_NE(a, b);
    // Only the branch differs, so the values are unequal while id() stays the same: id() does not
    // follow the branch.
    EXPECT_EQ(a.id(), b.id());

    RepoInfo untracked = a;
    untracked.untracked = {QStringLiteral("x")};
    EXPECT_NE(a, untracked);

    // "é" precomposed and as "e" + combining acute are the same text.
    RepoInfo composed = a;
    composed.untracked = {QString::fromUtf8("caf\u00e9")};
    RepoInfo decomposed = a;
    decomposed.untracked = {QString::fromUtf8("cafe\u0301")};
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash equally for QHash lookups, so qHash has to treat both Unicode forms
    // alike, just as operator== does.
    EXPECT_EQ(qHash(composed), qHash(decomposed));
}

TEST(RepoInfo, HealthRawTextsAreExact)
{
    // Every colour from allHealthColors must survive rawValue followed by healthColorFromRaw
    // unchanged.
    for (Health color : RepoInfo::allHealthColors())
        EXPECT_EQ(RepoInfo::healthColorFromRaw(RepoInfo::rawValue(color)), color);
    EXPECT_EQ(RepoInfo::rawValue(Health::conflict), QStringLiteral("conflict"));
    // Parsing is exact: different case, a plural, empty text and a leading space all give no
    // value.
    for (const char *raw : {"Clean", "conflicts", "", " clean"})
        EXPECT_FALSE(RepoInfo::healthColorFromRaw(QString::fromUtf8(raw)).has_value()) << raw;
}

TEST(RepoInfo, WireFormRoundTripsAndRejectsAnyMissingOrMistypedKey)
{
    RepoInfo info = repo(2, 1, {{QStringLiteral("a b"), QStringLiteral("M")}}, {QStringLiteral("u")});
    info.staged = {{QStringLiteral("s"), QStringLiteral("A")}};
    const nlohmann::ordered_json written = CompanionJson::toJson(info);
    EXPECT_EQ(RepoInfo::fromJson(written), info);
    // A default RepoInfo round-trips too; since a missing key is refused, toJson must write empty
    // lists and texts as keys rather than leave them out.
    EXPECT_EQ(RepoInfo::fromJson(CompanionJson::toJson(RepoInfo{})), RepoInfo{}) << "empty lists and texts";

    const struct {
        const char *what;
        std::function<void(nlohmann::ordered_json &)> spoil;
    } cases[] = {
        {"no conflicts", [](auto &j) { j.erase("conflicts"); }},
        {"ahead as text", [](auto &j) { j["ahead"] = "2"; }},
        {"ahead as a fraction", [](auto &j) { j["ahead"] = 2.5; }},
        {"behind beyond 64 bits", [](auto &j) { j["behind"] = std::uint64_t(1) << 63; }},
        {"null branch", [](auto &j) { j["branch"] = nullptr; }},
        {"change without status", [](auto &j) { j["modified"][0].erase("status"); }},
        {"untracked holds a number", [](auto &j) { j["untracked"].push_back(1); }},
        {"staged is an object", [](auto &j) { j["staged"] = nlohmann::ordered_json::object(); }},
    };
    for (const auto &c : cases) {
        // Each case spoils a fresh copy of the good document, so exactly one defect is checked at
        // a time.
        nlohmann::ordered_json json = written;
        c.spoil(json);
        EXPECT_FALSE(RepoInfo::fromJson(json).has_value()) << c.what;
    }
    // A top-level array instead of an object is refused as well.
    EXPECT_FALSE(RepoInfo::fromJson(nlohmann::ordered_json::array()).has_value());
}

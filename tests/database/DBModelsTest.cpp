/*
 * Checks the database layer's plain value types and helpers, none of which need a running server.
 * Covered are the error descriptions, how DBInstance reads its TLS mode and its JSON, equality and
 * the engine tables, and the shape and uniqueness of generated instance ids. Further tests cover
 * how postgres cells print doubles, instants and values that cannot be decoded, the scan that
 * tells whether SQL changes data, and the ResultRows block with its sharing between copies.
 */
#include "database/DBInstance.h"
#include "database/DBQueryError.h"
#include "database/PostgresCells.h"
#include "database/QueryResult.h"
#include "database/SqlText.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// Payloads are inserted as given: an empty one leaves the prefix ending in its space, and
// surrounding spaces and newlines are kept; a PlatformError's description is its text alone.
TEST(DBQueryError, DescriptionsInsertPayloadsVerbatim)
{
    const struct {
        DBQueryError error;
        QString text;
    } cases[] = {
        {DBQueryError::toolNotInstalled(QStringLiteral("sqlcmd"), QStringLiteral("x")),
         QStringLiteral("sqlcmd no está instalado.\n\nx")},
        {DBQueryError::connectionFailed(QString()), QStringLiteral("Error de conexión: ")},
        {DBQueryError::queryFailed(QStringLiteral("  M\n")), QStringLiteral("Error en la consulta:   M\n")},
        {DBQueryError::timeout(), QStringLiteral("La consulta superó el timeout")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.error.description(), c.text);
    EXPECT_EQ(DBFailure(PlatformError{QStringLiteral("tls")}).description(), QStringLiteral("tls"));
}

// Matching ignores case but nothing else: a leading space or an unrecognised value such as
// verify-full falls to preferred.
TEST(DBInstance, TlsModeIsReadLowerCasedButNotTrimmed)
{
    using M = DBInstance::TlsMode;
    const std::pair<const char *, M> cases[] = {
        {"disable", M::none},    {"OFF", M::none},        {"no", M::none},           {"REQUIRE", M::required},
        {"Yes", M::required},    {"on", M::required},     {" require", M::preferred}, {"verify-full", M::preferred},
        {"", M::preferred},      {"prefer", M::preferred},
    };
    for (const auto &[text, mode] : cases) {
        DBInstance p;
        p.sslMode = QString::fromLatin1(text);
        EXPECT_EQ(p.tlsMode(), mode) << '"' << text << '"';
    }
}

// A document with an extra key still decodes and round-trips through toJson; swapping in an
// unknown engine, a string or floating port, a null name or a numeric sslMode, or dropping a key,
// makes fromJson fail.
TEST(DBInstance, JsonNeedsAllNineKeysWithExactTypes)
{
    const auto good = nlohmann::ordered_json::parse(R"({"id":"a","name":"n","engine":"mssql","host":"h","port":1433,
        "database":"","username":"u","password":"p","sslMode":"prefer","extra":true})");
    const auto decoded = DBInstance::fromJson(good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->engine, DBInstance::Engine::mssql);
    EXPECT_EQ(decoded->port, 1433);
    EXPECT_EQ(DBInstance::fromJson(decoded->toJson()), decoded);

    const std::pair<const char *, nlohmann::ordered_json> broken[] = {
        {"engine", "mysql"}, {"port", "5432"}, {"port", 5432.0}, {"name", nullptr}, {"sslMode", 1},
    };
    for (const auto &[key, value] : broken) {
        auto j = good;
        j[key] = value;
        EXPECT_FALSE(DBInstance::fromJson(j)) << key << "=" << value.dump();
    }
    auto missing = good;
    missing.erase("sslMode");
    EXPECT_FALSE(DBInstance::fromJson(missing));
}

// Equality compares every field, password included, so two instances sharing one id can still
// differ.
TEST(DBInstance, EqualityIdentityAndEngines)
{
    DBInstance a;
    a.id = QStringLiteral("k3x");
    a.password = QStringLiteral("one");
    DBInstance b = a;
    b.password = QStringLiteral("two");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);

    EXPECT_EQ(DBInstance::allEngines(), (QList<DBInstance::Engine>{DBInstance::Engine::postgres, DBInstance::Engine::mssql}));
    EXPECT_EQ(DBInstance::displayName(DBInstance::Engine::mssql), QStringLiteral("SQL Server"));
    EXPECT_EQ(DBInstance::defaultPort(DBInstance::Engine::postgres), 5432);
    EXPECT_EQ(DBInstance::rawValue(DBInstance::Engine::postgres), QStringLiteral("postgres"));

    // A NaN elapsed makes a result unequal to itself, which shows elapsed is compared as a plain
    // double.
    QueryResult r;
    r.elapsed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(r == r);
}

// The pattern allows 9 to 17 lower-case base-36 characters; 3000 ids made in a tight loop must all
// be distinct.
TEST(DBInstance, InstanceIdsAreTimePlusRandomBase36)
{
    const QRegularExpression shape(QStringLiteral("^[0-9a-z]{8,9}[0-9a-z]{1,8}$"));
    QSet<QString> seen;
    for (int i = 0; i < 3000; ++i) {
        const QString id = makeInstanceId();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 3000);
}

// Each value prints as the shortest text that reads back to the same double, keeping .0 on whole
// values, a sign on negative zero and at least two exponent digits. 2^53 is written in full while
// 1e16 switches to an exponent, and 0.1f widened to double shows all 17 significant digits.
TEST(PostgresCells, DoublesPrintTheirShortestRoundTripText)
{
    const std::pair<double, const char *> cases[] = {
        {0.1, "0.1"},
        {2.0, "2.0"},
        {100.0, "100.0"},
        {-12.5, "-12.5"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {0.0001, "0.0001"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1.2345678901234567e300, "1.2345678901234567e+300"},
        {double(0.1f), "0.10000000149011612"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(PostgresCells::formatDouble(value), QString::fromLatin1(text)) << text;
}

// Instants are milliseconds since 1970 in UTC; -1 lands on the last millisecond of 1969, so
// negatives count back across the epoch, and two dates check leap days.
TEST(PostgresCells, InstantsAndUndecodableCells)
{
    EXPECT_EQ(PostgresCells::formatInstant(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(PostgresCells::formatInstant(-1), QStringLiteral("1969-12-31T23:59:59.999Z"));
    EXPECT_EQ(PostgresCells::formatInstant(1709647629123), QStringLiteral("2024-03-05T14:07:09.123Z"));
    EXPECT_EQ(PostgresCells::formatInstant(1709208000000), QStringLiteral("2024-02-29T12:00:00.000Z"));
    EXPECT_EQ(PostgresCells::formatInstant(-26524800000), QStringLiteral("1969-02-28T00:00:00.000Z"));
    // A value whose length does not fit its type falls back to the type's name.
    EXPECT_EQ(PostgresCells::cellText(23, QByteArray("\x01\x02", 2)), QStringLiteral("<INT4>"));
    // An oid without a known name is shown by its number.
    EXPECT_EQ(PostgresCells::cellText(16385, QByteArray("x")), QStringLiteral("<UNKNOWN 16385>"));
    EXPECT_EQ(PostgresCells::cellText(1007, QByteArray("x")), QStringLiteral("<_INT4>"));
}

TEST(SqlText, DataChangesAreFoundOutsideCommentsAndLiterals)
{
    const std::pair<const char *, bool> cases[] = {
        {"SELECT * FROM t", false},
        {"select 'insert into t' -- delete\n/* update */ from t", false},
        {"SELECT $body$ DELETE $body$, \"update\"", false},
        {"SELECT E'it\\'s' || 'a''b', x FROM t", false},
        {"SELECT updated_at FROM t", false},
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", true},
        {"insert into t select 1", true},
        {"/* /* nested */ still comment */ MERGE INTO t USING s ON true WHEN MATCHED THEN DO NOTHING", true},
        {"SELECT 1; update t set x = 1", true},
        // A backslash ends nothing in a plain literal, even right after a word ending in E.
        {"SELECT 1 FROM t WHERE'\\'='\\' ; DELETE FROM t", true},
    };
    for (const auto &[sql, changes] : cases)
        EXPECT_EQ(SqlText::changesData(QString::fromUtf8(sql), SqlText::Dialect::postgres), changes) << sql;
}

// A result's rows in one block: each row keeps its own cells (empty ones too), a copy shares the
// block until one side is changed, and text that is not UTF-8 reads with replacement characters.
TEST(ResultRows, RowsKeepTheirCellsAndCopiesStayApart)
{
    // The middle row has no cells at all, and NULL here is ordinary text.
    ResultRows rows{{"1", "", "a"}, {}, {"ü", "NULL"}};
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.cellCount(0), 3);
    EXPECT_EQ(rows.cellCount(1), 0);
    EXPECT_EQ(rows.cell(2, 0), QStringLiteral("ü"));
    EXPECT_EQ(rows.cellUtf8(0, 1), QByteArrayView(""));
    EXPECT_EQ(rows.cellUtf8(0, 3), QByteArrayView()) << "past the row's end";
    EXPECT_EQ(rows.joinedUtf8(0, '\t'), QByteArray("1\t\ta"));
    EXPECT_EQ(rows, (QList<QStringList>{{"1", "", "a"}, {}, {"ü", "NULL"}}));

    // Appending to the copy detaches it from the shared block; appendCell then endRow build a row
    // one cell at a time, and the invalid byte reads back as U+FFFD.
    ResultRows copy = rows;
    copy << QStringList{"later"};
    copy.appendCell("\xff x");
    copy.endRow();
    EXPECT_EQ(rows.size(), 3) << "the copy's rows are its own";
    EXPECT_EQ(copy.size(), 5);
    EXPECT_EQ(copy.last(), QStringList{QStringLiteral("\uFFFD x")});
    EXPECT_FALSE(copy == rows);

    // releaseInBackground empties this holder at once, while the rows stay readable through the
    // other holder.
    ResultRows released = rows;
    released.releaseInBackground();
    EXPECT_TRUE(released.isEmpty());
    EXPECT_EQ(rows.row(0), (QStringList{"1", "", "a"})) << "the other holder keeps the rows";
}

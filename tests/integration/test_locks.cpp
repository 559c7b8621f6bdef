// Locks between clients and the library's system tables, against the private server: the lock
// tables and update-log tables, table locks, the owner identity, the lock column widths, record
// locks from one and from two processes, and the pirasql-locks tool on a killed client's locks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"
#include "peerprocess.h"
#include "platform/platform.h"

using namespace backendtest;
using testsupport::ToolRun;

namespace {

// The schema every test here starts from; the information_schema queries below spell the same name
// out in their own text, so a change here must be made there as well.
constexpr const char* kDb = "pirasql_locks";

// Another client of the library in a process of its own (tests/peer/lock_peer.cpp).
class Peer : public testsupport::PeerProcess {
public:
    // The peer gets the same server password as this process; it can act only after init() has
    // answered 0.
    Peer() : PeerProcess(LOCK_PEER_PATH, server().password) {}
    long init() {
        auto sd = server();
        // Builds the peer's first request from the same server description this process uses, so
        // both clients work on one schema under one user; the peer's numeric answer is returned as
        // it comes.
        return ask("init|" + sd.serverArg() + "|" + kDb + "|" + sd.user);
    }
};

// An empty user or password means the server's own, so an empty value can't be passed to the tool
// on purpose.
ToolRun runTool(const std::string& extra, const std::string& user = "", const std::string& password = "") {
    auto sd = server();
    return testsupport::runLockTool(LOCK_TOOL_PATH, sd.serverArg(), kDb, user.empty() ? sd.user : user,
                                    password.empty() ? sd.password : password, extra);
}

// Gives what the lock rows are expected to hold in ClientUserPc: at most the first 15 characters
// of the computer name, or "?" when it has none. A 20-character name is expected cut to its first
// 15.
std::string expectedComputerName() {
    std::string name = platform::computerName().substr(0, 15);
    return name.empty() ? "?" : name;
}

class Locks : public ::testing::Test {
protected:
    // Each test gets a fresh schema, an initialised library and freshly made lock tables; "~~~" is
    // the only confirmation word the first test sees accepted.
    void SetUp() override {
        cleanStart(kDb);
        // A failed clean start stops here, so the library is never initialised against a half-made
        // schema.
        if (HasFatalFailure()) return;
        ASSERT_EQ(initLibrary(kDb), 0);
        ASSERT_EQ(Sql_createLockTables("~~~"), 0);
    }
    // Closing after every test makes each one begin with its own initLibrary call.
    void TearDown() override { Sql_Close(); }

    // Reads through a connection of its own, apart from the library's session; an empty condition
    // counts the whole table.
    static std::string count(const std::string& table, const std::string& where = "") {
        Direct d(kDb);
        return d.scalar("SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
    }
    // Runs any single-value query on a separate connection and returns that value as text.
    static std::string one(const std::string& sql) {
        Direct d(kDb);
        return d.scalar(sql);
    }
};

// ---- System tables --------------------------------------------------------------------------

TEST_F(Locks, CreateLockTablesNeedsTheConfirmationWordAndThenEmptiesBoth) {
    Direct d(kDb);
    // One row in each lock table, so that both a refusal (rows kept) and an accepted word (rows
    // gone) can be seen.
    ASSERT_EQ(d.exec("INSERT INTO LockTable (PiraTable, LockDateTime, ClientUserPc, ClientPid, ServerInfo, "
                     "ServerThreadId) VALUES ('T1', NOW(), 'pc', 1, 'h', 1)"),
              "");
    ASSERT_EQ(d.exec("INSERT INTO LockRecord (PiraTable, chiave_record, LockDateTime, numLogico, ClientUserPc, "
                     "ClientPid, ServerInfo, ServerThreadId) VALUES ('T1', 'K', NOW(), 1, 'pc', 1, 'h', 1)"),
              "");
    // Trace lines written from here on belong to this test's calls; the counts below look only at
    // them.
    const size_t mark = traceLines().size();
    // Words near the accepted one (two or four tildes, a leading blank), the empty word and other
    // text must each give -1.
    for (const char* word : {"~~", "~~~~", "", " ~~~", "xyz"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Sql_createLockTables(word), -1);
    }
    EXPECT_EQ(Sql_createLockTables(nullptr), -1);
    // No drop line in the trace: a refused word is turned down before any statement reaches the
    // server.
    EXPECT_EQ(countContaining(traceLinesSince(mark), "Delete Lock Tables if any"), 0) << "nothing ran";
    EXPECT_EQ(count("LockTable"), "1");
    EXPECT_EQ(count("LockRecord"), "1");

    // The accepted word drops both tables and makes them again, so the seeded rows are gone.
    EXPECT_EQ(Sql_createLockTables("~~~"), 0);
    EXPECT_EQ(count("LockTable"), "0");
    EXPECT_EQ(count("LockRecord"), "0");
    auto lines = traceLinesSince(mark);
    // One drop and two creates for the one accepted call; the refused calls added none.
    EXPECT_EQ(
        countLines(lines, "100;LOCK.DROP;MySqlForAbalForAbal::SystemCreateLockTable;-1;;Delete Lock Tables if any"), 1);
    EXPECT_EQ(
        countLines(lines, "100;LOCK.CREATE;MySqlForAbalForAbal::SystemCreateLockTable;-1;;Create Record-Lock Table"),
        1);
    EXPECT_EQ(
        countLines(lines, "100;LOCK.CREATE;MySqlForAbalForAbal::SystemCreateLockTable;-1;;Create Tables-Lock Table"),
        1);
    EXPECT_EQ(countContaining(lines, ";eSql_createLockTables;-1;;returned=(0)''"), 1);
    // The unique key on table and key, and the library's character set and collation.
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'LockRecord' AND NON_UNIQUE = 0 AND INDEX_NAME <> 'PRIMARY'"),
              "2");
    // The expected collation is asked of the server itself: converting an empty string to the
    // library's character set and collation and asking COLLATION gives the name the table should
    // carry.
    EXPECT_EQ(one("SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'LockTable'"),
              one("SELECT COLLATION(CONVERT('' USING " + gBackend->charSet + ") COLLATE " + gBackend->collation + ")"));
}

// Creating a log table that already exists must keep it as it is, rows included.
TEST_F(Locks, CreateLogTableTwiceKeepsItsRows) {
    const size_t mark = traceLines().size();
    // Code "01" gives the table updatesLog01.
    ASSERT_EQ(Sql_CreateLogTable("01"), 0);
    Direct d(kDb);
    // The row names no caller column, so the value read back at the next check is that column's
    // default.
    ASSERT_EQ(d.exec("INSERT INTO updatesLog01 (cmdId, updId, fileId, updDate, retValue, errorMsg, cmdSql) VALUES "
                     "(1, 'u', 'f', '202401010000', 0, '', 'x')"),
              "");
    EXPECT_EQ(Sql_CreateLogTable("01"), 0);
    EXPECT_EQ(count("updatesLog01"), "1");
    EXPECT_EQ(one("SELECT caller FROM updatesLog01"), "?");
    EXPECT_EQ(one("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'updatesLog01'"),
              "InnoDB");
    // An empty code makes the table with no suffix, updatesLog, empty at first.
    EXPECT_EQ(Sql_CreateLogTable(""), 0);
    EXPECT_EQ(count("updatesLog"), "0");
    // A null code is taken like the empty one and gives the same table again without error.
    EXPECT_EQ(Sql_CreateLogTable(nullptr), 0) << "no code: the table without one";

    // A code that is not a plain name stays inside the table name.
    EXPECT_EQ(Sql_CreateLogTable("A-1 (x INT); --"), 0);
    // The whole odd code, blanks, parentheses and semicolon included, became part of one table
    // name: exactly one table by that name exists.
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'updatesLogA-1 (x INT); --'"),
              "1");

    auto lines = traceLinesSince(mark);
    // Five calls were made since the mark ("01" twice, "", null and the odd code), each tracing
    // one announcement.
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_CreateLogTable;-1;-;Going to create log Table for company '^."), 5);
    // Only the two calls with code "01" name that company in the create line.
    EXPECT_EQ(
        countLines(lines,
                   "100;LOG.CREATE;MySqlForAbalForAbal::SystemCreateLogTable;-1;;Create Lock Table for company 01"),
        2);
    // All five calls report a return of 0 in the trace.
    EXPECT_EQ(
        countLines(lines, "100;LOG.CREATE;MySqlForAbalForAbal::SystemCreateLogTable;-1;;Create Lock Table returned 0"),
        5);
}

TEST_F(Locks, DeleteLogTablesByCodeAndAll) {
    // This connection is used below to make a table that is not a log table.
    Direct d(kDb);
    const size_t mark = traceLines().size();
    // Nothing to delete yet.
    EXPECT_EQ(Sql_DeleteLogTables("~~~", "*"), 0);
    // The first "*" deletion runs on a schema with no log tables and still returns 0.
    auto lines = traceLinesSince(mark);
    EXPECT_EQ(countLines(lines, "100;LOG.DROP;MySqlForAbalForAbal::SystemDeleteLogTables;-1;;No tables to delete"), 1);
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_DeleteLogTables;-1;;Going to delete all dbUpdate log Tables"), 1);

    // Makes updatesLog01, updatesLog02, updatesLog and updatesLog03.
    for (const char* code : {"01", "02", "", "03"}) ASSERT_EQ(Sql_CreateLogTable(code), 0) << code;
    // A table outside the log-table names, to show that "*" removes only log tables.
    ASSERT_EQ(d.exec("CREATE TABLE other_table (a INT)"), "");

    // A wrong confirmation word gives -1, like a null one on the next line.
    EXPECT_EQ(Sql_DeleteLogTables("~~", "01"), -1);
    EXPECT_EQ(Sql_DeleteLogTables(nullptr, "*"), -1);
    // A count of 0 here means updatesLog01 still exists, empty: neither refused call dropped it.
    EXPECT_EQ(count("updatesLog01"), "0") << "still there";

    // A second mark, so the trace counts below cover only the accepted deletions.
    const size_t mark2 = traceLines().size();
    // Deleting code "01" leaves three log tables: 02, the one without a code, and 03.
    EXPECT_EQ(Sql_DeleteLogTables("~~~", "01"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME LIKE 'updatesLog%'"),
              "3");
    // Asking again for a table that is already gone is not an error.
    EXPECT_EQ(Sql_DeleteLogTables("~~~", "01"), 0) << "an absent table is no error";
    // The empty code deletes updatesLog, the table without a suffix.
    EXPECT_EQ(Sql_DeleteLogTables("~~~", ""), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'updatesLog'"),
              "0");
    // "*" removes the two log tables still there, updatesLog02 and updatesLog03.
    EXPECT_EQ(Sql_DeleteLogTables("~~~", "*"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME LIKE 'updatesLog%'"),
              "0");
    // A count of 0 means other_table still exists: the "*" deletion left it.
    EXPECT_EQ(count("other_table"), "0") << "other tables stay";
    lines = traceLinesSince(mark2);
    // The two calls with code "01" each announce that table, the second one too though it was
    // gone.
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_DeleteLogTables;-1;;Going to delete log Table UpdatesLog01"), 2);
    // Four calls since mark2: three traces report one table deleted and the "*" call reports two.
    EXPECT_EQ(countLines(lines, "100;LOG.DROP;MySqlForAbalForAbal::SystemDeleteLogTables;-1;;Deleted 1 tables."), 3);
    EXPECT_EQ(countLines(lines, "100;LOG.DROP;MySqlForAbalForAbal::SystemDeleteLogTables;-1;;Deleted 2 tables."), 1);
    EXPECT_EQ(countContaining(lines, ";eSql_DeleteLogTables;-1;;DeleteLogTables returned=(0)''"), 4);
    // The deletions must leave no table registered under number 49999.
    EXPECT_FALSE(gBackend->findTable(49999)) << "the listing's number is free again";
}

// ---- Table locks and the owner identity ------------------------------------------------------

TEST_F(Locks, LockTablesLocksEveryNamedTableAsOneAndRecordsTheOwner) {
    // The first statement of the session: the owner's thread must already be the real one.
    ASSERT_EQ(Sql_LockTables("A,B"), 0);
    // "A,B" gives one row per name.
    EXPECT_EQ(count("LockTable"), "2");
    EXPECT_EQ(count("LockTable", "PiraTable IN ('A', 'B')"), "2");
    // The thread recorded for A is compared with the library's own connection below.
    const std::string thread = one("SELECT ServerThreadId FROM LockTable WHERE PiraTable = 'A'");
    // A recorded thread of 0 would mean the owner was written before the session's real thread was
    // known.
    EXPECT_NE(thread, "0");
    ServerInfo info;
    gBackend->serverInfo(info);
    // The recorded thread is the one the library reports for its own connection.
    EXPECT_EQ(thread, std::to_string(info.threadId));
    // That thread is live on the server, which is what the stale-lock tool checks later.
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + thread), "1");
    // ClientPid holds this process's id.
    EXPECT_EQ(one("SELECT ClientPid FROM LockTable WHERE PiraTable = 'B'"), std::to_string(getpid()));
    EXPECT_EQ(one("SELECT ClientUserPc FROM LockTable WHERE PiraTable = 'B'"), expectedComputerName());
    // ServerInfo holds the library's host information, which must not be empty.
    EXPECT_EQ(one("SELECT ServerInfo FROM LockTable WHERE PiraTable = 'B'"), info.hostInfo);
    EXPECT_FALSE(info.hostInfo.empty());
    // No application user was set, so the column stays NULL, which the helper shows as "<NULL>".
    EXPECT_EQ(one("SELECT ClientApplicationUser FROM LockTable WHERE PiraTable = 'B'"), "<NULL>");

    // A list with one name already locked locks none of its names.
    EXPECT_EQ(Sql_LockTables("C,B"), 5008);
    // The refusal leaves no row for C, so a list is taken whole or not at all.
    EXPECT_EQ(count("LockTable", "PiraTable = 'C'"), "0");
    // D alone is free; with A and B that makes three rows.
    EXPECT_EQ(Sql_LockTables("D"), 0);
    EXPECT_EQ(count("LockTable"), "3");
}

TEST_F(Locks, LockTablesBadInput) {
    struct Case {
        const char* names;
        int32_t expected;
    };
    // Each name list paired with the return code the call must give for it.
    const Case cases[] = {
        {"", 5099},                            // nothing named: the server refuses the empty statement
        {nullptr, 5559},                       //
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5099},  // longer than the column
        {"O'Neil", 0},                         // a quote is a name's character, not the statement's
        {"X,,Y", 0},                           // an empty piece is a name of its own
    };
    // A null list is shown as "null" in the failure message.
    for (const Case& c : cases) EXPECT_EQ(Sql_LockTables(c.names), c.expected) << (c.names ? c.names : "null");
    // The stored name keeps its quote; the query doubles it only to write it as an SQL literal.
    EXPECT_EQ(count("LockTable", "PiraTable = 'O''Neil'"), "1");
    // "X,,Y" gives three rows, the empty name among them.
    EXPECT_EQ(count("LockTable", "PiraTable IN ('X', '', 'Y')"), "3");
    // Four rows: O'Neil plus X, the empty name and Y; the empty list, null and the over-long name
    // added none.
    EXPECT_EQ(count("LockTable"), "4");
}

TEST_F(Locks, UnLockTablesRemovesEveryClientsTableLocks) {
    Peer other;
    ASSERT_EQ(other.init(), 0);
    // The peer holds THEIRS before this process asks for it.
    ASSERT_EQ(other.ask("locktables|THEIRS"), 0);
    ASSERT_EQ(Sql_LockTables("MINE"), 0);
    // A name held by another process is refused with the same code as one held by this one.
    EXPECT_EQ(Sql_LockTables("THEIRS"), 5008) << "held by the other process";
    EXPECT_EQ(count("LockTable"), "2");
    // The THEIRS row carries the peer's process id, not this one's.
    EXPECT_NE(one("SELECT ClientPid FROM LockTable WHERE PiraTable = 'THEIRS'"), std::to_string(getpid()));
    // The release removes the other process's row too, not only this client's.
    EXPECT_EQ(Sql_UnLockTables(), 0);
    EXPECT_EQ(count("LockTable"), "0");
    // With every row gone, THEIRS is free for this process.
    EXPECT_EQ(Sql_LockTables("THEIRS"), 0);
}

TEST_F(Locks, ApplicationUserIsRecordedOnTableLocks) {
    // A null user is refused; an empty string is accepted below.
    EXPECT_EQ(Sql_SetApplicationUser(nullptr), 5559);
    ASSERT_EQ(Sql_SetApplicationUser("mario"), 0);
    ASSERT_EQ(Sql_LockTables("T1"), 0);
    EXPECT_EQ(one("SELECT ClientApplicationUser FROM LockTable WHERE PiraTable = 'T1'"), "mario");
    // The empty string replaces "mario" and is stored as an empty value, not NULL.
    ASSERT_EQ(Sql_SetApplicationUser(""), 0);  // replaced, still set
    ASSERT_EQ(Sql_LockTables("T2"), 0);
    EXPECT_EQ(one("SELECT ClientApplicationUser FROM LockTable WHERE PiraTable = 'T2'"), "");
    auto lines = traceLines();
    // The trace records the user set, by name.
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_SetApplicationUser;-1;;nomeUtente='mario'"), 1);
    // With a user set, the INSERT names the ClientApplicationUser column; without one (the
    // record-lock INSERT further down) it leaves the column out.
    EXPECT_EQ(countContaining(lines,
                              "LOCK.TABLES;SqlForAbal::LockTables;-1;;Lock tables: INSERT INTO LockTable  "
                              "(PiraTable, LockDateTime, ClientUserPc, ClientPid, ClientApplicationUser, "
                              "ServerInfo, ServerThreadId) VALUES ('T1', NOW(), '"),
              1);
}

// ---- Lock column widths ----------------------------------------------------------------------

TEST_F(Locks, LockWidthsAreReadFromTheServer) {
    // These are the widths the lock tables made in SetUp give the seven columns.
    ASSERT_EQ(gBackend->ReadLockLimits(-1), 0);
    const SqlForAbal::LockLimits& l = gBackend->lockLimits;
    EXPECT_EQ(l.PiraTable, 40);
    EXPECT_EQ(l.chiave_record, 200);
    EXPECT_EQ(l.LockDateTime, 20);
    EXPECT_EQ(l.ClientUserPc, 256);
    EXPECT_EQ(l.ClientApplicationUser, 256);
    EXPECT_EQ(l.ServerInfo, 500);
    EXPECT_EQ(l.info, 256);

    Direct d(kDb);
    // Narrowing the key column is seen by the next reading, so the widths are read from the server
    // each time.
    ASSERT_EQ(d.exec("ALTER TABLE LockRecord MODIFY chiave_record CHAR(120) BINARY NOT NULL"), "");
    ASSERT_EQ(gBackend->ReadLockLimits(-1), 0);
    EXPECT_EQ(gBackend->lockLimits.chiave_record, 120);

    // A layout without one of the seven columns gives 5116 and keeps what was read before.
    ASSERT_EQ(d.exec("ALTER TABLE LockRecord DROP COLUMN info"), "");
    // After the dropped column the call returns 5116 and keeps every width read before:
    // chiave_record stays 120, info stays 256.
    EXPECT_EQ(gBackend->ReadLockLimits(-1), 5116);
    EXPECT_EQ(gBackend->lockLimits.chiave_record, 120);
    EXPECT_EQ(gBackend->lockLimits.info, 256);
    // Six of the seven columns were found.
    EXPECT_EQ(countContaining(traceLines(), "Field length info collected for only 6 fields"), 1);

    // A text column without a width.
    ASSERT_EQ(d.exec("ALTER TABLE LockRecord ADD COLUMN info TEXT"), "");
    // A column with no width in its type gives 5001, and the trace names the column and its type.
    EXPECT_EQ(gBackend->ReadLockLimits(-1), 5001);
    EXPECT_EQ(countContaining(traceLines(), "Field 'info' does not contain length info, Type = 'text'"), 1);

    ASSERT_EQ(d.exec("DROP TABLE LockRecord"), "");
    // With the table gone the call gives 5099 and leaves no table registered under 49999.
    EXPECT_EQ(gBackend->ReadLockLimits(-1), 5099);
    EXPECT_FALSE(gBackend->findTable(49999));
}

// ---- Record locks -----------------------------------------------------------------------------

constexpr const char* kArt = "ARTLCK";
// The key field's 6 and the data field's 30 match record()'s default lengths; change them
// together.
constexpr const char* kArtStructure = "CODICE $ 6 1,NOME $ 30 0;";
constexpr const char* kArtIndexes = "ARTLCK(CODICE)";

// Every record-lock test starts with ARTLCK open under number 1.
class RecordLocks : public Locks {
protected:
    void SetUp() override {
        Locks::SetUp();
        char noText[] = "";
        // Creates ARTLCK and leaves it open under number 1.
        ASSERT_EQ(Sql_Create_Table(kArt, 1, kArtStructure, kArtIndexes, kArt, 1, noText, 0), 0);
    }
    // A record buffer: the key part, the separator and the data part, blank-padded.
    static std::vector<char> record(const std::string& key, size_t keyLength = 6, size_t dataLength = 30) {
        // With the defaults and key "K1": 37 bytes, "K1" and four blanks, '#' at index 6, then 30
        // blanks. A key longer than keyLength is cut to it.
        std::vector<char> r(keyLength + 1 + dataLength, ' ');
        std::memcpy(r.data(), key.data(), std::min(key.size(), keyLength));
        r[keyLength] = '#';  // the separator: a lock reads nothing from here on
        return r;
    }
    // Locks key on number n with a freshly built buffer and returns the library's code.
    static int32_t lock(int32_t n, const std::string& key, size_t keyLength = 6) {
        std::vector<char> r = record(key, keyLength);
        return Sql_LockRecord(n, r.data());
    }
    static std::string openLine() {
        // The peer's request to open ARTLCK under number 1, the same table and number this process
        // has.
        return std::string("open|1|") + kArt + "|" + kArtStructure + "|" + kArtIndexes + "|" + kArt;
    }
};

TEST_F(RecordLocks, SameRecordTwiceInOneProcessIsAlreadyLocked) {
    const size_t mark = traceLines().size();
    // The key is exactly 6 bytes, filling the key part with no padding.
    std::vector<char> r = record("AAA001");
    ASSERT_EQ(Sql_LockRecord(1, r.data()), 0);
    EXPECT_EQ(r[6], '\0') << "the key part ends with a terminator, in place of the separator";
    EXPECT_EQ(r[7], ' ') << "nothing is written past it";
    // The same key again from this process is refused with 5114, and no second row is made.
    EXPECT_EQ(lock(1, "AAA001"), 5114);
    EXPECT_EQ(count("LockRecord"), "1");
    ServerInfo info;
    gBackend->serverInfo(info);
    // Every column of the one row: table, key, number 1, computer, this pid, NULL user, host info,
    // the library's thread, and "-" in info.
    EXPECT_EQ(one("SELECT CONCAT_WS('|', PiraTable, chiave_record, numLogico, ClientUserPc, ClientPid, "
                  "IFNULL(ClientApplicationUser, 'NULL'), ServerInfo, ServerThreadId, info) FROM LockRecord"),
              std::string(kArt) + "|AAA001|1|" + expectedComputerName() + "|" + std::to_string(getpid()) + "|NULL|" +
                  info.hostInfo + "|" + std::to_string(info.threadId) + "|-");
    auto lines = traceLinesSince(mark);
    // Both attempts send the INSERT; the second one is turned down by the server as a duplicate,
    // as the next trace lines show.
    EXPECT_EQ(countContaining(lines,
                              "INSERT INTO LockRecord  (PiraTable, chiave_record, LockDateTime, numLogico, "
                              "ClientUserPc, ClientPid, ServerInfo, ServerThreadId) VALUES ('ARTLCK', "
                              "'AAA001', NOW(), 1, '"),
              2);
    EXPECT_EQ(countLines(lines, "100;LOCK.RECORD;SqlForAbal::LockRecord;1;ARTLCK;Lock record = 'AAA001'"), 2);
    EXPECT_EQ(countLines(lines, "100;LOCK.RECORD;SqlForAbal::LockRecord;1;ARTLCK;Lock record : Record Already exists"),
              1);
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_LockRecord;1;ARTLCK;numLogico=1, chiave(fino al primo chr0)='AAA001'"),
              2);
    EXPECT_EQ(countLines(lines, "900;ZEMOK;eSql_LockRecord;1;ARTLCK;returned=(5114)'Already Locked'"), 1);

    // Quotes and backslashes are the key's own bytes.
    EXPECT_EQ(lock(1, "O'B\\x"), 0);
    // Asked again, the same quote-and-backslash key is refused like any other.
    EXPECT_EQ(lock(1, "O'B\\x"), 5114);
    // The literal doubles the quote and the backslash only to match the stored bytes O'B\x.
    EXPECT_EQ(count("LockRecord", "chiave_record = 'O''B\\\\x'"), "1");
}

TEST_F(RecordLocks, LockingLeavesTheNumbersResultAndRowAlone) {
    // The width reading and the ownership check run their own statements; the rows the caller
    // is walking on the number stay where they were.
    ASSERT_EQ(Sql_Query(1, "SELECT 'one' UNION ALL SELECT 'two' UNION ALL SELECT 'three'"), 0);
    // The first row of the three is now current on number 1.
    ASSERT_EQ(Sql_Fetch(1), 0);
    // Both lock calls run their own statements while number 1 has a result open.
    EXPECT_EQ(lock(1, "CUR01"), 0);
    EXPECT_EQ(lock(1, "CUR01"), 5114);
    // The current row survives the two lock calls.
    ASSERT_TRUE(gBackend->hasCurrentRow(1));
    EXPECT_STREQ(gBackend->resultColumnValue(1, 0), "one");
    ASSERT_EQ(Sql_Fetch(1), 0);
    // The next fetch goes on to the second row, so the result set was not replaced.
    EXPECT_STREQ(gBackend->resultColumnValue(1, 0), "two");
}

TEST_F(RecordLocks, KeyIsConvertedToTheWindowsPageInTheCallersBuffer) {
    // The third key byte is 0x82, which the existing comment names as e acute in DOS page 850.
    std::vector<char> r = record(
        "AB\x82"
        "C");  // DOS page 850: e acute
    ASSERT_EQ(Sql_LockRecord(1, r.data()), 0);
    // The caller's buffer now holds 0xE9, e acute in the Windows page.
    EXPECT_EQ(static_cast<unsigned char>(r[2]), 0xE9) << "converted in place";
    // Stored as A, B, e acute, C in latin1: 41 42 E9 43.
    EXPECT_EQ(one("SELECT HEX(CONVERT(chiave_record USING latin1)) FROM LockRecord"), "4142E943");
}

TEST_F(RecordLocks, NumberNotOpenFailsWithoutTouchingTheBuffer) {
    std::vector<char> r = record(
        "AB\x82"
        "C");
    const std::vector<char> before = r;
    // Number 7 is not open: 5112, and no byte of the buffer changes, not even the conversion seen
    // above.
    EXPECT_EQ(Sql_LockRecord(7, r.data()), 5112);
    EXPECT_EQ(r, before);
    // A null buffer is refused with 5559.
    EXPECT_EQ(Sql_LockRecord(1, nullptr), 5559);
    // Neither refused call left a row.
    EXPECT_EQ(count("LockRecord"), "0");
}

// Through an index-only view the key is the view's index, a data field here: the lock names that
// record, and a main table's lock of the same record by its own key is another lock.
TEST_F(RecordLocks, ALockThroughAViewOverADataFieldNamesItsRecord) {
    // ARTLCK opened a second time, as number 2, through the ANOME index on NOME.
    ASSERT_EQ(Sql_OpenTable(kArt, 2, kArtStructure, "ARTLCK(CODICE) ANOME(NOME)", "ANOME", 0, 3, 0), 0);
    // The key is NOME's full 30 bytes ("ROSSI" and 25 blanks) followed by two terminators.
    std::string key = "ROSSI" + std::string(25, ' ') + std::string(2, '\0');
    ASSERT_EQ(Sql_LockRecord(2, key.data()), 0);
    // The brackets show the value read back carries no trailing blanks.
    EXPECT_EQ(one("SELECT CONCAT('[', chiave_record, ']') FROM LockRecord WHERE numLogico = 2"), "[ROSSI]");
    key = "VERDI" + std::string(25, ' ') + std::string(2, '\0');
    // A different name on the same number is a lock of its own, so number 2 now holds two rows.
    EXPECT_EQ(Sql_LockRecord(2, key.data()), 0) << "another name, another lock";
    EXPECT_EQ(count("LockRecord", "numLogico = 2"), "2");
}

TEST_F(RecordLocks, UnLockRecordReleasesEveryKeyOfThatNumberOnly) {
    // A second number on the same table, so one client holds locks under two numbers.
    ASSERT_EQ(Sql_OpenTable(kArt, 2, kArtStructure, kArtIndexes, kArt, 0, 1, 1), 0);
    ASSERT_EQ(lock(1, "K1"), 0);
    ASSERT_EQ(lock(1, "K2"), 0);
    ASSERT_EQ(lock(2, "K3"), 0);
    // K1, held under number 1, is refused under number 2 with the same-client code 5114.
    EXPECT_EQ(lock(2, "K1"), 5114) << "the same client, whichever number";
    // Releasing number 1 removes K1 and K2 and leaves number 2's K3.
    EXPECT_EQ(Sql_UnLockRecord(1), 0);
    EXPECT_EQ(count("LockRecord"), "1");
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord"), "K3");
    EXPECT_EQ(countContaining(traceLines(),
                              "100;LOCK.RECORD;SqlForAbal::UnLockRecord;-1;ARTLCK;unLock table = "
                              "ARTLCK, numLogico = 1"),
              1);
    // K1 is free again after the release.
    EXPECT_EQ(lock(1, "K1"), 0);
    // Closing number 2 releases its lock, K3, and leaves number 1's K1.
    EXPECT_EQ(Sql_CloseTable(2), 0);
    EXPECT_EQ(count("LockRecord"), "1") << "closing 2 released K3";
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord"), "K1");
}

TEST_F(RecordLocks, ApplicationUserIsRecordedAndRespectedByTheRelease) {
    ASSERT_EQ(Sql_SetApplicationUser("anna"), 0);
    // A1 is taken while the user is "anna".
    ASSERT_EQ(lock(1, "A1"), 0);
    EXPECT_EQ(one("SELECT ClientApplicationUser FROM LockRecord WHERE chiave_record = 'A1'"), "anna");
    ASSERT_EQ(Sql_SetApplicationUser("bruno"), 0);
    ASSERT_EQ(lock(1, "B1"), 0);
    // Under another user the same process is still refused with 5114, not 5115.
    EXPECT_EQ(lock(1, "A1"), 5114) << "ownership is computer and process, not the user";
    // The release under "bruno" removes only B1; anna's A1 stays.
    EXPECT_EQ(Sql_UnLockRecord(1), 0);
    EXPECT_EQ(count("LockRecord"), "1");
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord"), "A1");
    ASSERT_EQ(Sql_SetApplicationUser("anna"), 0);
    // Back under "anna" the release removes A1.
    EXPECT_EQ(Sql_UnLockRecord(1), 0);
    EXPECT_EQ(count("LockRecord"), "0");
}

TEST_F(RecordLocks, LongKeysAreStoredCutWithAWarning) {
    char noText[] = "";
    // A 250-byte key, longer than the 200-byte lock key column, on number 3.
    ASSERT_EQ(Sql_Create_Table("KEY250", 3, "K $ 250 1,D $ 5 0;", "KEY250(K)", "KEY250", 1, noText, 0), 0);
    // A 200-byte key, exactly the column's width, on number 4.
    ASSERT_EQ(Sql_Create_Table("KEY200", 4, "K $ 200 1,D $ 5 0;", "KEY200(K)", "KEY200", 1, noText, 0), 0);
    const std::string warning =
        "901;LOCK.RECORD;SqlForAbal::LockRecord;3;KEY250;Non c'è spazio per tutta la chiave "
        "nella tabella dei Lock !!";
    // 200 'A' then 50 'Z': only the 'A's fit in the column.
    const std::string key250 = std::string(200, 'A') + std::string(50, 'Z');
    size_t mark = traceLines().size();
    // With keyLength 250 the buffer is 250 key bytes, '#', then 30 data bytes.
    ASSERT_EQ(lock(3, key250, 250), 0);
    EXPECT_EQ(countLines(traceLinesSince(mark), warning), 1);
    // Stored cut to the 200 'A's.
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord WHERE PiraTable = 'KEY250'"), std::string(200, 'A'));
    // The check asks for the key as it was stored: the holder is found.
    EXPECT_EQ(lock(3, key250, 250), 5114);
    Peer other;
    ASSERT_EQ(other.init(), 0);
    ASSERT_EQ(other.ask("open|3|KEY250|K $ 250 1,D $ 5 0;|KEY250(K)|KEY250"), 0);
    // The peer's key differs from the stored one only in its last 50 bytes, past the column width,
    // so it hits the same row.
    EXPECT_EQ(other.ask("lock|3|" + std::string(200, 'A') + std::string(50, 'Y')), 5115)
        << "a key that differs only past the width is the same lock";

    mark = traceLines().size();
    // A key of exactly the column width is stored whole and with no warning.
    ASSERT_EQ(lock(4, std::string(200, 'B'), 200), 0);
    EXPECT_EQ(countContaining(traceLinesSince(mark), "Non c'è spazio"), 0);
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord WHERE PiraTable = 'KEY200'"), std::string(200, 'B'));
}

TEST_F(RecordLocks, WithoutReadableWidthsNoLockRowIsWritten) {
    Direct d(kDb);
    // Without the info column the widths can't be read.
    ASSERT_EQ(d.exec("ALTER TABLE LockRecord DROP COLUMN info"), "");
    // The lock fails with 5116 before any row is written.
    EXPECT_EQ(lock(1, "W1"), 5116);
    EXPECT_EQ(count("LockRecord"), "0");
    // With the lock table itself gone the lock gives 5099.
    ASSERT_EQ(d.exec("DROP TABLE LockRecord"), "");
    EXPECT_EQ(lock(1, "W1"), 5099) << "missing lock table";
    // Once the tables are made again the same lock succeeds.
    ASSERT_EQ(Sql_createLockTables("~~~"), 0);
    EXPECT_EQ(lock(1, "W1"), 0);
    EXPECT_EQ(one("SELECT chiave_record FROM LockRecord"), "W1");
}

TEST_F(RecordLocks, AnotherProcessIsRefusedUntilTheNumberIsClosed) {
    Peer other;
    ASSERT_EQ(other.init(), 0);
    // Both processes now have ARTLCK under number 1.
    ASSERT_EQ(other.ask(openLine()), 0);
    ASSERT_EQ(lock(1, "AAA001"), 0);
    // Each process holds one key: this one AAA001, the peer BBB002.
    ASSERT_EQ(other.ask("lock|1|BBB002"), 0);
    // Each is refused the other's key with 5115, the code for a lock held by another process.
    EXPECT_EQ(other.ask("lock|1|AAA001"), 5115);
    EXPECT_EQ(lock(1, "BBB002"), 5115);
    // The peer's release frees BBB002 for this process.
    EXPECT_EQ(other.ask("unlock|1"), 0);
    EXPECT_EQ(lock(1, "BBB002"), 0);
    // Closing number 1 releases both keys this process holds, AAA001 and BBB002.
    EXPECT_EQ(Sql_CloseTable(1), 0);
    EXPECT_EQ(count("LockRecord"), "0") << "closing released both";
    // AAA001 is free, and the new row carries the peer's pid.
    EXPECT_EQ(other.ask("lock|1|AAA001"), 0);
    EXPECT_EQ(one("SELECT ClientPid FROM LockRecord"), std::to_string(other.ask("pid")));
}

TEST_F(RecordLocks, TwoProcessesRacingNeverBothWinARound) {
    Peer a, b;
    ASSERT_EQ(a.init(), 0);
    ASSERT_EQ(b.init(), 0);
    ASSERT_EQ(a.ask(openLine()), 0);
    // Both peers have the same table open under number 1 before the race starts.
    ASSERT_EQ(b.ask(openLine()), 0);
    int winsA = 0, winsB = 0;
    for (int round = 0; round < 100; ++round) {
        char key[8];
        // Keys R000 to R099: four characters and a terminator fit in the 8-byte buffer.
        std::snprintf(key, sizeof key, "R%03d", round);
        // Both peers are sent the same lock request; 5115 is given as the losing answer.
        const auto won = testsupport::race(a, b, std::string("lock|1|") + key, 5115);
        winsA += won.aWon;
        winsB += won.bWon;
    }
    // Every one of the 100 rounds has exactly one winner.
    EXPECT_EQ(winsA + winsB, 100);
    // One row per round: each winner's lock is stored.
    EXPECT_EQ(count("LockRecord"), "100");
}

// One client releases a lock while another asks for it: the other either gets it, and then its
// lock row is there, or is told that it is held. Never a 0 without the row.
TEST_F(RecordLocks, ALockReleasedWhileAnotherAsksForItIsNeverHeldWithoutItsRow) {
    Peer holder, asker;
    ASSERT_EQ(holder.init(), 0);
    ASSERT_EQ(asker.init(), 0);
    ASSERT_EQ(holder.ask(openLine()), 0);
    ASSERT_EQ(asker.ask(openLine()), 0);
    // The asker's pid, to compare with the owner of the row left after each round.
    const std::string askerPid = std::to_string(asker.ask("pid"));
    int taken = 0;
    for (int round = 0; round < 200; ++round) {
        // Each round begins with the holder taking the key.
        ASSERT_EQ(holder.ask("lock|1|SAME01"), 0) << round;
        // The release is sent without waiting for it, and the asker's request right after, so the
        // two calls overlap on the server.
        holder.send("unlock|1");
        asker.send("lock|1|SAME01");
        // The holder's release must always succeed.
        EXPECT_EQ(holder.answer(), 0);
        const long got = asker.answer();
        // The asker may only get the lock or be told it is held.
        ASSERT_TRUE(got == 0 || got == 5115) << round << ": " << got;
        // The pid of the owner of any row left, or "none" when the table is empty.
        const std::string owner = one("SELECT IFNULL(MAX(ClientPid), 'none') FROM LockRecord");
        if (got == 0) {
            ++taken;
            // An asker that got 0 must find its own row there.
            ASSERT_EQ(owner, askerPid) << "round " << round << ": locked without a lock row";
            // The asker gives the key back so the holder can take it again next round.
            ASSERT_EQ(asker.ask("unlock|1"), 0);
        } else {
            // A refused asker leaves no row, and the holder's row is gone too.
            ASSERT_EQ(owner, "none") << round;
        }
    }
    // At least one round must go to the asker, or the overlap was never tried.
    EXPECT_GT(taken, 0);
}

// Another session works on its own lock row inside a transaction: the release of this client's
// locks neither waits for it nor touches it.
TEST_F(RecordLocks, UnlockTouchesOnlyTheClientsOwnRows) {
    ASSERT_EQ(lock(1, "MINE01"), 0);
    Direct other(kDb);
    // A lock row of another computer, so it is not this client's.
    ASSERT_EQ(other.exec("INSERT INTO LockRecord (PiraTable, chiave_record, LockDateTime, numLogico, ClientUserPc, "
                         "ClientPid, ServerInfo, ServerThreadId) VALUES ('ARTLCK', 'THEIRS', NOW(), 1, 'otherpc', 1, "
                         "'h', 1)"),
              "");
    // The row's pIdx, used to lock exactly that row.
    const std::string theirs = other.scalar("SELECT pIdx FROM LockRecord WHERE chiave_record = 'THEIRS'");
    ASSERT_EQ(other.exec("START TRANSACTION"), "");
    // FOR UPDATE holds a row lock on that row until the transaction ends.
    ASSERT_EQ(other.scalar("SELECT pIdx FROM LockRecord WHERE pIdx = " + theirs + " FOR UPDATE"), theirs);
    // Were the release to wait for that row, it would fail after this long.
    ASSERT_EQ(Sql_QueryNoResult("SET SESSION innodb_lock_wait_timeout = 2"), 0);
    // The release must succeed while the other row stays locked.
    EXPECT_EQ(Sql_UnLockRecord(1), 0);
    EXPECT_EQ(count("LockRecord", "chiave_record = 'MINE01'"), "0");
    ASSERT_EQ(other.exec("ROLLBACK"), "");
    // After the rollback the other client's row is still there.
    EXPECT_EQ(count("LockRecord", "chiave_record = 'THEIRS'"), "1");
    // Four rows in STATISTICS: an index named LockOwner made of four columns.
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'LockRecord' AND INDEX_NAME = 'LockOwner'"),
              "4");
}

// A release that the server picks as the victim of a deadlock is rolled back whole and runs
// again: the locks are released and the call succeeds.
TEST_F(RecordLocks, AReleaseChosenAsADeadlockVictimRunsAgain) {
    ASSERT_EQ(lock(1, "DL0001"), 0);
    Direct other(kDb);
    // The pIdx of this client's row, which the other session locks below.
    const std::string mine = other.scalar("SELECT pIdx FROM LockRecord WHERE chiave_record = 'DL0001'");
    // The other transaction has done more work: the server rolls back the release, not it.
    ASSERT_EQ(other.exec("CREATE TABLE ballast (n INT)"), "");
    ASSERT_EQ(other.exec("START TRANSACTION"), "");
    // 5000 rows inserted through MariaDB's seq_1_to_5000 sequence table.
    ASSERT_EQ(other.exec("INSERT INTO ballast SELECT seq FROM seq_1_to_5000"), "");
    // The other transaction now holds this client's lock row.
    ASSERT_EQ(other.scalar("SELECT pIdx FROM LockRecord WHERE pIdx = " + mine + " FOR UPDATE"), mine);
    std::string inserted = "not run";
    std::thread t([&] {
        // While the release waits for the row above, a row of the same owner goes in next to the
        // rows the release has locked: each waits for the other.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The row names this computer and pid with another table, so it belongs to this client but
        // is not number 1's.
        inserted = other.exec(
            "INSERT INTO LockRecord (PiraTable, chiave_record, LockDateTime, numLogico, "
            "ClientUserPc, ClientPid, ServerInfo, ServerThreadId) VALUES ('AAAAAA', 'DL0002', "
            "NOW(), 1, '" +
            expectedComputerName() + "', " + std::to_string(getpid()) + ", 'h', 1)");
        // The commit ends the other transaction and frees the held row.
        other.exec("COMMIT");
    });
    const size_t mark = traceLines().size();
    const int32_t rc = Sql_UnLockRecord(1);
    // The thread is joined before its result is read.
    t.join();
    // The other session's insert went through, so the release was the one rolled back.
    EXPECT_EQ(inserted, "");
    EXPECT_EQ(rc, 0);
    // The trace shows one retry after server error 1213, the deadlock code, then success.
    EXPECT_EQ(countContaining(traceLinesSince(mark),
                              "conflict with another session (1213), attempt 1: running the "
                              "statement again"),
              1);
    EXPECT_EQ(count("LockRecord", "chiave_record = 'DL0001'"), "0");
    // The committed row of table AAAAAA is not under number 1, so the release left it.
    EXPECT_EQ(count("LockRecord", "chiave_record = 'DL0002'"), "1") << "another table's lock stays";
    EXPECT_EQ(lock(1, "DL0001"), 0) << "free again";
}

// A release the server refuses (here a trigger of the administrator's makes it fail): no close
// path closes the number or goes on as if the locks were gone; once the release works, each does.
TEST_F(RecordLocks, EveryClosePathReleasesTheLocksFirstAndSaysWhenItCannot) {
    Direct d(kDb);
    // A one-value flag table; 1 makes every delete from LockRecord fail.
    ASSERT_EQ(d.exec("CREATE TABLE lockfault (fail INT)"), "");
    ASSERT_EQ(d.exec("INSERT INTO lockfault VALUES (0)"), "");
    // The trigger signals an error before each delete while the flag is 1, so the release is
    // refused by the server.
    ASSERT_EQ(d.exec("CREATE TRIGGER LockRecord_bd BEFORE DELETE ON LockRecord FOR EACH ROW IF (SELECT fail FROM "
                     "lockfault) = 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'release refused'; END IF"),
              "");
    char noText[] = "";
    struct Case {
        const char* what;
        std::function<int32_t()> close;
        const char* openAfter;  // the table open under 1 after the close succeeded, or null
    };
    // Five ways to close or replace number 1, each of which must release the locks first.
    const Case cases[] = {
        {"Sql_CloseTable", [] { return Sql_CloseTable(1); }, nullptr},
        {"Sql_CloseAllTables", [] { return Sql_CloseAllTables(); }, nullptr},
        {"Sql_OpenTable on the open number",
         [] { return Sql_OpenTable(kArt, 1, kArtStructure, kArtIndexes, kArt, 0, 3, 1); }, kArt},
        {"Sql_Create_Table on the open number",
         [&] { return Sql_Create_Table("ARTNEW", 1, kArtStructure, "ARTNEW(CODICE)", "ARTNEW", 1, noText, 0); },
         "ARTNEW"},
        {"Sql_DropTable", [] { return Sql_DropTable(1); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When the previous case left number 1 closed, ARTNEW is cleared and ARTLCK is opened
        // again.
        if (Sql_IsOpenTable(1, nullptr, 0) == 0) {
            Sql_QueryNoResult("DROP TABLE IF EXISTS ARTNEW");
            ASSERT_EQ(Sql_OpenTable(kArt, 1, kArtStructure, kArtIndexes, kArt, 0, 3, 1), 0);
        }
        // Number 1's table name, read with a 16-byte limit.
        char name[16] = {};
        ASSERT_EQ(Sql_IsOpenTable(1, name, sizeof name), 1);
        // The table open under number 1 before the close; for the Sql_DropTable case it is ARTNEW,
        // left open by the Sql_Create_Table case.
        const std::string table = name;
        ASSERT_EQ(lock(1, "CL0001"), 0);
        // The release is refused from here on.
        ASSERT_EQ(d.exec("UPDATE lockfault SET fail = 1"), "");
        const size_t mark = traceLines().size();
        // Every path gives the release's error, 5099, instead of going on.
        EXPECT_EQ(c.close(), 5099);
        EXPECT_EQ(countContaining(traceLinesSince(mark),
                                  "record locks not released (5099): the logical number stays "
                                  "open"),
                  1);
        // The number stays open on the same table.
        EXPECT_EQ(Sql_IsOpenTable(1, name, sizeof name), 1);
        EXPECT_EQ(name, table);
        EXPECT_EQ(count("LockRecord", "chiave_record = 'CL0001'"), "1");
        // For ARTNEW open under number 1 both tables exist (2); otherwise only ARTLCK (1), so no
        // table was dropped and ARTNEW not made.
        EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                      "TABLE_NAME IN ('ARTLCK', 'ARTNEW')"),
                  table == "ARTNEW" ? "2" : "1")
            << "nothing dropped or created";

        // The release works again, and the same close is tried once more.
        ASSERT_EQ(d.exec("UPDATE lockfault SET fail = 0"), "");
        EXPECT_EQ(c.close(), 0);
        EXPECT_EQ(count("LockRecord"), "0");
        // Only the two paths that open a table leave number 1 open, on the table each names.
        EXPECT_EQ(Sql_IsOpenTable(1, name, sizeof name), c.openAfter ? 1 : 0);
        if (c.openAfter) {
            EXPECT_STREQ(name, c.openAfter);
        }
    }
}

// Locks taken before a rename are the table's under its new name, and the close releases them.
TEST_F(RecordLocks, LocksFollowARenameAndTheCloseReleasesThem) {
    ASSERT_EQ(lock(1, "RN0001"), 0);
    // Number 1's table is renamed to ARTREN.
    ASSERT_EQ(Sql_RenameTable(1, "ARTREN"), 0);
    // The existing lock row now names the new table.
    EXPECT_EQ(one("SELECT PiraTable FROM LockRecord"), "ARTREN");
    Peer other;
    ASSERT_EQ(other.init(), 0);
    ASSERT_EQ(other.ask("open|1|ARTREN|" + std::string(kArtStructure) + "|ARTREN(CODICE)|ARTREN"), 0);
    // The peer, opening ARTREN, finds RN0001 still held.
    EXPECT_EQ(other.ask("lock|1|RN0001"), 5115) << "still held, under the new name";
    // Closing the renamed number releases its lock.
    EXPECT_EQ(Sql_CloseTable(1), 0);
    EXPECT_EQ(count("LockRecord"), "0");
    EXPECT_EQ(other.ask("lock|1|RN0001"), 0);
}

// The library's own questions about the lock tables take no logical number, so a caller may
// use any number, the largest ones included.
TEST_F(RecordLocks, EveryLogicalNumberIsTheCallers) {
    // Closing and starting again means no widths have been read yet.
    Sql_Close();
    ASSERT_EQ(initLibrary(kDb), 0);
    // The largest number is opened first, then 1, both on ARTLCK.
    for (int32_t n : {49999, 1}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(Sql_OpenTable(kArt, n, kArtStructure, kArtIndexes, kArt, 0, 3, 1), 0);
    }
    // The first lock reads the column widths, while 49999 is in use by the caller.
    ASSERT_EQ(lock(49999, "BIG001"), 0) << "the first lock reads the column widths";
    // The same key under number 1 is this client's lock again: 5114.
    EXPECT_EQ(lock(1, "BIG001"), 5114);
    // Creating and deleting log tables also leaves the caller's numbers alone.
    ASSERT_EQ(Sql_CreateLogTable("77"), 0);
    EXPECT_EQ(Sql_DeleteLogTables("~~~", "*"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pirasql_locks' AND "
                  "TABLE_NAME = 'updatesLog77'"),
              "0");
    char name[16];
    // Number 49999 is still ARTLCK after all of that.
    EXPECT_EQ(Sql_IsOpenTable(49999, name, sizeof name), 1);
    EXPECT_STREQ(name, kArt);
}

// After a new connection (here the server killed the old one) the client's lock rows name its
// new server thread: the stale-lock tool sees a live client and leaves its locks.
TEST_F(RecordLocks, AfterANewConnectionTheLockRowsNameTheNewThread) {
    ASSERT_EQ(lock(1, "RC0001"), 0);
    ASSERT_EQ(Sql_LockTables("RCTAB"), 0);
    std::string before;
    // The library's current server thread, before the connection is killed.
    libraryThread(before);
    Direct root("", true);
    // The server kills the library's connection.
    ASSERT_EQ(root.exec("KILL " + before), "");
    // The killed thread must be gone before the next call.
    ASSERT_TRUE(threadGone(kDb, before));
    // The next lock works, on a new connection.
    EXPECT_EQ(lock(1, "RC0002"), 0);
    std::string after;
    libraryThread(after);
    ASSERT_NE(after, before);
    // Both record rows, RC0001 from before the kill and RC0002 from after, name the new thread.
    EXPECT_EQ(count("LockRecord", "ServerThreadId = " + after), "2");
    // The table lock taken before the kill names the new thread too.
    EXPECT_EQ(count("LockTable", "ServerThreadId = " + after), "1");
    // The tool finds every owning thread alive and removes nothing.
    const ToolRun clean = runTool("--remove-stale");
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_TRUE(contains(clean.output, "removed 0 stale lock(s)")) << clean.output;
    EXPECT_EQ(count("LockRecord"), "2");
    EXPECT_EQ(count("LockTable"), "1");
}

// ---- The stale-lock tool ---------------------------------------------------------------------

TEST_F(Locks, ToolRemovesTheLocksOfAKilledClientAndKeepsALiveOnes) {
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("ARTTOL", 1, "CODICE $ 6 1,NOME $ 30 0;", "ARTTOL(CODICE)", "ARTTOL", 1, noText, 0), 0);
    // One peer is killed while holding locks; the other stays alive.
    Peer killed, live;
    ASSERT_EQ(killed.init(), 0);
    ASSERT_EQ(live.init(), 0);
    // The killed peer's application user is "gone", which shows in the listing below.
    ASSERT_EQ(killed.ask("user|gone"), 0);
    ASSERT_EQ(killed.ask("locktables|KILLEDT"), 0);
    ASSERT_EQ(live.ask("locktables|LIVET"), 0);
    // This process also holds a table lock, which must survive the clean-up.
    ASSERT_EQ(Sql_LockTables("OWNT"), 0);
    const std::string open = "open|1|ARTTOL|CODICE $ 6 1,NOME $ 30 0;|ARTTOL(CODICE)|ARTTOL";
    ASSERT_EQ(killed.ask(open), 0);
    ASSERT_EQ(live.ask(open), 0);
    ASSERT_EQ(killed.ask("lock|1|DEAD01"), 0);
    ASSERT_EQ(live.ask("lock|1|LIVE01"), 0);
    // The killed peer's thread, read from its table lock row.
    const std::string thread = one("SELECT ServerThreadId FROM LockTable WHERE PiraTable = 'KILLEDT'");
    killed.kill();
    // The thread must be gone on the server before the tool runs.
    ASSERT_TRUE(threadGone(kDb, thread));

    // No option: the tool only lists.
    ToolRun list = runTool("");
    EXPECT_EQ(list.status, 0) << list.output;
    // The listing starts with a tab-separated header of nine columns.
    EXPECT_TRUE(
        contains(list.output, "KIND\tTABLE\tKEY\tCOMPUTER\tPID\tAPPLICATION_USER\tSERVER_THREAD\tTIME\tSTATE\n"))
        << list.output;
    // A table lock has an empty KEY column.
    EXPECT_TRUE(contains(list.output, "table\tKILLEDT\t\t" + expectedComputerName() + "\t")) << list.output;
    // "gone" here is the APPLICATION_USER column, set at the start, followed by the dead peer's
    // thread.
    EXPECT_TRUE(contains(list.output, "\tgone\t" + thread + "\t")) << list.output;
    // At least one row's STATE is "stale".
    EXPECT_TRUE(contains(list.output, "\tstale\n")) << list.output;
    // Three table locks: KILLEDT, LIVET and OWNT.
    EXPECT_EQ(count("LockTable"), "3") << "listing removes nothing";

    // With --remove-stale the tool deletes the dead client's locks.
    ToolRun clean = runTool("--remove-stale");
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_TRUE(contains(clean.output, "removed\ttable\tKILLEDT\t")) << clean.output;
    EXPECT_TRUE(contains(clean.output, "removed\trecord\tARTTOL\tDEAD01\t")) << clean.output;
    // Two locks removed: one table lock and one record lock.
    EXPECT_TRUE(contains(clean.output, "removed 2 stale lock(s)\n")) << clean.output;
    EXPECT_EQ(count("LockRecord"), "1");
    EXPECT_EQ(count("LockRecord", "chiave_record = 'LIVE01'"), "1");
    // The live peer can now take the freed record.
    EXPECT_EQ(live.ask("lock|1|DEAD01"), 0) << "the record is free again";
    EXPECT_EQ(count("LockTable", "PiraTable = 'KILLEDT'"), "0");
    // The live peer's and this process's table locks stay.
    EXPECT_EQ(count("LockTable", "PiraTable IN ('LIVET', 'OWNT')"), "2");
}

TEST_F(Locks, ToolRefusesToRemoveWithoutSeeingEveryThread) {
    Direct root("", true);
    // The password is made from this process's id.
    const std::string pw = "np-" + std::to_string(getpid());
    // OR REPLACE lets the user be made again if an earlier run left it behind.
    ASSERT_EQ(root.exec("CREATE OR REPLACE USER 'pirasql_noproc'@'%' IDENTIFIED BY '" + pw + "'"), "");
    // Rights only on this schema: no PROCESS privilege, so the tool can't see other sessions'
    // threads.
    ASSERT_EQ(root.exec("GRANT ALL PRIVILEGES ON pirasql_locks.* TO 'pirasql_noproc'@'%'"), "");
    ASSERT_EQ(Sql_LockTables("MINE"), 0);
    // The tool runs as that user.
    ToolRun run = runTool("--remove-stale", "pirasql_noproc", pw);
    // Status 3 and no removal when the threads can't all be seen.
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(contains(run.output, "lacks the PROCESS privilege")) << run.output;
    // This process's table lock is left.
    EXPECT_EQ(count("LockTable"), "1");
    // The user is dropped before the next check.
    root.exec("DROP USER 'pirasql_noproc'@'%'");

    // An unknown option gives status 1.
    ToolRun bad = runTool("--bogus");
    EXPECT_EQ(bad.status, 1);
}

}  // namespace

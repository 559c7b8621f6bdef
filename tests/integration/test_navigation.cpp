// Keyed navigation and record changes against the real server: search, the browse state table,
// read-ahead, filters and column restrictions, append, update and delete, with the statements
// compared as the server received them.
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"
#include "tabledef/codec.h"

using namespace backendtest;

namespace {

// Schema every test here works in: SetUpTestSuite and TearDownTestSuite hand it to
// startLoggedSchema and stopLoggedSchema, and each SetUp, withTrace and
// MemoryDumpsOnlyWhereTheLogShowsThem start the library on it.
constexpr const char* kSchema = "pirasql_nav";
// Key CODICE (6), data NOME (20) and IMPORTO (4, packed); FLAG never reaches the server.
constexpr const char* kStruttura = "CODICE $ 6 1,NOME $ 20 0,IMPORTO N 4 0,FLAG # 1 0 X;";
// kKey is the length of the key part (CODICE). kData is the data part: 20 bytes of NOME, 4 packed
// bytes of IMPORTO and 1 byte of FLAG, so 20 + 4 + 1 = 25. data() builds records of exactly this
// size.
constexpr int kKey = 6, kData = 25;

// Each test gets a fresh library session on kSchema, a separate Direct connection (db) for reading
// and changing tables behind the library's back, and the library's thread id, which
// statementsSince uses to count only the library's own statements.
class Navigation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startLoggedSchema(kSchema); }
    static void TearDownTestSuite() { stopLoggedSchema(kSchema); }
    // Closes any session left by the previous test before clearing trace files and the registry,
    // so neither old trace lines nor old settings leak in. The ASSERT stops the test when
    // initialization fails, and libraryThread must run after it to fill thread.
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        testsupport::resetRegistry();
        ASSERT_EQ(initLibrary(kSchema), 0);
        libraryThread(thread);
    }
    // Closing here means no test depends on the order in which the tests run.
    void TearDown() override { Sql_Close(); }

    // Creates table through the library under n (InnoDB unless told otherwise) and fills it.
    void create(const std::string& table, int32_t n, const std::vector<std::string>& keys = {}, int32_t options = 110) {
        // DROP first so a table left by an earlier run does not make the create fail.
        ASSERT_EQ(db.exec("DROP TABLE IF EXISTS " + table), "");
        char noTrigger[] = "";
        ASSERT_EQ(Sql_Create_Table(table.c_str(), n, kStruttura, "K1(CODICE)", "K1", 1, noTrigger, options), 0);
        for (const std::string& k : keys) ASSERT_EQ(append(n, k, "nome " + k, 1), 0) << k;
    }
    // Creates table from a structure string and index list of its own under n, empty.
    void createShaped(const std::string& table, int32_t n, const char* struttura, const char* indici,
                      const char* indice = "K1") {
        ASSERT_EQ(db.exec("DROP TABLE IF EXISTS " + table), "");
        char noTrigger[] = "";
        ASSERT_EQ(Sql_Create_Table(table.c_str(), n, struttura, indici, indice, 1, noTrigger, 110), 0);
    }
    // Every row of table as "key column=NOME" in key order, joined by ",".
    std::string rows(const std::string& table, const std::string& keyColumn = "K1", const std::string& value = "NOME") {
        // For example, rows 000001 with an empty NOME and 000002 with ROSSI give
        // "000001=,000002=ROSSI". CHAR columns come back without trailing spaces.
        return db.scalar("SELECT GROUP_CONCAT(" + keyColumn + ", '=', " + value + " ORDER BY " + keyColumn +
                         " SEPARATOR ',') FROM " + table);
    }
    // Trace from level 0 on, for the tests that read trace lines.
    void withTrace() {
        // The registry is written before initLibrary so the new session reads trace level 0. A
        // registry written after the init would leave the running session's level unchanged.
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        ASSERT_EQ(initLibrary(kSchema), 0);
        libraryThread(thread);
    }
    // resize also truncates, so a text longer than width is cut to width.
    static std::string padded(const std::string& text, size_t width) {
        std::string s = text;
        s.resize(width, ' ');
        return s;
    }
    // NOME is copied to at most 20 bytes over a space-filled buffer. IMPORTO goes packed into the
    // 4 bytes at offset 20, and byte 24 (FLAG) is set to 1. No terminator is added: the callers
    // append '\0' themselves.
    static std::string data(const std::string& nome, int importo) {
        std::string d(kData, ' ');
        std::memcpy(d.data(), nome.data(), std::min<size_t>(nome.size(), 20));
        TextToBcd(std::to_string(importo).c_str(), reinterpret_cast<unsigned char*>(d.data() + 20), 4);
        d[24] = 1;
        return d;
    }
    // The key gets NUL padding up to kKey + 1 bytes, so "000010" gets exactly one terminator.
    static int32_t append(int32_t n, const std::string& key, const std::string& nome, int importo) {
        std::string k = key + std::string(kKey + 1 - key.size(), '\0');
        std::string d = data(nome, importo) + '\0';
        return Sql_Append_Record(n, k.data(), d.data());
    }
    static int32_t search(int32_t n, const std::string& key, int32_t qtCache = 0) {
        std::string k = key + std::string(kKey + 1 - std::min<size_t>(key.size(), kKey), ' ');
        k[kKey] = '\0';
        return Sql_Search(n, k.data(), qtCache);
    }
    static int32_t update(int32_t n, const std::string& key, const std::string& nome, int importo) {
        std::string k = key + std::string(kKey + 1 - key.size(), '\0');
        std::string d = data(nome, importo) + '\0';
        return Sql_UpdateRecord(n, k.data(), d.data());
    }
    static int32_t remove(int32_t n, const std::string& key) {
        std::string k = key + std::string(kKey + 1 - key.size(), '\0');
        return Sql_DeleteRecord(n, k.data());
    }
    // The key of the current row as Sql_get_record gives it; "" when there is none.
    static std::string current(int32_t n) {
        char buf[64] = {};
        if (Sql_get_record(n, 1, buf, sizeof buf) != 0) return "";
        return std::string(buf, kKey);
    }

    // mark is a server time taken with now(). Statements sent by db are excluded, because only
    // this session's thread counts.
    std::vector<std::string> statementsSince(const std::string& mark) const {
        return backendtest::statementsSince(thread, mark);
    }
    static std::string now() { return serverNow(); }
    // A separate connection: its DROP, INSERT and RENAME statements never show in statementsSince.
    Direct db{kSchema};
    std::string thread;
};

TEST_F(Navigation, StatementsReachTheServerExactlyAsComposed) {
    ASSERT_EQ(db.exec("DROP TABLE IF EXISTS CLIENTI"), "");
    char noTrigger[] = "";
    ASSERT_EQ(Sql_Create_Table("CLIENTI", 1, "CODICE $ 6 1,RAGSOC $ 10 0,IMPORTO N 4 0,FLAG # 1 0 X;", "K1(CODICE)",
                               "K1", 1, noTrigger, 110),
              0);
    // Taken after the CREATE, so the table creation is not part of the compared list.
    std::string mark = now();
    char key[] = "000123";
    // Layout: 10 bytes RAGSOC, 4 packed bytes of IMPORTO at offset 10, FLAG at offset 14.
    char rec[16] = "ROSSI     ";
    const unsigned char packed[] = {0xC1, 0x2A, 0x5F, 0xFF};  // 12.5
    std::memcpy(rec + 10, packed, 4);
    // FLAG carries 7, yet the expected INSERT names only CODICE, RAGSOC and IMPORTO: a field
    // marked X is never written.
    rec[14] = 7;
    ASSERT_EQ(Sql_Append_Record(1, key, rec), 0);
    // The filter text is placed verbatim after the key condition, as the expected SELECTs show. It
    // covers this search and the down that follows.
    ASSERT_EQ(Sql_searchFilterSet(1, "AND IMPORTO > 1"), 0);
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    // The only row is 000123, so the down past it sends K1 > '000123' and answers 48.
    EXPECT_EQ(Sql_Down(1), 48);
    std::memcpy(rec, "BIANCHI   ", 10);
    // Only the data columns are in the SET. The key stays in the WHERE, and IMPORTO is written
    // again from the caller's packed bytes.
    ASSERT_EQ(Sql_UpdateRecord(1, key, rec), 0);
    // The expected list shows a COUNT(pIdx) on the key before the DELETE itself.
    ASSERT_EQ(Sql_DeleteRecord(1, key), 0);

    const std::vector<std::string> expected = {
        "INSERT INTO CLIENTI (CODICE,RAGSOC,IMPORTO) VALUES ('000123','ROSSI     ',12.5);",
        "SELECT CODICE,RAGSOC,IMPORTO,K1 FROM CLIENTI WHERE (K1 = '000123') AND IMPORTO > 1 ORDER BY K1 Asc  Limit "
        "0,1",
        "SELECT CODICE,RAGSOC,IMPORTO,K1 FROM CLIENTI WHERE (K1 > '000123') AND IMPORTO > 1 ORDER BY K1 Asc  Limit "
        "0,1",
        "UPDATE CLIENTI SET RAGSOC='BIANCHI   ',IMPORTO=12.5 WHERE K1='000123';",
        "SELECT COUNT(pIdx) FROM CLIENTI WHERE K1='000123'",
        "DELETE FROM CLIENTI WHERE K1='000123'",
    };
    // The server's log shows a statement without its closing ";" (the composed texts carry it).
    std::vector<std::string> received = expected;
    // Only the INSERT and the UPDATE end in ';'. The SELECTs and the DELETE are composed without
    // one.
    for (std::string& e : received)
        if (e.back() == ';') e.pop_back();
    EXPECT_EQ(statementsSince(mark), received);
    // The DELETE really reached the table, not just the log.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CLIENTI"), "0");
}

TEST_F(Navigation, StateTableRowByRow) {
    create("nav_state", 2, {"000010", "000020", "000030", "000040", "000050"});
    // Open, no search: both directions answer 5563 and send nothing.
    std::string mark = now();
    // Before any search on a number, both directions answer 5563 without a statement. The check
    // that follows proves nothing was sent.
    EXPECT_EQ(Sql_Down(2), 5563);
    EXPECT_EQ(Sql_Up(2), 5563);
    EXPECT_TRUE(statementsSince(mark).empty());

    // One step of a walk. A walk is a sequence of steps, and each walk starts with a search, so
    // the position left by the previous walk never matters.
    struct Step {
        const char* op;  // "s" search, "S" search with qtCache -1, "d" down, "u" up
        const char* key;
        int32_t result;
        const char* reached;  // key of the current row afterwards, "" for none
    };
    // Example from the walk on 000025: the search answers 78 and has no current row, yet the
    // position is 000025, so down reaches 000030 and up reaches 000020.
    const std::vector<std::vector<Step>> walks = {
        // Search found K, or a move reached K: down gives the next, up the previous.
        {{"s", "000030", 0, "000030"}, {"d", "", 0, "000040"}, {"u", "", 0, "000030"}, {"u", "", 0, "000020"}},
        // Search did not find K: the position is K itself.
        {{"s", "000025", 78, ""}, {"d", "", 0, "000030"}},
        {{"s", "000025", 78, ""}, {"u", "", 0, "000020"}},
        // qtCache < 0 on an existing key sends nothing; down gives the record after it.
        {{"S", "000030", 78, ""}, {"d", "", 0, "000040"}},
        // Down at the end: 48 again, then up gives the last record, then the one before.
        {{"s", "000050", 0, "000050"},
         {"d", "", 48, ""},
         {"d", "", 48, ""},
         {"u", "", 0, "000050"},
         {"u", "", 0, "000040"}},
        // Up at the beginning: 64 again, then down gives the first record.
        {{"s", "000010", 0, "000010"},
         {"u", "", 64, ""},
         {"u", "", 64, ""},
         {"d", "", 0, "000010"},
         {"d", "", 0, "000020"}},
        // A search that walks off both ends.
        {{"s", "000000", 78, ""}, {"u", "", 64, ""}, {"d", "", 0, "000010"}},
        {{"s", "999999", 78, ""}, {"d", "", 48, ""}, {"u", "", 0, "000050"}},
    };
    for (size_t w = 0; w < walks.size(); ++w) {
        for (size_t i = 0; i < walks[w].size(); ++i) {
            const Step& s = walks[w][i];
            SCOPED_TRACE("walk " + std::to_string(w) + " step " + std::to_string(i));
            // Dispatch on the first letter only. Any letter other than s, S or d means up.
            int32_t r = s.op[0] == 's'   ? search(2, s.key)
                        : s.op[0] == 'S' ? search(2, s.key, -1)
                        : s.op[0] == 'd' ? Sql_Down(2)
                                         : Sql_Up(2);
            EXPECT_EQ(r, s.result);
            // After an 'S' step the current row is not checked;
            // CallerKeyHoldsWindowsBytesAndANegativeSearchKeepsTheRow shows it is the row the
            // number held before.
            if (s.op[0] != 'S') {
                EXPECT_EQ(current(2), s.reached);
            }
        }
    }

    // qtCache -1 sends no statement at all.
    mark = now();
    // Repeated with a statement mark, so "sends nothing" is checked against the server and not
    // only the result code.
    EXPECT_EQ(search(2, "000030", -1), 78);
    EXPECT_TRUE(statementsSince(mark).empty());
}

TEST_F(Navigation, ModificationsMoveThePosition) {
    create("nav_mod", 3, {"000010", "000020", "000030", "000040", "000050"});
    // Each case makes one change and then one move from 000020. The expected key shows the move
    // starting from the changed key, not from 000020. For example, after an append of 000035, down
    // gives 000040 and up gives 000030.
    struct Case {
        const char* what;  // a append 000035, U update 000030, D delete 000030
        bool down;
        const char* reached;
    } cases[] = {
        {"a", true, "000040"},  {"a", false, "000030"}, {"U", true, "000040"},
        {"U", false, "000020"}, {"D", true, "000040"},  {"D", false, "000020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.down ? " then down" : " then up"));
        // Reset through db: 000030 and 000035 are removed, and 000030 is appended again through
        // the library. The earlier case may have updated, deleted or surrounded it.
        ASSERT_EQ(db.exec("DELETE FROM nav_mod WHERE CODICE IN ('000030','000035')"), "");
        ASSERT_EQ(append(3, "000030", "tre", 3), 0);
        // 000010, then a down to 000020, so the position is off the changed key and a move from
        // the position would give 000030 or 000010.
        ASSERT_EQ(search(3, "000010"), 0);  // the position is far from the modified record
        ASSERT_EQ(Sql_Down(3), 0);
        ASSERT_EQ(current(3), "000020");
        if (c.what[0] == 'a') {
            ASSERT_EQ(append(3, "000035", "nuovo", 1), 0);
        }
        if (c.what[0] == 'U') {
            ASSERT_EQ(update(3, "000030", "cambiato", 9), 0);
        }
        if (c.what[0] == 'D') {
            ASSERT_EQ(remove(3, "000030"), 0);
        }
        EXPECT_EQ(c.down ? Sql_Down(3) : Sql_Up(3), 0);
        EXPECT_EQ(current(3), c.reached);
    }
    // The last case deletes 000030, so the final SELECT finds no row.
    EXPECT_EQ(db.scalar("SELECT NOME FROM nav_mod WHERE CODICE='000030'"), "<none>");

    // Update and delete never touch the current row; a failed change leaves the position.
    ASSERT_EQ(search(3, "000020"), 0);
    // A missing key answers 78 for both update and delete. The position stays on 000020, and down
    // then skips the deleted 000030 to 000040.
    EXPECT_EQ(update(3, "000077", "nessuno", 1), 78);
    EXPECT_EQ(remove(3, "000077"), 78);
    EXPECT_EQ(current(3), "000020");
    EXPECT_EQ(Sql_Down(3), 0);
    EXPECT_EQ(current(3), "000040");
}

TEST_F(Navigation, ReadAheadSendsOneStatementPerBatch) {
    // Trace level 0 is set before the session starts, so the optimized-down trace lines checked at
    // the end are written.
    traceRegistry(0);
    Sql_Close();
    ASSERT_EQ(initLibrary(kSchema), 0);
    libraryThread(thread);
    create("nav_ra", 4, {"000010", "000020", "000030", "000040", "000050", "000060"});

    std::string mark = now();
    // A qtCache of 3 still sends a single statement for the search itself.
    ASSERT_EQ(search(4, "000010", 3), 0);
    EXPECT_EQ(statementsSince(mark).size(), 1u);
    const char* keys[] = {"000020", "000030", "000040", "000050", "000060"};
    // Worked count: the first down sends K1 > '000010' Limit 0,3, which holds 20, 30 and 40. The
    // fourth down (000050) needs a new batch, K1 > '000040', which holds 50 and 60. The total
    // grows 1, 2, 2, 2, 3, 3.
    const size_t sentAfter[] = {2, 2, 2, 3, 3};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Sql_Down(4), 0);
        EXPECT_EQ(current(4), keys[i]);
        EXPECT_EQ(statementsSince(mark).size(), sentAfter[i]);
    }
    // The second batch held fewer than three rows, so both ends of table answer 48 without asking
    // the server again.
    EXPECT_EQ(Sql_Down(4), 48);
    EXPECT_EQ(Sql_Down(4), 48);
    auto sent = statementsSince(mark);
    ASSERT_EQ(sent.size(), 3u) << "48 again comes from the result already held";
    EXPECT_EQ(sent[1], "SELECT CODICE,NOME,IMPORTO,K1 FROM nav_ra WHERE (K1 > '000010')  ORDER BY K1 Asc  Limit 0,3");
    EXPECT_EQ(sent[2], "SELECT CODICE,NOME,IMPORTO,K1 FROM nav_ra WHERE (K1 > '000040')  ORDER BY K1 Asc  Limit 0,3");

    // After read-ahead downs, up continues from the last row read.
    EXPECT_EQ(Sql_Up(4), 0);
    EXPECT_EQ(current(4), "000060");
    EXPECT_EQ(Sql_Up(4), 0);
    EXPECT_EQ(current(4), "000050");
    // Within a batch too; the next down starts a new batch from where the up went.
    ASSERT_EQ(search(4, "000010", 3), 0);
    ASSERT_EQ(Sql_Down(4), 0);
    ASSERT_EQ(Sql_Down(4), 0);
    EXPECT_EQ(current(4), "000030");
    EXPECT_EQ(Sql_Up(4), 0);
    EXPECT_EQ(current(4), "000020");
    EXPECT_EQ(Sql_Down(4), 0);
    EXPECT_EQ(current(4), "000030");

    // A modification forces a new batch from the modified key.
    ASSERT_EQ(search(4, "000010", 3), 0);
    ASSERT_EQ(Sql_Down(4), 0);
    // 000030 and 000040 are still in the batch, but the append moves the position to 000045, so
    // the next down gives 000050.
    ASSERT_EQ(append(4, "000045", "nuovo", 1), 0);
    EXPECT_EQ(Sql_Down(4), 0);
    EXPECT_EQ(current(4), "000050");

    auto lines = traceLines();
    // Begin and end lines of the optimized down, the end one carrying the 48. The text is compared
    // as it stands.
    EXPECT_GE(countContaining(lines, ";901;ZEMOK;bSql_Down optimized;4;nav_ra;numLogico=4, cache=0/3"), 1);
    EXPECT_GE(countContaining(lines, ";900;ZEMOK;eSql_Down optimized;4;nav_ra;returned=(48)"), 1);
    // A qtCache of 1 uses the plain down, whose begin line has no "optimized" and no cache part.
    // FailedMoveIsAskedAgainByTheNextOne chooses the optimized location only for qtCache > 1.
    ASSERT_EQ(search(4, "000010", 1), 0);
    ASSERT_EQ(Sql_Down(4), 0);
    EXPECT_GE(countContaining(traceLines(), ";901;ZEMOK;bSql_Down;4;nav_ra;numLogico=4"), 1);
}

TEST_F(Navigation, WalkOfAThousandRecordsBothWays) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        char k[8];
        // Keys 000003, 000010, …, 006996: 1000 keys spaced by 7. "%06d" fits k[8] with its
        // terminator.
        std::snprintf(k, sizeof k, "%06d", i * 7 + 3);
        keys.push_back(k);
    }
    std::vector<std::string> shuffled = keys;
    // A fixed seed gives the same insertion order on every run, and inserting out of order checks
    // that navigation follows the key and not insertion order.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    create("nav_walk", 5, shuffled, 1);  // MyISAM: a thousand single inserts without commits
    std::vector<std::string> reversed(keys.rbegin(), keys.rend());

    // Plain (0), batches of 100, and one batch larger than the whole table (32767).
    for (int32_t qtCache : {0, 100, 32767}) {
        SCOPED_TRACE(qtCache);
        // 000000 lies below the smallest key 000003, so the search answers 78 and the first down
        // gives the first key.
        ASSERT_EQ(search(5, "000000", qtCache), 78);
        std::vector<std::string> seen;
        int32_t r;
        while ((r = Sql_Down(5)) == 0) seen.push_back(current(5));
        EXPECT_EQ(r, 48);
        EXPECT_EQ(seen, keys);
        // Back up from the end: the last record first, each once, down to the beginning.
        seen.clear();
        while ((r = Sql_Up(5)) == 0) seen.push_back(current(5));
        EXPECT_EQ(r, 64);
        EXPECT_EQ(seen, reversed);
        // After the 64 at the beginning, down gives the first key again, mirroring the state
        // table.
        EXPECT_EQ(Sql_Down(5), 0);
        EXPECT_EQ(current(5), keys.front());
    }
}

TEST_F(Navigation, FilterAndColumnRestrictionCoverOneSearch) {
    create("nav_filter", 6);
    // Keys 000001 to 000006, with NOME "n<i>" and IMPORTO i.
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(append(6, "00000" + std::to_string(i), "n" + std::to_string(i), i), 0);
    ASSERT_EQ(Sql_searchFilterSet(6, "AND IMPORTO >= 3"), 0);
    char buf[64];
    ASSERT_EQ(Sql_searchFilterGet(6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "AND IMPORTO >= 3");
    // 000001 has IMPORTO 1, so the filter hides it. The downs stay filtered and give only 000003
    // to 000006.
    EXPECT_EQ(search(6, "000001"), 78) << "the filtered search does not see 000001";
    std::vector<std::string> seen;
    while (Sql_Down(6) == 0) seen.push_back(current(6));
    EXPECT_EQ(seen, (std::vector<std::string>{"000003", "000004", "000005", "000006"}));
    // The next search runs without it.
    EXPECT_EQ(search(6, "000001"), 0);
    EXPECT_EQ(Sql_Down(6), 0);
    EXPECT_EQ(current(6), "000002");
    ASSERT_EQ(Sql_searchFilterGet(6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    // A filter that is not SQL fails its search; nothing else breaks.
    ASSERT_EQ(Sql_searchFilterSet(6, "AND NOPE((("), 0);
    // The server rejects the filter with 5099. The rejected filter is consumed as well, so the
    // next search succeeds.
    EXPECT_EQ(search(6, "000001"), 5099);
    EXPECT_EQ(search(6, "000001"), 0);

    // Column restriction: data fields left out come back empty, key fields are always read.
    ASSERT_EQ(Sql_searchFieldsSet(6, "NOME"), 0);
    ASSERT_EQ(search(6, "000004"), 0);
    char rec[64];
    ASSERT_EQ(Sql_get_record(6, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 6), "000004");
    // The record holds the 6-byte key, one byte, then the data, so NOME starts at offset 7 and
    // IMPORTO at 7 + 20 = 27.
    EXPECT_EQ(std::string(rec + 7, 2), "n4");
    const unsigned char empty[] = {0xCA, 0x0F, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(rec + 27, empty, 4), 0) << "IMPORTO was not read";
    // The refused list sets nothing. The list accepted before was consumed by the search above, so
    // no restriction is in force and every column is read.
    EXPECT_EQ(Sql_searchFieldsSet(6, "NOME,NOPE"), 5001);
    ASSERT_EQ(search(6, "000004"), 0);
    ASSERT_EQ(Sql_get_record(6, 1, rec, sizeof rec), 0);
    EXPECT_NE(std::memcmp(rec + 27, empty, 4), 0) << "the next search reads every column again";
}

TEST_F(Navigation, KeysWithQuotesAndBackslashesAndTheReducedKey) {
    // B is a key field that never reaches the server: the key column holds A and C.
    ASSERT_EQ(db.exec("DROP TABLE IF EXISTS nav_quote"), "");
    char noTrigger[] = "";
    // A, B and C are key fields (3 + 2 + 3 bytes) and D is the data. B carries X, so the key
    // column K1 is built from A and C only.
    ASSERT_EQ(
        Sql_Create_Table("nav_quote", 7, "A $ 3 1,B $ 2 1 X,C $ 3 1,D $ 4 0;", "K1(A,C)", "K1", 1, noTrigger, 110), 0);
    // A = "O'N", B = "zz", C = "\AB" (the escape is one byte). The server's K1 is therefore the
    // six bytes O'N\AB.
    char key[] = "O'Nzz\\AB";
    char data[] = "dati";
    ASSERT_EQ(Sql_Append_Record(7, key, data), 0);
    EXPECT_EQ(db.scalar("SELECT K1 FROM nav_quote"), "O'N\\AB");

    std::string mark = now();
    // Only B differs, so search and delete match the same row.
    char other[] = "O'N..\\AB";  // differs only in the field the server never sees
    ASSERT_EQ(Sql_Search(7, other, 0), 0);
    char rec[32] = {};
    ASSERT_EQ(Sql_get_record(7, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 3), "O'N");
    // C sits at offset 3 + 2 = 5 in the record. B is not checked, since its bytes never come from
    // the server.
    EXPECT_EQ(std::string(rec + 5, 3), "\\AB");
    ASSERT_EQ(Sql_DeleteRecord(7, other), 0);
    auto sent = statementsSince(mark);
    ASSERT_EQ(sent.size(), 3u);
    // In the statement the quote is doubled and the backslash escaped twice, so the server
    // compares against O'N\AB.
    EXPECT_EQ(sent[0], "SELECT A,C,D,K1 FROM nav_quote WHERE (K1 = 'O''N\\\\AB')  ORDER BY K1 Asc  Limit 0,1");
    EXPECT_EQ(sent[1], "SELECT COUNT(pIdx) FROM nav_quote WHERE K1='O''N\\\\AB'");
    EXPECT_EQ(sent[2], "DELETE FROM nav_quote WHERE K1='O''N\\\\AB'");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_quote"), "0");
}

TEST_F(Navigation, SharedKeysDuplicatesAndMissingKeys) {
    create("nav_dup", 8, {"000010"});
    // A second append of an existing key answers 5008 and leaves the single row.
    EXPECT_EQ(append(8, "000010", "ancora", 2), 5008);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_dup"), "1");
    EXPECT_EQ(update(8, "000010", "nome 000010", 1), 0) << "unchanged data still matches";

    std::string mark = now();
    // Only the COUNT is sent: a count of zero answers 78 without a DELETE.
    EXPECT_EQ(remove(8, "000099"), 78);
    auto sent = statementsSince(mark);
    ASSERT_EQ(sent.size(), 1u) << "no DELETE for a missing key";
    EXPECT_EQ(update(8, "000099", "x", 1), 78);

    // A table whose key column is not unique: two rows share a key.
    ASSERT_EQ(db.exec("DROP TABLE IF EXISTS nav_shared"), "");
    // Created by hand so that K1 has no unique index, which the library's create would not allow.
    ASSERT_EQ(db.exec("CREATE TABLE nav_shared (pIdx INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, CODICE "
                      "CHAR(6), NOME CHAR(20), IMPORTO DECIMAL(18,6), K1 CHAR(6))"),
              "");
    ASSERT_EQ(db.exec("INSERT INTO nav_shared (CODICE,NOME,IMPORTO,K1) VALUES "
                      "('000010','a',1,'000010'),('000010','b',2,'000010')"),
              "");
    ASSERT_EQ(Sql_OpenTable("nav_shared", 9, kStruttura, "K1(CODICE)", "K1", 0, 0, 1), 0);
    // The count finds two rows, so the delete answers 5118 and deletes neither.
    EXPECT_EQ(remove(9, "000010"), 5118);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_shared"), "2");
    // The update also answers 5118, yet the next check expects both rows to hold the new NOME.
    EXPECT_EQ(update(9, "000010", "entrambi", 5), 5118);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_shared WHERE NOME='entrambi'"), "2");
}

TEST_F(Navigation, ItalianLettersRoundTripAsDosBytesAndAreUtf8OnTheServer) {
    create("nav_ital", 10);
    // DOS page 850: à è é ì ò ù
    const std::string dos = "\x85\x8A\x82\x8D\x95\x97";
    char key[] = "000001";
    // NOME is "citt" followed by the six DOS bytes: 10 bytes in all.
    std::string d = data("citt" + dos, 1) + '\0';
    ASSERT_EQ(Sql_Append_Record(10, key, d.data()), 0);
    // The append converts the caller's data buffer in place. The six bytes after "citt" sit at
    // offset 4.
    EXPECT_EQ(std::string(d.data() + 4, 6), "\xE0\xE8\xE9\xEC\xF2\xF9") << "the caller's buffer holds Windows bytes";
    EXPECT_EQ(db.scalar("SELECT HEX(NOME) FROM nav_ital"), "63697474C3A0C3A8C3A9C3ACC3B2C3B9");

    char search[] = "000001";
    ASSERT_EQ(Sql_Search(10, search, 0), 0);
    char rec[64] = {};
    ASSERT_EQ(Sql_get_record(10, 1, rec, sizeof rec), 0);
    // Reading converts back: the record holds the DOS bytes again at offset 7, where NOME starts.
    EXPECT_EQ(std::string(rec + 7, 10), "citt" + dos);

    // Update converts the same way; the optimised search hands back DOS bytes too.
    std::string u = data("perch" + dos.substr(2, 1), 2) + '\0';
    ASSERT_EQ(Sql_UpdateRecord(10, key, u.data()), 0);
    EXPECT_EQ(db.scalar("SELECT HEX(NOME) FROM nav_ital"), "7065726368C3A9");
    // A second number on the same table. Its search gives the row that Sql_SearchOptimized(10, 11,
    // …) hands back for number 10.
    ASSERT_EQ(Sql_OpenTable("nav_ital", 11, kStruttura, "K1(CODICE)", "K1", 0, 0, 1), 0);
    ASSERT_EQ(Sql_Search(11, search, 0), 0);
    char dati[kData + 1] = {};
    // A 4-byte buffer is smaller than the data part, so the call answers 5557. The call after it,
    // with room for all 25 bytes and a terminator, succeeds.
    EXPECT_EQ(Sql_SearchOptimized(10, 11, search, dati, 4), 5557);
    ASSERT_EQ(Sql_SearchOptimized(10, 11, search, dati, sizeof dati), 0);
    EXPECT_EQ(std::string(dati, 6), "perch\x82");
    // Another key: dati keeps its bytes, its string field converted to DOS all the same.
    char wrong[] = "000002";
    // Every data byte is preset so the result can tell which bytes the call wrote. Per the
    // expectation, only the 20 string bytes are converted, and the last 5 keep their preset value.
    std::memset(dati, '\xE0', kData);
    EXPECT_EQ(Sql_SearchOptimized(10, 11, wrong, dati, sizeof dati), 78);
    EXPECT_EQ(std::string(dati, kData), std::string(20, '\x85') + std::string(5, '\xE0'));
}

TEST_F(Navigation, BadInputGivesResultCodes) {
    create("nav_bad", 12, {"000010"});
    char key[] = "000010";
    char rec[32] = {};
    char buf[8];
    // Number 77 was never opened. Each entry point answers with its own code, and
    // Sql_SearchOptimized reports an unknown first number with the same 5112 as the search.
    EXPECT_EQ(Sql_Search(77, key, 0), 5112);
    EXPECT_EQ(Sql_Up(77), 5108);
    EXPECT_EQ(Sql_Down(77), 5108);
    EXPECT_EQ(Sql_Append_Record(77, key, rec), 5104);
    EXPECT_EQ(Sql_UpdateRecord(77, key, rec), 5104);
    EXPECT_EQ(Sql_DeleteRecord(77, key), 5104);
    EXPECT_EQ(Sql_searchFilterSet(77, "AND 1"), 5564);
    EXPECT_EQ(Sql_searchFilterGet(77, buf, sizeof buf), 5564);
    EXPECT_EQ(Sql_searchFieldsSet(77, "NOME"), 5564);
    EXPECT_EQ(Sql_SearchOptimized(77, 12, key, rec, sizeof rec), 5112);
    // A null key or record answers 5559 on an open number, before any statement.
    EXPECT_EQ(Sql_Search(12, nullptr, 0), 5559);
    EXPECT_EQ(Sql_Append_Record(12, nullptr, rec), 5559);
    EXPECT_EQ(Sql_UpdateRecord(12, key, nullptr), 5559);
    EXPECT_EQ(Sql_DeleteRecord(12, nullptr), 5559);

    // A key longer than the key part: only its key bytes count.
    char longKey[] = "000010XYZ";
    // The search writes '\0' into the caller's buffer at the end of the key part, so "XYZ" counts
    // for nothing.
    EXPECT_EQ(Sql_Search(12, longKey, 0), 0);
    EXPECT_EQ(longKey[6], '\0');

    // A statement that would reach 40000 characters is not sent.
    const std::string filter = "AND " + std::string(40000, '1');
    ASSERT_EQ(Sql_searchFilterSet(12, filter.c_str()), 0);
    std::string mark = now();
    EXPECT_EQ(Sql_Search(12, key, 0), 5557);
    EXPECT_TRUE(statementsSince(mark).empty());
    // The refused search never used the filter: it stays set until a search runs with it.
    EXPECT_EQ(Sql_Search(12, key, 0), 5557);
    ASSERT_EQ(Sql_searchFilterSet(12, ""), 0);
    EXPECT_EQ(Sql_Search(12, key, 0), 0);

    // Zero bytes in the key's string field travel as byte 1 and come back as 0.
    char zeroKey[] = {'0', '0', '\0', '0', '0', '1', '\0'};
    ASSERT_EQ(Sql_Append_Record(12, zeroKey, rec), 0);
    char again[] = {'0', '0', '\0', '0', '0', '1', '\0'};
    ASSERT_EQ(Sql_Search(12, again, 0), 0);
    char out[64] = {};
    ASSERT_EQ(Sql_get_record(12, 1, out, sizeof out), 0);
    // The record read back has the zero at offset 2 again.
    EXPECT_EQ(std::memcmp(out,
                          "00\0"
                          "001",
                          6),
              0);
}

// ---- The position after moves and changes --------------------------------------------------

TEST_F(Navigation, SuccessfulMoveStepsPastTheRecordInBothDirections) {
    create("nav_past", 13, {"000010", "000020", "000030"});
    // At the end, another client adds a record after the last one.
    ASSERT_EQ(search(13, "000030"), 0);
    ASSERT_EQ(Sql_Down(13), 48);
    ASSERT_EQ(db.exec("INSERT INTO nav_past (CODICE,NOME,IMPORTO) VALUES ('000040','altro',1)"), "");
    // The next down asks the server again from past 000030, so it finds the new row instead of
    // repeating 48.
    ASSERT_EQ(Sql_Down(13), 0);
    EXPECT_EQ(current(13), "000040");
    EXPECT_EQ(Sql_Up(13), 0);
    EXPECT_EQ(current(13), "000030");
    // At the beginning, the mirror.
    ASSERT_EQ(search(13, "000010"), 0);
    ASSERT_EQ(Sql_Up(13), 64);
    ASSERT_EQ(db.exec("INSERT INTO nav_past (CODICE,NOME,IMPORTO) VALUES ('000005','altro',1)"), "");
    // The mirror case: the up after a 64 asks again and finds 000005, inserted below 000010.
    ASSERT_EQ(Sql_Up(13), 0);
    EXPECT_EQ(current(13), "000005");
    EXPECT_EQ(Sql_Down(13), 0);
    EXPECT_EQ(current(13), "000010");
    // One client alone: an update takes the position away from the end.
    ASSERT_EQ(search(13, "000040"), 0);
    ASSERT_EQ(Sql_Down(13), 48);
    // The update moves the position to 000010, off the end, so down gives 000020 and up comes back
    // to 000010.
    ASSERT_EQ(update(13, "000010", "cambiato", 2), 0);
    ASSERT_EQ(Sql_Down(13), 0);
    EXPECT_EQ(current(13), "000020");
    EXPECT_EQ(Sql_Up(13), 0);
    EXPECT_EQ(current(13), "000010");
    // Read-ahead: a down that reached the first record after a beginning of table, then a change.
    ASSERT_EQ(search(13, "000005", 3), 0);
    ASSERT_EQ(Sql_Up(13), 64);
    ASSERT_EQ(Sql_Down(13), 0);
    EXPECT_EQ(current(13), "000005");
    ASSERT_EQ(update(13, "000030", "cambiato", 3), 0);
    ASSERT_EQ(Sql_Up(13), 0);
    EXPECT_EQ(current(13), "000020");
    EXPECT_EQ(Sql_Down(13), 0);
    EXPECT_EQ(current(13), "000030");
}

TEST_F(Navigation, ChangeOnAKeyWithAnUnreadFieldContinuesFromTheReducedKey) {
    // B is a key field that never reaches the server: the key column holds A and C.
    createShaped("nav_xkey", 14, "A $ 3 1,B $ 2 1 X,C $ 3 1,D $ 4 0;", "K1(A,C)");
    // Eight key bytes (A, B, C) plus a terminator. There is no data part beyond d.
    auto key = [](const char* k) { return std::string(k) + '\0'; };
    // The record's first 8 bytes. B, never read, comes back as two spaces, as in "AAA  DDD".
    auto reached = [](int32_t n) {
        char buf[32] = {};
        return Sql_get_record(n, 1, buf, sizeof buf) == 0 ? std::string(buf, 8) : std::string();
    };
    char d[] = "dati";
    // Two rows, C = BBB and C = DDD, both with A = AAA.
    for (const char* k : {"AAAxxBBB", "AAAxxDDD"}) ASSERT_EQ(Sql_Append_Record(14, key(k).data(), d), 0);
    for (int32_t qtCache : {0, 3}) {
        SCOPED_TRACE(qtCache);
        // Removes the CCC row appended by the previous iteration, so the append below never hits a
        // duplicate key.
        ASSERT_EQ(db.exec("DELETE FROM nav_xkey WHERE C='CCC'"), "");
        ASSERT_EQ(Sql_Search(14, key("AAAxxBBB").data(), qtCache), 0);
        std::string mark = now();
        // The append of AAAzzCCC sets the position to its reduced key AAACCC, without B. The down
        // therefore sends K1 > 'AAACCC' and reaches DDD.
        ASSERT_EQ(Sql_Append_Record(14, key("AAAzzCCC").data(), d), 0);
        EXPECT_EQ(Sql_Down(14), 0);
        EXPECT_EQ(reached(14), "AAA  DDD");
        auto sent = statementsSince(mark);
        // The INSERT and the SELECT of the down.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_NE(sent[1].find("WHERE (K1 > 'AAACCC')"), std::string::npos) << sent[1];

        ASSERT_EQ(Sql_Search(14, key("AAAxxBBB").data(), qtCache), 0);
        // Updating the CCC row also sets the position to AAACCC: down gives DDD and, after a
        // second update, up gives BBB.
        ASSERT_EQ(Sql_UpdateRecord(14, key("AAAzzCCC").data(), d), 0);
        EXPECT_EQ(Sql_Down(14), 0);
        EXPECT_EQ(reached(14), "AAA  DDD");
        ASSERT_EQ(Sql_UpdateRecord(14, key("AAAzzCCC").data(), d), 0);
        EXPECT_EQ(Sql_Up(14), 0);
        EXPECT_EQ(reached(14), "AAA  BBB");
    }
}

TEST_F(Navigation, EndOfTableAfterAChangeStandsOnTheChangedKey) {
    create("nav_end", 15);
    // Each case fills the table, searches, makes one change, then checks the moves and the row
    // reached after the last one.
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        const char* searched;
        int32_t searchResult;
        char change;  // a append, d delete
        const char* changed;
        std::vector<std::pair<char, int32_t>> moves;  // 'd' or 'u' and the result
        const char* reached;                          // after the last move
    } cases[] = {
        {"appended after the end",
         {"000010", "000020", "000030"},
         "000030",
         0,
         'a',
         "000040",
         {{'d', 48}, {'d', 48}, {'u', 0}},
         "000040"},
        {"appended above every key",
         {"000010", "000020", "000030"},
         "000025",
         78,
         'a',
         "000099",
         {{'d', 48}, {'d', 48}, {'u', 0}},
         "000099"},
        {"appended below every key",
         {"000010", "000020", "000030"},
         "000025",
         78,
         'a',
         "000001",
         {{'u', 64}, {'u', 64}, {'d', 0}},
         "000001"},
        {"deleted the last key",
         {"000010", "000030", "000040"},
         "000020",
         78,
         'd',
         "000040",
         {{'d', 48}, {'u', 0}},
         "000030"},
    };
    // Every case runs once with plain moves and once with read-ahead (3).
    for (int32_t qtCache : {0, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", qtCache " + std::to_string(qtCache));
            // Emptied through db so each case starts only with its own keys.
            ASSERT_EQ(db.exec("DELETE FROM nav_end"), "");
            for (const std::string& k : c.keys) ASSERT_EQ(append(15, k, "nome " + k, 1), 0);
            ASSERT_EQ(search(15, c.searched, qtCache), c.searchResult);
            // A found key is followed by a down to the end, so every case with searchResult 0
            // starts from the end of table.
            if (c.searchResult == 0) {
                ASSERT_EQ(Sql_Down(15), 48);
            }
            // Example, "deleted the last key": keys 10, 30 and 40, search 20 (78), delete 40. The
            // down from 40 answers 48, and the up gives 30.
            ASSERT_EQ(c.change == 'a' ? append(15, c.changed, "nuovo", 1) : remove(15, c.changed), 0);
            for (size_t i = 0; i < c.moves.size(); ++i)
                EXPECT_EQ(c.moves[i].first == 'd' ? Sql_Down(15) : Sql_Up(15), c.moves[i].second) << "move " << i;
            EXPECT_EQ(current(15), c.reached);
        }
    }
}

// ---- Index-only views whose index is over a data field -------------------------------------

TEST_F(Navigation, ViewOverADataFieldChangesOnlyTheRecordItsKeyNames) {
    // Index K1 over CODICE and K2 over NOME, the data field.
    createShaped("nav_view", 16, kStruttura, "K1(CODICE) K2(NOME)");
    // 000001 gets an empty NOME. It sorts first under K2, and after the append through the view,
    // CODICE '' selects the new row.
    ASSERT_EQ(append(16, "000001", "", 1), 0);
    ASSERT_EQ(append(16, "000002", "ROSSI", 2), 0);
    ASSERT_EQ(append(16, "000003", "BIANCHI", 3), 0);
    // Number 21 sees the same table through K2. rows still reports it in K1 order.
    ASSERT_EQ(Sql_OpenTable("nav_view", 21, kStruttura, "K1(CODICE) K2(NOME)", "K2", 0, 0, 0), 0);
    const std::string before = "000001=,000002=ROSSI,000003=BIANCHI";
    ASSERT_EQ(rows("nav_view"), before);

    // The record of a view is its key: there is nothing an update could write.
    std::string nobody = padded("NOBODY", 20) + '\0';
    char noData[] = "";
    std::string mark = now();
    // Update through the view answers 5007 without a statement, both for a key that exists (ROSSI)
    // and for one that does not.
    EXPECT_EQ(Sql_UpdateRecord(21, nobody.data(), noData), 5007);
    EXPECT_EQ(rows("nav_view"), before);
    EXPECT_TRUE(statementsSince(mark).empty());
    std::string rossi = padded("ROSSI", 20) + '\0';
    EXPECT_EQ(Sql_UpdateRecord(21, rossi.data(), noData), 5007);
    EXPECT_EQ(rows("nav_view"), before);

    // Delete finds the row by the view's whole key.
    mark = now();
    // The DELETE compares K2 with all 20 padded bytes. The first statement is the COUNT before it.
    EXPECT_EQ(Sql_DeleteRecord(21, rossi.data()), 0);
    EXPECT_EQ(rows("nav_view"), "000001=,000003=BIANCHI");
    auto sent = statementsSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "DELETE FROM nav_view WHERE K2='ROSSI               '");
    // After the delete, up answers 5563, the code of a number with no search behind it.
    EXPECT_EQ(Sql_Up(21), 5563);
    // A search and a delete of a key that is missing both answer 78.
    ASSERT_EQ(Sql_Search(21, nobody.data(), 0), 78);
    EXPECT_EQ(Sql_DeleteRecord(21, nobody.data()), 78);
    EXPECT_EQ(rows("nav_view"), "000001=,000003=BIANCHI");

    // Append writes the view's fields from its key, each at its place.
    std::string verdi = padded("VERDI", 20) + '\0';
    // CODICE is not part of K2, so the appended row has CODICE '' and NOME VERDI.
    ASSERT_EQ(Sql_Append_Record(21, verdi.data(), noData), 0);
    EXPECT_EQ(db.scalar("SELECT CONCAT('[', NOME, ']') FROM nav_view WHERE CODICE=''"), "[VERDI]");
    // The position is the appended key.
    char rec[32] = {};
    // The position is VERDI, so up gives BIANCHI (K2 order '' < BIANCHI < VERDI) and down returns
    // to VERDI.
    EXPECT_EQ(Sql_Up(21), 0);
    ASSERT_EQ(Sql_get_record(21, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 20), padded("BIANCHI", 20));
    EXPECT_EQ(Sql_Down(21), 0);
    ASSERT_EQ(Sql_get_record(21, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 20), padded("VERDI", 20));
}

TEST_F(Navigation, KeyOfAViewIsConvertedAsAWhole) {
    // K3 joins CODICE and NOME: a 26-byte key.
    createShaped("nav_vconv", 17, kStruttura, "K1(CODICE) K2(NOME) K3(CODICE,NOME)");
    ASSERT_EQ(append(17, "000001", "CITT\x85", 1), 0);
    ASSERT_EQ(append(17, "000002", "\x85LBA", 2), 0);
    ASSERT_EQ(Sql_OpenTable("nav_vconv", 22, kStruttura, "K1(CODICE) K2(NOME) K3(CODICE,NOME)", "K2", 0, 0, 0), 0);
    ASSERT_EQ(Sql_OpenTable("nav_vconv", 23, kStruttura, "K1(CODICE) K2(NOME) K3(CODICE,NOME)", "K3", 0, 0, 0), 0);

    std::string citta = padded("CITT\x85", 20) + '\0';
    // The search converts the caller's key in place, but the record read back has the DOS byte
    // again.
    ASSERT_EQ(Sql_Search(22, citta.data(), 0), 0);
    EXPECT_EQ(citta.substr(0, 6), "CITT\xE0 ") << "the caller's key holds Windows bytes";
    char rec[64] = {};
    ASSERT_EQ(Sql_get_record(22, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 20), padded("CITT\x85", 20));

    // The DOS byte sits inside the NOME part of K3, so conversion must cover all 26 bytes and not
    // only the first field.
    std::string alba = "000002" + padded("\x85LBA", 20) + '\0';
    ASSERT_EQ(Sql_Search(23, alba.data(), 0), 0);
    std::memset(rec, 0, sizeof rec);
    ASSERT_EQ(Sql_get_record(23, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 26), "000002" + padded("\x85LBA", 20));
    // A fresh copy: the search converted alba in place, so the delete gets the DOS bytes again.
    std::string alba2 = "000002" + padded("\x85LBA", 20) + '\0';
    EXPECT_EQ(Sql_DeleteRecord(23, alba2.data()), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_vconv"), "1");
}

// ---- Failures and restrictions leave a state that reads right ------------------------------

TEST_F(Navigation, FailedMoveIsAskedAgainByTheNextOne) {
    // Trace is required: the failures are checked by their ESITO lines.
    withTrace();
    create("nav_fail", 18, {"000010", "000020", "000030", "000040", "000050"});
    for (int32_t qtCache : {0, 3}) {
        SCOPED_TRACE(qtCache);
        // Read-ahead downs (qtCache > 1) trace under downOptimized. Ups always trace under up.
        const std::string location = qtCache > 1 ? "MySqlForAbal::downOptimized" : "MySqlForAbal::down";
        ASSERT_EQ(search(18, "000010", qtCache), 0);
        // Renaming the table away makes the server reject the next statement, giving 5099.
        ASSERT_EQ(db.exec("RENAME TABLE nav_fail TO nav_fail_away"), "");
        // Counts lines before the move, so traceLinesSince sees only the lines the failure wrote.
        size_t lines = traceLines().size();
        EXPECT_EQ(Sql_Down(18), 5099);
        EXPECT_EQ(countLines(traceLinesSince(lines), "200;DOWN.ESITO;" + location + ";18;nav_fail;ERRORE SQL !!!"), 1);
        ASSERT_EQ(db.exec("RENAME TABLE nav_fail_away TO nav_fail"), "");
        std::string mark = now();
        // The failed down left the position at 000010, so this down sends exactly one statement
        // and reaches 000020.
        EXPECT_EQ(Sql_Down(18), 0);
        EXPECT_EQ(current(18), "000020");
        EXPECT_EQ(statementsSince(mark).size(), 1u) << "the server is asked again";
        EXPECT_EQ(Sql_Down(18), 0);
        EXPECT_EQ(current(18), "000030");

        ASSERT_EQ(db.exec("RENAME TABLE nav_fail TO nav_fail_away"), "");
        lines = traceLines().size();
        // Same for up, from 000030: after the failure, up still gives 000020.
        EXPECT_EQ(Sql_Up(18), 5099);
        EXPECT_EQ(countLines(traceLinesSince(lines), "200;UP.ESITO;MySqlForAbal::up;18;nav_fail;ERRORE SQL !!!"), 1);
        ASSERT_EQ(db.exec("RENAME TABLE nav_fail_away TO nav_fail"), "");
        EXPECT_EQ(Sql_Up(18), 0);
        EXPECT_EQ(current(18), "000020");
        EXPECT_EQ(Sql_Down(18), 0);
        EXPECT_EQ(current(18), "000030");
    }

    // Without a connection nothing is sent and the position stays.
    auto* my = static_cast<MySqlForAbal*>(gBackend);
    ASSERT_EQ(search(18, "000030"), 0);
    MYSQL* handle = my->handle;
    my->handle = nullptr;
    size_t lines = traceLines().size();
    EXPECT_EQ(Sql_Down(18), 5109);
    EXPECT_EQ(Sql_Up(18), 5109);
    my->handle = handle;
    auto after = traceLinesSince(lines);
    EXPECT_EQ(countLines(after, "200;DOWN.ESITO;MySqlForAbal::down;18;nav_fail;TABELLA CHIUSA"), 1);
    EXPECT_EQ(countLines(after, "200;UP.ESITO;MySqlForAbal::up;18;nav_fail;TABELLA CHIUSA"), 1);
    // The position stayed on 000030 through both refused moves, so down gives 000040.
    EXPECT_EQ(Sql_Down(18), 0);
    EXPECT_EQ(current(18), "000040");
}

TEST_F(Navigation, ColumnListInForceIsTheOneTheRecordsAreReadWith) {
    create("nav_cols", 19);
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(append(19, "00000" + std::to_string(i), "n" + std::to_string(i), i), 0);
    // A second number on the table, the one that Sql_SearchOptimized reads from in the loop.
    ASSERT_EQ(Sql_OpenTable("nav_cols", 20, kStruttura, "K1(CODICE)", "K1", 0, 0, 1), 0);
    const unsigned char empty[] = {0xCA, 0x0F, 0xFF, 0xFF};
    // The record read: the 6-byte key, one byte, then the 25 data bytes.
    auto record = [](int32_t n, std::string& out) {
        char rec[64] = {};
        const int32_t r = Sql_get_record(n, 1, rec, sizeof rec);
        out.assign(rec, 7 + kData);
        return r;
    };
    // Expected record for key i. NOME is left blank when not read. IMPORTO is packed from
    // "i.000000", since the column returns six decimals. The empty pattern replaces it when not
    // read, and FLAG is 0.
    auto expected = [&](int i, bool nome, bool importo) {
        std::string d = data(nome ? "n" + std::to_string(i) : "", i);
        // IMPORTO comes back with the six decimals of its column.
        const std::string read = std::to_string(i) + ".000000";
        TextToBcd(read.c_str(), reinterpret_cast<unsigned char*>(d.data() + 20), 4);
        if (!importo) std::memcpy(d.data() + 20, empty, 4);
        d[24] = 0;  // FLAG is never read
        return "00000" + std::to_string(i) + std::string(1, '\0') + d;
    };
    std::string rec;

    // A refused list leaves the one set before in force.
    ASSERT_EQ(Sql_searchFieldsSet(19, "NOME"), 0);
    EXPECT_EQ(Sql_searchFieldsSet(19, "NOME,NOPE"), 5001);
    std::string mark = now();
    ASSERT_EQ(search(19, "000001"), 0);
    EXPECT_EQ(statementsSince(mark),
              std::vector<std::string>{
                  "SELECT CODICE,NOME,K1 FROM nav_cols WHERE (K1 = '000001')  ORDER BY K1 Asc  Limit 0,1"});
    EXPECT_EQ(record(19, rec), 0);
    EXPECT_EQ(rec, expected(1, true, false));

    // Sql_SearchOptimized ends the restriction the search used, and the browsing reads whole
    // records again, in read-ahead too.
    for (int32_t qtCache : {0, 3}) {
        SCOPED_TRACE(qtCache);
        ASSERT_EQ(Sql_searchFieldsSet(19, "NOME"), 0);
        ASSERT_EQ(search(19, "000001", qtCache), 0);
        ASSERT_EQ(Sql_Down(19), 0);
        ASSERT_EQ(record(19, rec), 0);
        EXPECT_EQ(rec, expected(2, true, false));
        // Number 20 must stand on 000002 so Sql_SearchOptimized has a matching row and answers 0.
        ASSERT_EQ(search(20, "000002"), 0);
        char key[] = "000002";
        char dati[kData + 1] = {};
        ASSERT_EQ(Sql_SearchOptimized(19, 20, key, dati, sizeof dati), 0);
        ASSERT_EQ(Sql_Down(19), 0);
        ASSERT_EQ(record(19, rec), 0);
        EXPECT_EQ(rec, expected(3, true, true));
        ASSERT_EQ(Sql_Up(19), 0);
        ASSERT_EQ(record(19, rec), 0);
        EXPECT_EQ(rec, expected(2, true, true));
    }

    // A list set while browsing: the records that follow are read with it.
    ASSERT_EQ(search(19, "000001"), 0);
    // Set after the search, the list already shapes the current record, which reads back with NOME
    // empty, and the downs to 000004 follow it.
    ASSERT_EQ(Sql_searchFieldsSet(19, "IMPORTO"), 0);
    ASSERT_EQ(record(19, rec), 0);
    EXPECT_EQ(rec, expected(1, false, true));
    for (int i = 2; i <= 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Sql_Down(19), 0);
        ASSERT_EQ(record(19, rec), 0);
        EXPECT_EQ(rec, expected(i, false, true));
    }
    // Cleared while browsing: the next records are whole; the one read short cannot be.
    ASSERT_EQ(Sql_searchFieldsSet(19, ""), 0);
    EXPECT_EQ(record(19, rec), 5116);
    ASSERT_EQ(Sql_Down(19), 0);
    ASSERT_EQ(record(19, rec), 0);
    EXPECT_EQ(rec, expected(5, true, true));
}

TEST_F(Navigation, FilterSetWhileBrowsingCoversTheNextMove) {
    create("nav_filt2", 24);
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(append(24, "00000" + std::to_string(i), "n", i), 0);
    ASSERT_EQ(search(24, "000001"), 0);
    // The filter is set after the search and applies to the next move: down skips to 000003, and
    // up from there finds nothing at or above 3 before it (64).
    ASSERT_EQ(Sql_searchFilterSet(24, "AND IMPORTO >= 3"), 0);
    EXPECT_EQ(Sql_Down(24), 0);
    EXPECT_EQ(current(24), "000003");
    EXPECT_EQ(Sql_Up(24), 64);
    ASSERT_EQ(Sql_searchFilterSet(24, ""), 0);
    // Without the filter, the down after the 64 gives 000003 again, the record the up started
    // from, and up then reaches 000002.
    EXPECT_EQ(Sql_Down(24), 0);
    EXPECT_EQ(current(24), "000003");
    EXPECT_EQ(Sql_Up(24), 0);
    EXPECT_EQ(current(24), "000002");
}

TEST_F(Navigation, NegativeKeyOrderMakesADataField) {
    // NOME's key order is -1, not 0. It is still stored and read as data, as the checks below
    // show.
    createShaped("nav_negkey", 25, "CODICE $ 6 1,NOME $ 6 -1;", "K1(CODICE)");
    // Field 2 has length 6, so key order -1 does not change the length.
    EXPECT_EQ(Sql_GetLength(25, 1), 6);
    EXPECT_EQ(Sql_GetLength(25, 2), 6);
    char key[] = "000001";
    char nome[] = "ROSSI ";
    ASSERT_EQ(Sql_Append_Record(25, key, nome), 0);
    EXPECT_EQ(rows("nav_negkey"), "000001=ROSSI");
    char other[] = "VERDI ";
    ASSERT_EQ(Sql_UpdateRecord(25, key, other), 0);
    EXPECT_EQ(rows("nav_negkey"), "000001=VERDI");
    ASSERT_EQ(Sql_Search(25, key, 0), 0);
    char rec[16] = {};
    ASSERT_EQ(Sql_get_record(25, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 6), "000001");
    EXPECT_EQ(std::string(rec + 7, 6), "VERDI ");
}

// ---- Trace lines that are a step's only visible effect -------------------------------------

// A memory dump is written only by a log set to show dumps (flag 0x100000): then every change
// and every record read leaves one.
TEST_F(Navigation, MemoryDumpsOnlyWhereTheLogShowsThem) {
    // The same steps run with dumps off, then on. The two flag values differ only in 0x100000.
    for (const bool dumps : {false, true}) {
        Sql_Close();
        clearTraceFiles();
        // Written after Sql_Close and before initLibrary, so the new session reads these flags.
        testsupport::writeRegistry({dumps ? "\"SqlLogFlags\"=dword:0013000f" : "\"SqlLogFlags\"=dword:0003000f",
                                    "\"SqlLogLevel\"=dword:00000000", "\"SqlLogSizeLimitLines\"=dword:000f4240"});
        ASSERT_EQ(initLibrary(kSchema), 0);
        libraryThread(thread);
        create("nav_dumps", 31);
        // Lines written by create are excluded from the counts.
        const size_t mark = traceLines().size();
        ASSERT_EQ(append(31, "000010", "nome 000010", 1), 0);
        char key[] = "000010";
        std::string changed = data("nome nuovo", 2);
        ASSERT_EQ(Sql_UpdateRecord(31, key, changed.data()), 0);
        ASSERT_EQ(search(31, "000010"), 0);
        char rec[64] = {};
        ASSERT_EQ(Sql_get_record(31, 1, rec, sizeof rec), 0);
        const auto lines = traceLinesSince(mark);
        const size_t expected = dumps ? 1 : 0;
        // The key dump of "000010" appears three times, under the same label for the append, the
        // update and the search.
        EXPECT_EQ(countContaining(lines,
                                  ";900;ZEMOK;Sql_Append_Record - chiave;31;nav_dumps, memory dump (6 bytes);"
                                  "[da 1 a 10]=30(0) 30(0) 30(0) 30(0) 31(1) 30(0)"),
                  3 * expected)
            << "the key of the append, the update and the search";
        // The data dump appears for the append and the update, both under the Sql_Append_Record
        // label.
        EXPECT_EQ(countContaining(lines, ";900;ZEMOK;Sql_Append_Record - dati;31;nav_dumps, memory dump (25 bytes);"),
                  2 * expected);
        EXPECT_EQ(countContaining(lines, ";900;ZEMOK;Sql_get_record;31;nav_dumps, memory dump ("), expected)
            << "the record read";
        // With dumps off no line mentions a dump at all, not only the three kinds counted.
        if (!dumps) {
            EXPECT_EQ(countContaining(lines, "memory dump"), 0u);
        }
    }
}

TEST_F(Navigation, TraceLinesOfSearchBrowseAndChanges) {
    withTrace();
    create("nav_trace", 30);
    const std::string at = ";30;nav_trace;";
    // Builds "level;argument;location;30;nav_trace;message", the layout the counts match.
    auto line = [&](const std::string& level, const std::string& argument, const std::string& location,
                    const std::string& message) { return level + ";" + argument + ";" + location + at + message; };
    const std::string kAppend = "MySqlForAbal::appendrecord", kSearch = "MySqlForAbal::search";

    // Append: its begin, its statement, and the composition's own steps in their order.
    size_t mark = traceLines().size();
    ASSERT_EQ(append(30, "000010", "nome 000010", 1), 0);
    auto lines = traceLinesSince(mark);
    EXPECT_EQ(countContaining(lines, line("200", "APPEND", kAppend,
                                          "chiave(fino al 1o \\0)='000010' dati(fino al 1o \\0)='nome 000010")),
              1);
    const std::string insert =
        "INSERT INTO nav_trace (CODICE,NOME,IMPORTO) VALUES ('000010','nome 000010         ',1)^";  // ";" shows as "^"
    EXPECT_EQ(countLines(lines, line("200", "APPEND.QUERY", kAppend, insert)), 1);
    // Four outcome lines, one for each field of kStruttura, FLAG included.
    EXPECT_EQ(countContaining(lines, line("1", "APPEND.ESITO", kAppend, "pl = 0x")), 4) << "one per field";
    // Keeps only the message part of the checkpoint and query lines, in the order they were
    // written.
    std::vector<std::string> steps;
    for (const std::string& l : lines)
        if (contains(l, ";1;APPEND.CHECKPOINT;") || contains(l, ";200;APPEND.QUERY;"))
            steps.push_back(l.substr(l.find(at) + at.size()));
    // Worked count: one buffer line, three pVal and delete pairs (FLAG has none), delete pCampi,
    // the INSERT and delete [] dati: 1 + 6 + 1 + 1 + 1 = 10.
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_TRUE(steps[0].rfind("buffer dati = 0x", 0) == 0) << steps[0];
    EXPECT_TRUE(contains(steps[0], " length = 33 (length chiave = 6, length dati = 25)")) << steps[0];
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 1, steps.end()),
              (std::vector<std::string>{"pVal = '000010'", "delete [] pVal", "pVal = 'nome 000010         '",
                                        "delete [] pVal", "pVal = 1", "delete [] pVal", "delete pCampi", insert,
                                        "delete [] dati"}));
    ASSERT_EQ(append(30, "000020", "nome 000020", 2), 0);

    // Search found, not found, and not even asked.
    mark = traceLines().size();
    ASSERT_EQ(search(30, "000010"), 0);
    ASSERT_EQ(search(30, "000015"), 78);
    // A negative qtCache: the key is still traced quoted, with the two padding spaces from
    // search(). A skipped line explains the 78, and it is also one of the two RECORD NON TROVATO
    // lines.
    ASSERT_EQ(search(30, "O'K\\", -1), 78);
    lines = traceLinesSince(mark);
    EXPECT_EQ(countLines(lines, line("200", "SEARCH.START", kSearch, "000010")), 1);
    EXPECT_EQ(countLines(lines, line("200", "SEARCH.START", kSearch, "O''K\\\\  ")), 1) << "quoted";
    EXPECT_EQ(countLines(lines, line("200", "QUERY.ESITO", kSearch, "RECORD TROVATO")), 1);
    EXPECT_EQ(countLines(lines, line("200", "QUERY.ESITO", kSearch, "RECORD NON TROVATO")), 2);
    EXPECT_EQ(countLines(lines, line("500", "QUERY.SKIPPED", kSearch,
                                     "Ottimizzazione, cache < 0 : torna Err.78 senza eseguire la query")),
              1);

    // End and beginning of table, plain and read-ahead; moves before any search.
    ASSERT_EQ(Sql_OpenTable("nav_trace", 31, kStruttura, "K1(CODICE)", "K1", 0, 0, 1), 0);
    mark = traceLines().size();
    // Number 31 is opened but never searched, so both moves log "Search non effettuata !" at level
    // 900.
    EXPECT_EQ(Sql_Down(31), 5563);
    EXPECT_EQ(Sql_Up(31), 5563);
    ASSERT_EQ(search(30, "000020"), 0);
    // A plain down at the end logs under down. The read-ahead one logs under downOptimized, and
    // the up at the beginning logs BOF under up.
    EXPECT_EQ(Sql_Down(30), 48);
    ASSERT_EQ(search(30, "000020", 3), 0);
    EXPECT_EQ(Sql_Down(30), 48);
    ASSERT_EQ(search(30, "000010"), 0);
    EXPECT_EQ(Sql_Up(30), 64);
    lines = traceLinesSince(mark);
    EXPECT_EQ(countLines(lines, "900;DOWN.START;MySqlForAbal::down;31;nav_trace;Search non effettuata !"), 1);
    EXPECT_EQ(countLines(lines, "900;UP.START;MySqlForAbal::up;31;nav_trace;Search non effettuata !"), 1);
    EXPECT_EQ(countLines(lines, line("200", "DOWN.ESITO", "MySqlForAbal::down", "EOF TABELLA")), 1);
    EXPECT_EQ(countLines(lines, line("200", "DOWN.ESITO", "MySqlForAbal::downOptimized", "EOF TABELLA")), 1);
    EXPECT_EQ(countLines(lines, line("200", "UP.ESITO", "MySqlForAbal::up", "BOF TABELLA")), 1);

    // Column restriction and the search answered from another number.
    mark = traceLines().size();
    ASSERT_EQ(Sql_searchFieldsSet(30, "NOME"), 0);
    // The space after the comma is not part of the rejected name: the message quotes 'NOPE'.
    EXPECT_EQ(Sql_searchFieldsSet(30, "NOME, NOPE"), 5001);
    ASSERT_EQ(search(31, "000010"), 0);
    char other[] = "000020";
    char dati[kData + 1] = {};
    // Number 31 stands on 000010 and the key asked is 000020, so the call answers 78 and logs both
    // keys.
    EXPECT_EQ(Sql_SearchOptimized(30, 31, other, dati, sizeof dati), 78);
    lines = traceLinesSince(mark);
    // The accepted list is traced with the key columns CODICE and K1 added around NOME.
    EXPECT_EQ(countLines(lines, line("900", "SEARCH.FIELDS", "SqlForAbal::searchFieldsSet",
                                     "Filtered fields: CODICE,NOME,K1")),
              1);
    EXPECT_EQ(countLines(lines, line("900", "SEARCH.FIELDS", "SqlForAbal::searchFieldsSet",
                                     "Filter: Field 'NOPE' does not exists")),
              1);
    EXPECT_EQ(countLines(lines, line("900", "SEARCH.OPTIMIZED", "SqlForAbal::searchOptimized",
                                     "The fetched data has a different key. Expected key: '000020', current key: "
                                     "'000010'")),
              1);

    // Update and delete: their outcome lines for a missing key and for a key two rows share.
    ASSERT_EQ(db.exec("DROP TABLE IF EXISTS nav_trace2"), "");
    ASSERT_EQ(db.exec("CREATE TABLE nav_trace2 (pIdx INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, CODICE "
                      "CHAR(6), NOME CHAR(20), IMPORTO DECIMAL(18,6), K1 CHAR(6))"),
              "");
    // 000010 on two rows, 000020 on one.
    ASSERT_EQ(db.exec("INSERT INTO nav_trace2 (CODICE,NOME,IMPORTO,K1) VALUES "
                      "('000010','a',1,'000010'),('000010','b',2,'000010'),('000020','c',3,'000020')"),
              "");
    ASSERT_EQ(Sql_OpenTable("nav_trace2", 32, kStruttura, "K1(CODICE)", "K1", 0, 0, 1), 0);
    mark = traceLines().size();
    EXPECT_EQ(remove(32, "000099"), 78);
    EXPECT_EQ(remove(32, "000010"), 5118);
    EXPECT_EQ(update(32, "000099", "x", 1), 78);
    EXPECT_EQ(update(32, "000010", "x", 1), 5118);
    EXPECT_EQ(update(32, "000020", "x", 1), 0);
    EXPECT_EQ(remove(32, "000020"), 0);
    lines = traceLinesSince(mark);
    const std::string del = ";MySqlForAbal::deleterecord;32;nav_trace2;",
                      upd = ";MySqlForAbal::updaterecord;32;nav_trace2;";
    EXPECT_EQ(countLines(lines, "200;DELETE.ESITO" + del + "Nessun record da cancellare con questa chiave"), 1);
    EXPECT_EQ(countLines(lines, "200;DELETE.ESITO" + del + "Con la stessa chiave risultano 2 record !!"), 1);
    EXPECT_EQ(countLines(lines, "200;DELETE.ESITO" + del + "OK"), 1);
    EXPECT_EQ(countLines(lines, "200;UPDATE.ESITO" + upd + "Record Non trovato"), 1);
    EXPECT_EQ(countLines(lines, "200;UPDATE.ESITO" + upd + "Aggiornati 2 record !!! GRAVE ERRORE"), 1);
    EXPECT_EQ(countLines(lines, "200;UPDATE.ESITO" + upd + "OK"), 1);
    // The update answered 5118, yet it wrote NOME on both 000010 rows. The 000020 row was updated
    // and then deleted, which leaves "x,x".
    EXPECT_EQ(db.scalar("SELECT GROUP_CONCAT(NOME ORDER BY pIdx) FROM nav_trace2"), "x,x");
}

// ---- Changes that fail change nothing; what the caller's buffers hold afterwards -----------

TEST_F(Navigation, ChangesThatFailChangeNothing) {
    withTrace();
    create("nav_nochange", 33, {"000010", "000020"});
    // A second Direct, built with the extra flag, creates the triggers. db is not used for them.
    Direct root(kSchema, true);
    const std::string before = rows("nav_nochange");
    const std::string at = ";33;nav_nochange;";

    // The server refuses the UPDATE and the DELETE.
    ASSERT_EQ(root.exec("CREATE TRIGGER nav_nochange_nu BEFORE UPDATE ON nav_nochange FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'"),
              "");
    ASSERT_EQ(root.exec("CREATE TRIGGER nav_nochange_nd BEFORE DELETE ON nav_nochange FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'"),
              "");
    size_t mark = traceLines().size();
    // The rejected UPDATE answers 5007 and traces the server's 5099. The rejected DELETE answers
    // 5004.
    EXPECT_EQ(update(33, "000010", "cambiato", 5), 5007);
    EXPECT_EQ(remove(33, "000010"), 5004);
    auto lines = traceLinesSince(mark);
    EXPECT_EQ(
        countLines(lines, "200;UPDATE.ESITO;MySqlForAbal::updaterecord" + at + "Errore = 5099: Invalid SQL query"), 1);
    EXPECT_EQ(countLines(lines, "200;DELETE.ESITO;MySqlForAbal::deleterecord" + at + "ERRORE SQL"), 1);
    EXPECT_EQ(rows("nav_nochange"), before);
    // A failed change leaves no mark: the next move continues from the position before it.
    ASSERT_EQ(search(33, "000020"), 0);
    EXPECT_EQ(update(33, "000010", "cambiato", 5), 5007);
    EXPECT_EQ(Sql_Up(33), 0);
    EXPECT_EQ(current(33), "000010");

    // The count before the DELETE fails: nothing is deleted.
    ASSERT_EQ(db.exec("RENAME TABLE nav_nochange TO nav_nochange_away"), "");
    mark = traceLines().size();
    EXPECT_EQ(remove(33, "000010"), 5004);
    EXPECT_EQ(countLines(traceLinesSince(mark), "200;DELETE.ESITO;MySqlForAbal::deleterecord" + at + "ERRORE SQL"), 1);
    ASSERT_EQ(db.exec("RENAME TABLE nav_nochange_away TO nav_nochange"), "");
    EXPECT_EQ(rows("nav_nochange"), before);

    // A table whose every field stays off the server: no trigger can fill its key column (its
    // creation says so, and leaves the table), and an append would store none of the caller's
    // record: it is refused without a statement.
    ASSERT_EQ(db.exec("DROP TABLE IF EXISTS nav_allx"), "");
    char noTrigger[] = "";
    // Every field is X. The create answers 5099, and Sql_OpenTable opens the table it left.
    EXPECT_EQ(Sql_Create_Table("nav_allx", 34, "A $ 3 1 X,B $ 2 0 X;", "K1(A)", "K1", 1, noTrigger, 110), 5099);
    ASSERT_EQ(Sql_OpenTable("nav_allx", 34, "A $ 3 1 X,B $ 2 0 X;", "K1(A)", "K1", 0, 3, 1), 0);
    char k[] = "abc";
    char d[] = "de";
    // Two marks: a server time for statements and a trace line count for trace lines.
    const std::string sent = now();
    mark = traceLines().size();
    EXPECT_EQ(Sql_Append_Record(34, k, d), 5003);
    EXPECT_EQ(countLines(traceLinesSince(mark),
                         "200;APPEND.ESITO;MySqlForAbal::appendrecord;34;nav_allx;ERRORE: "
                         "NESSUN CAMPO DA SCRIVERE"),
              1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_allx"), "0");
    EXPECT_TRUE(statementsSince(sent).empty());
}

TEST_F(Navigation, CallerKeyHoldsWindowsBytesAndANegativeSearchKeepsTheRow) {
    create("nav_caller", 35, {"000010", "000020"});
    // DOS page 850: 0x85 is à, Windows 0xE0.
    char key[] = "AB\x85XYZtail";
    std::string d = data("citt\x85", 7) + '\0';
    ASSERT_EQ(Sql_Append_Record(35, key, d.data()), 0);
    EXPECT_EQ(std::string(key, 7), std::string("AB\xE0XYZ\0", 7));

    char searched[] = "AB\x85XYZtail";
    ASSERT_EQ(Sql_Search(35, searched, 0), 0);
    EXPECT_EQ(std::string(searched, 7), std::string("AB\xE0XYZ\0", 7));
    // Only offset 6 is overwritten: "ail" is untouched.
    EXPECT_EQ(std::string(searched + 7, 3), "ail") << "nothing beyond the terminator";

    char updated[] = "AB\x85XYZtail";
    std::string u = data("perch\x82", 8) + '\0';
    ASSERT_EQ(Sql_UpdateRecord(35, updated, u.data()), 0);
    EXPECT_EQ(std::string(updated, 7), std::string("AB\xE0XYZ\0", 7));
    // The data buffer is converted in place as well, and the server stores the UTF-8 bytes checked
    // next.
    EXPECT_EQ(u.substr(0, 6), "perch\xE9");
    EXPECT_EQ(db.scalar("SELECT HEX(NOME) FROM nav_caller WHERE CODICE LIKE 'AB%'"), "7065726368C3A9");

    // A negative qtCache sends nothing and keeps the row the number had.
    ASSERT_EQ(search(35, "000010"), 0);
    // The number keeps 000010 as its current row, yet its position becomes 000020. Down therefore
    // gives the next key, the AB row, whose bytes read back are DOS.
    EXPECT_EQ(search(35, "000020", -1), 78);
    EXPECT_EQ(current(35), "000010");
    EXPECT_EQ(Sql_Down(35), 0) << "the position is the searched key";
    EXPECT_EQ(current(35), "AB\x85XYZ");

    char removed[] = "AB\x85XYZtail";
    ASSERT_EQ(Sql_DeleteRecord(35, removed), 0);
    EXPECT_EQ(std::string(removed, 7), std::string("AB\xE0XYZ\0", 7));
    // Only the AB row is deleted, leaving 000010 and 000020.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nav_caller"), "2");
}

}  // namespace

// Logical files against the real server: creating a table with its key-column triggers, opening
// it by every existence check, closing, reading the current row into a record buffer, and free
// SQL on a lightweight entry. Statements are compared as the server received them.
#include <mysql.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kSchema = "pirasql_files";
constexpr const char* kArticoli = "CODICE $ 6 1,NOME $ 30 0,NOTE $ 5 0;";
constexpr const char* kArticoliIdx = "ARTICOLI(CODICE) DESCR(NOME,CODICE)";

class LogicalFiles : public ::testing::Test {
protected:
    // The whole suite works in one schema, created once before the first test and dropped after
    // the last, so tables made by one test stay visible to the tests that follow.
    static void SetUpTestSuite() { startLoggedSchema(kSchema); }
    static void TearDownTestSuite() { stopLoggedSchema(kSchema); }
    // Closing first means each test begins without the previous test's connection or open numbers.
    // The library is then initialised on the schema, and its server connection id is stored in
    // thread.
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(900);
        ASSERT_EQ(initLibrary(kSchema), 0);
        // thread is later used to filter the general log by connection and, in
        // OpenAfterTheConnectionWasKilled, to kill that connection.
        libraryThread(thread);
    }
    void TearDown() override { Sql_Close(); }

    std::vector<std::string> statementsSince(const std::string& mark) const {
        // Gives the statements the library's own connection sent after mark, so statements sent
        // through db are not counted.
        return backendtest::statementsSince(thread, mark);
    }
    // Takes the server's clock rather than the local one, so the mark is comparable with the times
    // in the general log.
    static std::string now() { return serverNow(); }
    // The general log shows a statement without its closing ";".
    static bool contains(const std::vector<std::string>& list, std::string s) {
        // Matching is exact after this, so spacing inside the expected text must match the
        // statement byte for byte.
        if (!s.empty() && s.back() == ';') s.pop_back();
        for (const auto& l : list)
            if (l == s) return true;
        return false;
    }
    // A separate direct connection to the schema, used to create tables, insert rows and read
    // results without going through the library.
    Direct db{kSchema};
    std::string thread;
};

TEST_F(LogicalFiles, CreateTableMakesTheTableAndTriggersThatFillTheKeyColumns) {
    const std::string mark = now();
    char noText[] = "";
    // The structure gives CODICE key order 1. The index list makes a key column ARTICOLI from
    // CODICE and a key column DESCR from NOME then CODICE. These become the two trigger bodies
    // checked below.
    ASSERT_EQ(Sql_Create_Table("ARTICOLI", 1, kArticoli, kArticoliIdx, "ARTICOLI", 1, noText, 0), 0);
    char name[32];
    // A name buffer of 32 bytes holds "ARTICOLI" with its zero byte.
    EXPECT_EQ(Sql_IsOpenTable(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "ARTICOLI");

    auto sent = statementsSince(mark);
    EXPECT_TRUE(contains(sent,
                         "CREATE DEFINER = 'trgdf8'@'%' TRIGGER ARTICOLI_bi BEFORE INSERT ON ARTICOLI FOR EACH ROW "
                         "BEGIN   SET NEW.ARTICOLI = NEW.CODICE;   SET NEW.DESCR = CONCAT(RPAD(NEW.NOME,30,' '), "
                         "RPAD(NEW.CODICE,6,' ')); END;"));
    EXPECT_TRUE(contains(sent,
                         "CREATE DEFINER = 'trgdf8'@'%' TRIGGER ARTICOLI_bu BEFORE UPDATE ON ARTICOLI FOR EACH ROW "
                         "BEGIN   SET NEW.ARTICOLI = NEW.CODICE;   SET NEW.DESCR = CONCAT(RPAD(NEW.NOME,30,' '), "
                         "RPAD(NEW.CODICE,6,' ')); END;"));

    // The server fills the key columns on a plain INSERT and UPDATE.
    ASSERT_EQ(db.exec("INSERT INTO ARTICOLI (CODICE, NOME, NOTE) VALUES ('A1', 'PENNA', 'x')"), "");
    // DESCR is NOME padded to 30 followed by CODICE padded to 6. MySQL drops trailing blanks of
    // CHAR values when read, so 'PENNA' plus 25 blanks is followed by 'A1' without its four pad
    // blanks.
    EXPECT_EQ(db.scalar("SELECT CONCAT('[', ARTICOLI, '|', DESCR, ']') FROM ARTICOLI"),
              "[A1|PENNA" + std::string(25, ' ') + "A1]");
    ASSERT_EQ(db.exec("UPDATE ARTICOLI SET NOME = 'MATITA', CODICE = 'B22'"), "");
    // The update trigger recomputes both keys: 'MATITA' is 6 characters plus 24 blanks, and the
    // new code B22 appears in both columns.
    EXPECT_EQ(db.scalar("SELECT CONCAT('[', ARTICOLI, '|', DESCR, ']') FROM ARTICOLI"),
              "[B22|MATITA" + std::string(24, ' ') + "B22]");

    // A second creation of the same table under another number fails and leaves that number free.
    EXPECT_EQ(Sql_Create_Table("ARTICOLI", 2, kArticoli, kArticoliIdx, "ARTICOLI", 1, noText, 0), 5110);
    EXPECT_EQ(Sql_IsOpenTable(2, name, sizeof name), 0);
    EXPECT_EQ(Sql_CloseTable(1), 0);
    // A second close of the same number returns 5108, the same result as closing a number never
    // opened.
    EXPECT_EQ(Sql_CloseTable(1), 5108);
}

TEST_F(LogicalFiles, OpenChecksAndReopen) {
    ASSERT_EQ(db.exec("CREATE TABLE ANAGRAFICA (pIdx INT AUTO_INCREMENT PRIMARY KEY, CODICE CHAR(6), RAGSOC "
                      "CHAR(20), ANAGRAFICA CHAR(6) UNIQUE)"),
              "");
    const char* st = "CODICE $ 6 1,RAGSOC $ 20 0;";
    const char* idx = "ANAGRAFICA(CODICE)";
    // Reopening an open number closes it and opens it again with what the second open says.
    ASSERT_EQ(db.exec("CREATE TABLE ALTRA (pIdx INT AUTO_INCREMENT PRIMARY KEY, CODICE CHAR(6), ALTRA CHAR(6) UNIQUE)"),
              "");
    // Number 3 is first opened on ALTRA with one 6-byte field, so its length is 6 plus 1, which is
    // 7.
    EXPECT_EQ(Sql_OpenTable("ALTRA", 3, "CODICE $ 6 1;", "ALTRA(CODICE)", "ALTRA", 0, 3, 1), 0);
    EXPECT_EQ(Sql_GetLength(3, 3), 7);
    // The second open on the same number replaces the first. CODICE 6 plus RAGSOC 20 plus 1 gives
    // the 27 checked next.
    EXPECT_EQ(Sql_OpenTable("ANAGRAFICA", 3, st, idx, "ANAGRAFICA", 0, 3, 1), 0);
    EXPECT_EQ(Sql_GetLength(3, 3), 27);
    EXPECT_EQ(gBackend->findTable(3)->keyColumnName, "ANAGRAFICA");
    char four[4] = {'x', 'x', 'x', 'x'};
    // With only four bytes, the name is cut to three characters and a zero byte, and nothing is
    // written past the buffer.
    EXPECT_EQ(Sql_IsOpenTable(3, four, sizeof four), 1);
    EXPECT_EQ(std::string(four, 4), std::string("ANA\0", 4));

    struct Case {
        const char* what;
        const char* table;
        const char* structure;
        // The existence check mode, used as the labels below describe: 0 none, 1 cache only, 3
        // server, 11 cache then server.
        int32_t controlli;
        int32_t expected;
    } cases[] = {
        {"structure ending in '.'", "ANAGRAFICA", "CODICE $ 6 1,RAGSOC $ 20 0.", 3, 5559},
        {"no structure", "ANAGRAFICA", nullptr, 3, 5559},
        {"no name", nullptr, st, 3, 5559},
        {"missing table, server check", "NONCE1", st, 3, 5111},
        {"missing table, cache only", "NONCE1", st, 1, 5111},
        {"missing table, cache then server", "NONCE1", st, 11, 5111},
        {"missing table, no check", "NONCE1", st, 0, 0},
        {"unknown index", "ANAGRAFICA", st, 3, 5116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the unknown-index case names an index, NOPE, that is absent from its list. Every
        // other case lists NONCE1 among the indexes, so a missing-table case fails only because of
        // the table.
        const char* index = std::strcmp(c.what, "unknown index") == 0 ? "NOPE" : "ANAGRAFICA";
        const char* indexList = std::strcmp(c.what, "unknown index") == 0 ? idx : "ANAGRAFICA(CODICE) NONCE1(CODICE)";
        EXPECT_EQ(Sql_OpenTable(c.table, 4, c.structure, indexList, index, 0, c.controlli, 1), c.expected);
        char name[32];
        // A failed open must leave number 4 free.
        EXPECT_EQ(Sql_IsOpenTable(4, name, sizeof name), c.expected == 0 ? 1 : 0);
        // Closing unconditionally keeps number 4 free for the next case. The result is ignored
        // because the number is often not open.
        Sql_CloseTable(4);
    }
    // Without any check, the missing table shows up at the first statement.
    ASSERT_EQ(Sql_OpenTable("NONCE1", 5, st, "NONCE1(CODICE)", "NONCE1", 0, 0, 1), 0);
    // With check mode 0 the open cannot see that NONCE1 is missing, so the error surfaces here as
    // 5099.
    EXPECT_EQ(Sql_Query(5, "SELECT CODICE FROM NONCE1"), 5099);

    // Three open numbers, all closed at once.
    ASSERT_EQ(Sql_OpenTable("ANAGRAFICA", 6, st, idx, "ANAGRAFICA", 0, 3, 1), 0);
    EXPECT_EQ(Sql_CloseAllTables(), 0);
    // Numbers 3, 5 and 6 were open. A null buffer with size 0 is accepted when only the open state
    // is wanted.
    for (int32_t n : {3, 5, 6}) EXPECT_EQ(Sql_IsOpenTable(n, nullptr, 0), 0) << n;
}

// Typing mistakes in a structure string, an index list or a table name are refused at open and
// at create before any statement reaches the server: no table, no column, no row comes of them,
// and a trace line names the place.
TEST_F(LogicalFiles, TypingMistakesAreRefusedBeforeTheServerSeesThem) {
    ASSERT_EQ(db.exec("CREATE TABLE TYPOS (pIdx INT AUTO_INCREMENT PRIMARY KEY, K CHAR(5), D CHAR(5), E CHAR(7), "
                      "IX CHAR(5) UNIQUE)"),
              "");
    ASSERT_EQ(Sql_LogToggle(0), 0);
    struct Case {
        const char* what;
        // The create uses this name. The open uses TYPOS, which exists, so that for the open the
        // mistake lies in the structure or index text alone.
        const char* name;  // for the create; the open takes TYPOS unless the name is the mistake
        const char* structure;
        const char* indexList;
        int32_t expected;
        // The text is matched by substring, so the line may carry more around it.
        const char* traceLine;  // "level;argument;location" then the message
    } cases[] = {
        {"a field name that would end in a comment", "TYPO1", "K $ 5 1,D/*x $ 5 0,E*/ $ 7 0;", "IX(K)", 5116,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO1;Campo 2, carattere 9 ('D/*x $ 5 0'): nome di "
         "campo non valido"},
        {"an index name with a quote", "TYPO2", "K $ 5 1,D $ 5 0;", "IX(K) X'Y(D)", 5116,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO2;Indice 2 'X'Y': nome non valido"},
        {"two blanks after a field name", "TYPO3", "K $ 5 1,D  $ 5 0,E $ 7 0;", "IX(K)", 5559,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO3;Campo 2, carattere 9 ('D  $ 5 0'): due spazi "
         "di "
         "seguito"},
        {"';' in place of ','", "TYPO4", "K $ 5 1;D $ 5 0;", "IX(K)", 5559,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO4;Campo 1, carattere 1 ('K $ 5 1^D $ 5 0'): "
         "punto "
         "e virgola al posto di una virgola"},
        {"a width with a letter", "TYPO5", "K $ 5 1,D $ 2A 0;", "IX(K)", 5559,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO5;Campo 2, carattere 9 ('D $ 2A 0'): larghezza "
         "non numerica"},
        {"a key order of 0 on the key field", "TYPO6", "K $ 5 0,D $ 5 0;", "IX(K)", 5116,
         "900;FILL-ABAL.ERROR;SqlForAbal::filltabledef_fromabal;4;TYPO6;Nessun campo chiave: ordine di chiave 0 su "
         "ogni "
         "campo, anche su 'K' dell'indice 'IX'"},
        {"a leading blank in the table name", " TYPOS", "K $ 5 1,D $ 5 0;", "IX(K)", 5559,
         "200;OPEN.ESITO;MySqlForAbal::opentable;4; TYPOS;ERRORE, nome tabella vuoto o con spazi all'inizio o alla "
         "fine"},
        {"a trailing blank in the table name", "TYPOS\t", "K $ 5 1,D $ 5 0;", "IX(K)", 5559,
         "200;OPEN.ESITO;MySqlForAbal::opentable;4;TYPOS\t;ERRORE, nome tabella vuoto o con spazi all'inizio o alla "
         "fine"},
    };
    // Lists every table of the schema as bracketed, sorted names. Comparing the result before and
    // after the cases shows that no refused call created a table.
    const auto tables = [&] {
        return db.scalar(
            "SELECT GROUP_CONCAT(CONCAT('[', TABLE_NAME, ']') ORDER BY TABLE_NAME) FROM "
            "information_schema.TABLES WHERE TABLE_SCHEMA = '" +
            std::string(kSchema) + "'");
    };
    const std::string tablesBefore = tables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the blank-name cases carry the mistake in the name, so only they must also open
        // under the faulty name.
        const bool badName = std::string(c.name).find_first_of(" \t") != std::string::npos;
        const std::string openName = badName ? c.name : "TYPOS";
        // Each mistake is tried both at create and at open, on the same number 4.
        for (bool create : {true, false}) {
            SCOPED_TRACE(create ? "create" : "open");
            const std::string mark = now();
            // Counting the trace lines before the call lets traceLinesSince return only the lines
            // this call wrote.
            const size_t traceMark = traceLines().size();
            const int32_t r = create ? Sql_Create_Table(c.name, 4, c.structure, c.indexList, "IX", 1, nullptr, 110)
                                     : Sql_OpenTable(openName.c_str(), 4, c.structure, c.indexList, "IX", 0, 3, 1);
            EXPECT_EQ(r, c.expected);
            EXPECT_EQ(Sql_IsOpenTable(4, nullptr, 0), 0);
            // The trace line names the table the call was given.
            std::string expectedLine = c.traceLine;
            // For the open of a good name, the trace line names TYPOS. The first occurrence of the
            // create's name in the expected line, which is the table field, is swapped for it.
            if (!create && !badName) expectedLine.replace(expectedLine.find(c.name), std::strlen(c.name), "TYPOS");
            EXPECT_EQ(countContaining(traceLinesSince(traceMark), expectedLine), 1) << expectedLine;
            // Any statement logged since the mark fails the test, so the refusal must happen
            // before anything is sent.
            for (const std::string& sent : statementsSince(mark)) ADD_FAILURE() << "sent: " << sent;
        }
    }
    EXPECT_EQ(tables(), tablesBefore);
    // The existing TYPOS table got no row from the open attempts.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM TYPOS"), "0");
    // The same texts without the mistakes create and open as usual.
    ASSERT_EQ(Sql_Create_Table("TYPO1", 4, "K $ 5 1,D $ 5 0,E $ 7 0;", "IX(K) XY(D)", "IX", 1, nullptr, 110), 0);
    EXPECT_EQ(Sql_OpenTable("TYPOS", 5, "K $ 5 1,D $ 5 0;", "IX(K)", "IX", 0, 3, 1), 0);
    Sql_CloseAllTables();
}

TEST_F(LogicalFiles, GetRecordFillsKeyAndDataAndLeavesTheSeparator) {
    char noText[] = "";
    // Widths 6, 30, 5 and 5 sum to 46. One more byte for the separator after the key gives the
    // record length 47 checked below.
    ASSERT_EQ(Sql_Create_Table("GETREC", 1, "CODICE $ 6 1,NOME $ 30 0,QTA N 5 0,NOTE $ 5 0 X;", "GETREC(CODICE)",
                               "GETREC", 1, noText, 0),
              0);
    ASSERT_EQ(db.exec("INSERT INTO GETREC (CODICE, NOME, QTA) VALUES ('C1', 'VITE', 12.5)"), "");
    ASSERT_EQ(Sql_Query(1, "SELECT CODICE, NOME, QTA, GETREC FROM GETREC"), 0);
    ASSERT_EQ(Sql_Fetch(1), 0);
    EXPECT_EQ(Sql_GetLength(1, 3), 47);
    const TableDef* t = gBackend->findTable(1);
    ASSERT_NE(t, nullptr);
    // The select list keeps the field order and ends with the key column named by the index.
    EXPECT_EQ(t->selectList, "CODICE,NOME,QTA,GETREC");
    EXPECT_EQ(t->keyColumnName, "GETREC");
    // The order clause is compared exactly, including its trailing blank.
    EXPECT_EQ(t->orderDesc, "GETREC Desc ");

    std::vector<char> small(46, '#');
    // 46 bytes is one short of 47, so the call refuses with 5557.
    EXPECT_EQ(Sql_get_record(1, 1, small.data(), 46), 5557);

    std::vector<char> buf(60, '#');
    // A size of exactly 47 is enough, which shows that option 1 writes no terminating zero here.
    ASSERT_EQ(Sql_get_record(1, 1, buf.data(), 47), 0);
    // The key field is padded with blanks to its 6 bytes.
    EXPECT_EQ(std::string(buf.data(), 6), "C1    ");
    EXPECT_EQ(buf[6], '#');  // the separator byte is the caller's
    // NOME occupies bytes 7 to 36. QTA, at bytes 37 to 41, is not checked.
    EXPECT_EQ(std::string(buf.data() + 7, 30), "VITE" + std::string(26, ' '));
    // NOTE sits at bytes 42 to 46, and its width of 5 is filled with blanks.
    EXPECT_EQ(std::string(buf.data() + 42, 5), "     ");  // unread field: empty value
    EXPECT_EQ(buf[47], '#');                              // nothing past the buffer

    // NOTE="AB" as a default for the unread field.
    char campi[] = "NOTE=\"AB\"";
    ASSERT_EQ(Sql_SetXDefaultValue(1, campi), 0);
    std::vector<char> data(41, '#');
    // Option 0 returns the data fields only, without the key and the separator, which is 30 plus 5
    // plus 5, or 40 bytes. NOTE therefore starts at 35 and now shows the default padded to 5.
    ASSERT_EQ(Sql_get_record(1, 0, data.data(), 40), 0);
    EXPECT_EQ(std::string(data.data() + 35, 5), "AB   ");
    EXPECT_EQ(data[40], '#');
    EXPECT_EQ(Sql_CloseTable(1), 0);
    // After the close, the number has no table, and the size of 60 no longer matters.
    EXPECT_EQ(Sql_get_record(1, 1, buf.data(), 60), 5108);
}

// A size of no bytes or below is refused before the buffer is read or written, for a main table
// and for an index-only view; the buffer here holds no zero byte and ends exactly at its bytes.
TEST_F(LogicalFiles, GetRecordRefusesASizeWithoutRoom) {
    ASSERT_EQ(Sql_Create_Table("NOROOM", 1, "CODICE $ 6 1,NOME $ 10 0;", "NOROOM(CODICE)", "NOROOM", 1, nullptr, 0), 0);
    ASSERT_EQ(db.exec("INSERT INTO NOROOM (CODICE, NOME) VALUES ('N1', 'NOME')"), "");
    // The final argument 0 opens number 2 as an index-only view of the same table, next to number
    // 1 from the create.
    ASSERT_EQ(Sql_OpenTable("NOROOM", 2, "CODICE $ 6 1,NOME $ 10 0;", "NOROOM(CODICE)", "NOROOM", 0, 3, 0), 0);
    for (int32_t n : {1, 2}) {
        ASSERT_EQ(Sql_Query(n, "SELECT CODICE, NOME, NOROOM FROM NOROOM"), 0);
        ASSERT_EQ(Sql_Fetch(n), 0);
    }
    // An exact 8-byte heap block with no zero byte, so a read or write past it has no room to land
    // in unnoticed.
    const std::unique_ptr<char[]> buf(new char[8]);
    for (int32_t n : {1, 2})
        for (int32_t opzione : {0, 1})
            for (int32_t size : {0, -1, -18, INT32_MIN}) {
                SCOPED_TRACE("number " + std::to_string(n) + ", opzione " + std::to_string(opzione) + ", size " +
                             std::to_string(size));
                std::memset(buf.get(), 'x', 8);
                const size_t mark = traceLines().size();
                EXPECT_EQ(Sql_get_record(n, opzione, buf.get(), size), 5557);
                // The buffer still holds its 8 'x' bytes, so nothing was written.
                EXPECT_EQ(std::string(buf.get(), 8), std::string(8, 'x'));
                const auto lines = traceLinesSince(mark);
                EXPECT_EQ(
                    countLines(lines, "900;GETRECORD.ERRORE;Sql_get_record;" + std::to_string(n) +
                                          ";NOROOM;dimensione variabile = " + std::to_string(size) + " NON VALIDA"),
                    1);
                // The exit trace shows an empty record text, because the refused call never filled
                // the buffer.
                EXPECT_EQ(countContaining(lines, ";eSql_get_record;" + std::to_string(n) +
                                                     ";NOROOM;returned=(5557)'Buffer Overflow', "
                                                     "record(fino al 1o chr0)=''"),
                          1);
            }
    // The same buffer with room for the record is filled as usual.
    std::vector<char> record(18, '#');
    // The record here is 6 plus 1 plus 10, or 17 bytes, so 18 leaves room.
    ASSERT_EQ(Sql_get_record(1, 1, record.data(), 18), 0);
    EXPECT_EQ(std::string(record.data(), 6), "N1    ");

    // Every other export that takes a buffer's size: one the call needs refuses a size of 0 or
    // below; one it may do without (NULL allowed) takes such a size as no buffer. None touches it.
    char key[7] = "N1";
    int32_t time = 0, event = 0;
    int16_t dbType = 0;
    for (int32_t size : {0, -1, INT32_MIN}) {
        // A current row for the reads (reading the triggers back takes the number's result).
        ASSERT_EQ(Sql_Query(1, "SELECT CODICE, NOME, NOROOM FROM NOROOM"), 0);
        ASSERT_EQ(Sql_Fetch(1), 0);
        struct Case {
            const char* call;
            std::function<int32_t(char*)> run;
            int32_t expected;
        } cases[] = {
            {"readfield, name", [&](char* b) { return Sql_readfield(1, 0, b, size, record.data(), 18); }, 5557},
            {"readfield, value", [&](char* b) { return Sql_readfield(1, 0, record.data(), 18, b, size); }, 5557},
            {"readfield_str", [&](char* b) { return Sql_readfield_str(1, "NOME", b, size); }, 5557},
            {"prepareString", [&](char* b) { return Sql_prepareString("x", -1, b, size); }, 5557},
            {"SearchOptimized", [&](char* b) { return Sql_SearchOptimized(1, 1, key, b, size); }, 5557},
            {"GetLatestLogFile", [&](char* b) { return Sql_GetLatestLogFile(b, size); }, 5559},
            {"qv_hash", [&](char* b) { return qv_hash(1, "a", "b", "c", b, size); }, -1},
            {"CreateDb", [&](char* b) { return Sql_CreateDb(9, "s", "d", "u", "p", b, size); }, 5560},
            {"DbInfo", [&](char* b) { return Sql_DbInfo(&dbType, b, size, nullptr, nullptr); }, 0},
            {"GetServerDateTime", [&](char* b) { return Sql_GetServerDateTime(b, size); }, 0},
            {"IsOpenTable", [&](char* b) { return Sql_IsOpenTable(1, b, size); }, 1},
            {"searchFilterGet", [&](char* b) { return Sql_searchFilterGet(1, b, size); }, 0},
            {"ManageTriggers, read back", [&](char* b) { return Sql_ManageTriggers(2, &time, &event, 1, b, size); }, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.call) + ", size " + std::to_string(size));
            std::memset(buf.get(), 'x', 8);
            EXPECT_EQ(c.run(buf.get()), c.expected);
            EXPECT_EQ(std::string(buf.get(), 8), std::string(8, 'x'));
        }
    }
    Sql_CloseAllTables();
}

TEST_F(LogicalFiles, RecordComesBackInTheDosCodePage) {
    ASSERT_EQ(Sql_Create_Table("CPAGE", 1, "CODICE $ 6 1,NOME $ 10 0;", "CPAGE(CODICE)", "CPAGE", 1, nullptr, 0), 0);
    // The record of 6 plus 1 plus 10 bytes fills bytes 0 to 16 of the 18-byte buffer.
    ASSERT_EQ(db.exec("INSERT INTO CPAGE (CODICE, NOME) VALUES ('E1', 'caff\xe9')"), "");  // latin1 e-acute
    ASSERT_EQ(Sql_Query(1, "SELECT CODICE, NOME, CPAGE FROM CPAGE"), 0);
    ASSERT_EQ(Sql_Fetch(1), 0);
    char buf[18];
    ASSERT_EQ(Sql_get_record(1, 1, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf + 7, 10), "caff\x82     ");  // e-acute in code page 850
    // With a byte to spare, a zero follows the 17-byte record.
    EXPECT_EQ(buf[17], '\0');
    // One field at a time, a text field of the record comes back in the same page.
    char name[8], value[12];
    // Field index 1 is NOME. Its value comes back without the blank padding that the record form
    // has, and in the same code page.
    ASSERT_EQ(Sql_readfield(1, 1, name, sizeof name, value, sizeof value), 0);
    EXPECT_STREQ(name, "NOME");
    EXPECT_STREQ(value, "caff\x82");

    // An index-only view hands back its key column.
    ASSERT_EQ(Sql_OpenTable("CPAGE", 2, "CODICE $ 6 1,NOME $ 10 0;", "CPAGE(CODICE)", "CPAGE", 0, 3, 0), 0);
    EXPECT_EQ(Sql_IsIndexPrimary(2), 0);
    // The view's select list repeats the key column after the structure's fields.
    EXPECT_EQ(gBackend->findTable(2)->selectList, "CODICE,NOME,CPAGE,CPAGE");
    EXPECT_EQ(Sql_IsIndexPrimary(1), 1);
    // Number 2 has had no query or fetch yet, and get_record on it returns 78.
    EXPECT_EQ(Sql_get_record(2, 0, buf, sizeof buf), 78);
    // Selecting the key and the key column is enough for the view's record.
    ASSERT_EQ(Sql_Query(2, "SELECT CODICE, CPAGE FROM CPAGE"), 0);
    ASSERT_EQ(Sql_Fetch(2), 0);
    std::memset(buf, '#', sizeof buf);
    // Option 0 on the view still yields the key, padded to 6 bytes.
    ASSERT_EQ(Sql_get_record(2, 0, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, 6), "E1    ");
    Sql_CloseAllTables();
}

TEST_F(LogicalFiles, PrepareStringQuotesTheCallerText) {
    char dst[16];
    ASSERT_EQ(Sql_prepareString(" it's ", -1, dst, sizeof dst), 0);
    // The outer blanks are trimmed and the inner quote is doubled, which gives 7 characters plus a
    // zero byte.
    EXPECT_STREQ(dst, "'it''s'");
    ASSERT_EQ(Sql_prepareString("a\\bcdef", 3, dst, sizeof dst), 0);
    // A length of 3 takes "a\b" only, and the backslash is doubled inside the quotes.
    EXPECT_STREQ(dst, "'a\\\\b'");
    char exact[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // Exactly 7 bytes is refused, and the byte after them stays untouched.
    EXPECT_EQ(Sql_prepareString(" it's ", -1, exact, 7), 5557);  // the literal needs 7 bytes and a zero
    EXPECT_EQ(exact[7], '#');
    // A null destination is refused even though the size given is large.
    EXPECT_EQ(Sql_prepareString(" it's ", -1, nullptr, 100), 5557);
    EXPECT_EQ(Sql_prepareString(nullptr, -1, dst, sizeof dst), 5559);
}

TEST_F(LogicalFiles, DefaultsForUnreadFields) {
    // The data part is NOTE 5 plus TAG 3, or 8 bytes. The zeroed 9-byte buffer below therefore
    // reads as one string.
    ASSERT_EQ(
        Sql_Create_Table("DEFS", 1, "CODICE $ 6 1,NOTE $ 5 0 X,TAG $ 3 0 X;", "DEFS(CODICE)", "DEFS", 1, nullptr, 0),
        0);
    ASSERT_EQ(db.exec("INSERT INTO DEFS (CODICE) VALUES ('D1')"), "");
    ASSERT_EQ(Sql_Query(1, "SELECT CODICE, DEFS FROM DEFS"), 0);
    ASSERT_EQ(Sql_Fetch(1), 0);
    struct Case {
        const char* campi;
        int32_t result;
        // Defaults carry over from one case to the next, so each row shows the state after all
        // earlier calls.
        const char* data;  // NOTE and TAG after the call
        const char* endLine;
    } cases[] = {
        {"NOTE=\"AB\"", 0, "AB      ", "returned=0"},
        {"TAG=65(2),,NOTE=\"zz\"", 0, "AB   AA ", "returned=0"},
        {" NOTE = 32(9) , TAG=\"xyz\"", 0, "     xyz", "returned=0"},
        {"NOTE=\"CD\",NOPE=\"x\"", 5001, "CD   xyz", "returned Error 5001 (Sql Field does not exists) for field #2"},
        {"NOTE", 5117, "CD   xyz", "returned Error 5117 (Error5117) for field #1"},
        {"NOTE=abc", 5117, "CD   xyz", "returned Error 5117 (Error5117) for field #1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.campi);
        std::string campi = c.campi;
        const size_t mark = traceLines().size();
        EXPECT_EQ(Sql_SetXDefaultValue(1, campi.data()), c.result);
        EXPECT_EQ(countContaining(traceLinesSince(mark), std::string(";eSql_SetXDefaultValue;1;DEFS;") + c.endLine), 1);
        char data[9] = {};
        // Each case reads back through get_record option 0, without a new fetch.
        ASSERT_EQ(Sql_get_record(1, 0, data, sizeof data), 0);
        EXPECT_STREQ(data, c.data);
    }
}

TEST_F(LogicalFiles, NumbersNeverOpenedAndNullTexts) {
    char buf[64];
    char name[16];
    int32_t time = 0, event = 0;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        // Number 40 is never opened, and the result depends on the call rather than being one
        // shared code.
        int32_t result;
    } cases[] = {
        {"close", [] { return Sql_CloseTable(40); }, 5108},
        {"drop", [] { return Sql_DropTable(40); }, 5112},
        {"rename", [] { return Sql_RenameTable(40, "X"); }, 5112},
        {"triggers", [&] { return Sql_ManageTriggers(1, &time, &event, 40, nullptr, 0); }, 5109},
        {"get_record", [&] { return Sql_get_record(40, 1, buf, sizeof buf); }, 5108},
        {"readfield", [&] { return Sql_readfield(40, 0, name, sizeof name, buf, sizeof buf); }, 5108},
        {"readfield_str", [&] { return Sql_readfield_str(40, "A", buf, sizeof buf); }, 5108},
        {"defaults",
         [] {
             char campi[] = "A=\"1\"";
             return Sql_SetXDefaultValue(40, campi);
         },
         5108},
        {"miniClose", [] { return Sql_MiniClose(40); }, 5112},
        {"fetch", [] { return Sql_Fetch(40); }, 5104},
        {"isOpen", [&] { return Sql_IsOpenTable(40, name, sizeof name); }, 0},
        {"isIndexPrimary", [] { return Sql_IsIndexPrimary(40); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;

    // Null texts on an open number.
    ASSERT_EQ(Sql_Create_Table("NULLS", 1, "CODICE $ 6 1;", "NULLS(CODICE)", "NULLS", 1, nullptr, 0), 0);
    EXPECT_EQ(Sql_RenameTable(1, nullptr), 5559);
    EXPECT_EQ(Sql_SetXDefaultValue(1, nullptr), 5559);
    EXPECT_EQ(Sql_Create_Table(nullptr, 2, "CODICE $ 6 1;", "NULLS(CODICE)", "NULLS", 1, nullptr, 0), 5559);
    // Without an index list or index name the create is refused, and number 2 stays free, as the
    // next check confirms.
    EXPECT_EQ(Sql_Create_Table("NULLS2", 2, "CODICE $ 6 1;", nullptr, nullptr, 1, nullptr, 0), 5116);
    EXPECT_EQ(Sql_IsOpenTable(2, name, sizeof name), 0);
    ASSERT_EQ(Sql_Query(1, "SELECT CODICE FROM NULLS"), 0);
    EXPECT_EQ(Sql_readfield_str(1, "CODICE", buf, sizeof buf), 5102);  // no row yet
    // With a current row the null texts themselves are what the calls refuse.
    char key[] = "N1    ";
    char data[] = "";
    // Appends a row with key "N1    " and empty data, and the search that follows makes it the
    // current row.
    ASSERT_EQ(Sql_Append_Record(1, key, data), 0);
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    ASSERT_EQ(Sql_LogToggle(200), 0);
    size_t mark = traceLines().size();
    EXPECT_EQ(Sql_readfield_str(1, nullptr, buf, sizeof buf), 5001);
    // A null buffer is refused even with a size of 100.
    EXPECT_EQ(Sql_readfield_str(1, "CODICE", nullptr, 100), 5557);
    EXPECT_EQ(Sql_get_record(1, 1, nullptr, 100), 5557);
    auto lines = traceLinesSince(mark);
    EXPECT_EQ(countContaining(lines, "READFIELD.ESITO;SqlForAbal::readfield_str;1;NULLS;campo (null) non presente"), 1);
    // A null record buffer is reported as a size of 0 against the 7 bytes needed, which is the
    // 6-byte key plus the separator under option 1.
    EXPECT_EQ(countContaining(lines,
                              "GETRECORD.ERRORE;SqlForAbal::get_record;1;NULLS;dimensione variabile = 0 "
                              "INSUFFICIENTE, servono 7 caratteri"),
              1);

    // A lightweight entry under a full open is closed and replaced.
    ASSERT_EQ(Sql_MiniOpen(3, "light"), 0);
    // A full open on a number that holds a lightweight entry replaces it, so the name reported
    // becomes NULLS.
    EXPECT_EQ(Sql_OpenTable("NULLS", 3, "CODICE $ 6 1;", "NULLS(CODICE)", "NULLS", 0, 3, 1), 0);
    EXPECT_EQ(Sql_IsOpenTable(3, name, sizeof name), 1);
    EXPECT_STREQ(name, "NULLS");
    // The lightweight open does not replace a full open on the same number and returns 5110.
    EXPECT_EQ(Sql_MiniOpen(3, "light"), 5110);
    EXPECT_EQ(Sql_CloseAllTables(), 0);
}

// A connection killed under the library: the open reports the failed check, not a missing
// table and not success, and the number stays free.
TEST_F(LogicalFiles, OpenAfterTheConnectionWasKilled) {
    ASSERT_EQ(db.exec("CREATE TABLE KILLED (CODICE CHAR(6), KILLED CHAR(6))"), "");
    // A second connection without a schema issues the KILL.
    Direct root("", true);
    // Kills the library's own connection, found through thread.
    ASSERT_EQ(root.exec("KILL " + thread), "");
    EXPECT_EQ(Sql_OpenTable("KILLED", 1, "CODICE $ 6 1;", "KILLED(CODICE)", "KILLED", 0, 3, 1), 5099);
    EXPECT_EQ(Sql_IsOpenTable(1, nullptr, 0), 0);
}

TEST_F(LogicalFiles, FreeSqlOnAMiniOpenEntry) {
    ASSERT_EQ(db.exec("CREATE TABLE FREESQL (ID INT, NOME VARCHAR(10))"), "");
    ASSERT_EQ(db.exec("INSERT INTO FREESQL VALUES (1, 'uno'), (2, NULL)"), "");
    // A lightweight entry needs no name, and one opened with null reports "miniOpen".
    ASSERT_EQ(Sql_MiniOpen(7, nullptr), 0);
    EXPECT_EQ(Sql_MiniOpen(7, "again"), 5110);
    char name[16];
    EXPECT_EQ(Sql_IsOpenTable(7, name, sizeof name), 1);
    EXPECT_STREQ(name, "miniOpen");
    ASSERT_EQ(Sql_Query(7, "SELECT ID, NOME FROM FREESQL ORDER BY ID"), 0);
    char fieldName[8], value[8];
    // Before the first fetch there is no current row, and the call returns 5102.
    EXPECT_EQ(Sql_readfield(7, 0, fieldName, sizeof fieldName, value, sizeof value), 5102);
    // The second row's NOME is NULL in the table and reads back as an empty string.
    const char* expected[][2] = {{"1", "uno"}, {"2", ""}};
    for (auto& row : expected) {
        ASSERT_EQ(Sql_Fetch(7), 0);
        ASSERT_EQ(Sql_readfield(7, 0, fieldName, sizeof fieldName, value, sizeof value), 0);
        EXPECT_STREQ(fieldName, "ID");
        EXPECT_STREQ(value, row[0]);
        ASSERT_EQ(Sql_readfield(7, 1, fieldName, sizeof fieldName, value, sizeof value), 0);
        EXPECT_STREQ(fieldName, "NOME");
        EXPECT_STREQ(value, row[1]);
        // The lookup by name ignores case, so "nome" finds NOME.
        ASSERT_EQ(Sql_readfield_str(7, "nome", value, sizeof value), 0);
        EXPECT_STREQ(value, row[1]);
        EXPECT_EQ(Sql_readfield_str(7, "ASSENTE", value, sizeof value), 5001);
        // Column index 2 is past the two selected columns, and the call returns the same 5001 as
        // an unknown name.
        EXPECT_EQ(Sql_readfield(7, 2, fieldName, sizeof fieldName, value, sizeof value), 5001);
    }
    // Too-small buffers: 5557, nothing written past them.
    ASSERT_EQ(Sql_Query(7, "SELECT 'abcd' AS NAMELONG"), 0);
    ASSERT_EQ(Sql_Fetch(7), 0);
    // The fifth byte '!' is a guard. "abcd" needs 5 bytes with its zero, and the name "NAMELONG"
    // needs 9.
    char four[5] = {'#', '#', '#', '#', '!'};
    EXPECT_EQ(Sql_readfield_str(7, "NAMELONG", four, 4), 5557);
    EXPECT_EQ(Sql_readfield(7, 0, four, 4, value, sizeof value), 5557);
    EXPECT_EQ(four[4], '!');
    // The query had one row, so the second fetch returns 5006 and leaves no current row.
    EXPECT_EQ(Sql_Fetch(7), 5006);
    EXPECT_FALSE(gBackend->hasCurrentRow(7));
    EXPECT_EQ(Sql_MiniClose(7), 0);
    // The entry is already gone, and the second lightweight close returns 5112.
    EXPECT_EQ(Sql_MiniClose(7), 5112);
}

}  // namespace

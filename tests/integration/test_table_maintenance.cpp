// Table maintenance against the real server: rename and drop of an open table, index creation
// and removal, and the trigger operations with their statements as the server received them.
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kSchema = "pirasql_maint";
constexpr const char* kStructure = "CODICE $ 6 1,NOME $ 30 0,NOTE $ 5 0;";

class Maintenance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startLoggedSchema(kSchema); }
    static void TearDownTestSuite() { stopLoggedSchema(kSchema); }
    void SetUp() override {
        Sql_Close();
        testsupport::resetRegistry();
        ASSERT_EQ(initLibrary(kSchema), 0);
        libraryThread(thread);
    }
    void TearDown() override { Sql_Close(); }

    // A table made by the library, open under numLogico, with its key-column triggers.
    void create(const char* table, int32_t numLogico, const std::string& indexes) {
        ASSERT_EQ(Sql_Create_Table(table, numLogico, kStructure, indexes.c_str(), table, 1, nullptr, 0), 0) << table;
    }
    std::vector<std::string> sentSince(const std::string& mark) const {
        return backendtest::statementsSince(thread, mark);
    }
    static std::string now() { return serverNow(); }
    // The general log shows a statement without its closing ";" and trailing blanks.
    static std::string logged(std::string s) {
        while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
        return s;
    }
    static std::vector<std::string> logged(std::vector<std::string> list) {
        for (auto& s : list) s = logged(s);
        return list;
    }
    Direct db{kSchema};
    std::string thread;
};

TEST_F(Maintenance, RenameMovesTableKeyColumnAndTriggers) {
    create("RENA", 1, "RENA(CODICE) RNOME(NOME,CODICE)");
    create("RENEXIST", 2, "RENEXIST(CODICE)");

    // An existing target name stops the rename before any change.
    std::string mark = now();
    EXPECT_EQ(Sql_RenameTable(1, "RENEXIST"), 5110);
    for (const auto& s : sentSince(mark)) EXPECT_EQ(s.rfind("SHOW TABLES", 0), 0u) << s;

    mark = now();
    ASSERT_EQ(Sql_RenameTable(1, "RENB"), 0);
    // The triggers are read first, to be put back should the rename fail; the column keeps its
    // one unique index.
    const std::vector<std::string> expected = {
        "SHOW CREATE TRIGGER RENA_bi",
        "SHOW CREATE TRIGGER RENA_bu",
        "DROP TRIGGER /*!50030 IF EXISTS */ RENA_bi",
        "DROP TRIGGER /*!50030 IF EXISTS */ RENA_bu",
        "RENAME TABLE RENA TO RENB",
        "ALTER TABLE RENB  CHANGE COLUMN RENA RENB CHAR(6) BINARY NOT NULL DEFAULT '?'; ",
        "CREATE DEFINER = 'trgdf8'@'%' TRIGGER RENB_bi BEFORE INSERT ON RENB FOR EACH ROW BEGIN   SET NEW.RENB = "
        "NEW.CODICE;   SET NEW.RNOME = CONCAT(RPAD(NEW.NOME,30,' '), RPAD(NEW.CODICE,6,' ')); END",
        "CREATE DEFINER = 'trgdf8'@'%' TRIGGER RENB_bu BEFORE UPDATE ON RENB FOR EACH ROW BEGIN   SET NEW.RENB = "
        "NEW.CODICE;   SET NEW.RNOME = CONCAT(RPAD(NEW.NOME,30,' '), RPAD(NEW.CODICE,6,' ')); END",
    };
    auto sent = sentSince(mark);
    std::vector<std::string> changes;
    for (const auto& s : sent)
        if (s.rfind("SHOW TABLES", 0) != 0) changes.push_back(s);
    EXPECT_EQ(changes, logged(expected));

    char name[16];
    ASSERT_EQ(Sql_IsOpenTable(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "RENB");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                        "TABLE_NAME = 'RENA'"),
              "0");
    ASSERT_EQ(db.exec("INSERT INTO RENB (CODICE, NOME) VALUES ('R1', 'X')"), "");
    EXPECT_EQ(db.scalar("SELECT RENB FROM RENB"), "R1");
    // The key texts follow the renamed key column.
    ASSERT_EQ(Sql_Query(1, "SELECT CODICE, NOME, NOTE, RENB FROM RENB"), 0);
    EXPECT_EQ(gBackend->findTable(1)->keyColumnName, "RENB");
    EXPECT_EQ(gBackend->findTable(1)->orderAsc, "RENB Asc ");

    // Rename and drop of a table open under another number too.
    ASSERT_EQ(Sql_OpenTable("RENB", 3, kStructure, "RENB(CODICE) RNOME(NOME,CODICE)", "RENB", 0, 3, 1), 0);
    mark = now();
    EXPECT_EQ(Sql_RenameTable(1, "RENC"), 5110);
    EXPECT_EQ(Sql_DropTable(3), 5110);
    EXPECT_TRUE(sentSince(mark).empty());
    EXPECT_EQ(Sql_CloseTable(3), 0);
    Sql_CloseAllTables();
}

// The unique indexes on a table's columns, "name:column" each.
std::string uniqueIndexes(Direct& db, const std::string& table) {
    return db.scalar(
        "SELECT IFNULL(GROUP_CONCAT(CONCAT(INDEX_NAME, ':', COLUMN_NAME) ORDER BY INDEX_NAME), '') FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
        table + "' AND NON_UNIQUE = 0 AND INDEX_NAME <> 'PRIMARY'");
}

TEST_F(Maintenance, RenamesLeaveOneUniqueIndexOnTheKeyColumn) {
    create("RT", 1, "RT(CODICE)");
    ASSERT_EQ(Sql_RenameTable(1, "RT2"), 0);
    ASSERT_EQ(Sql_RenameTable(1, "RT3"), 0);
    EXPECT_EQ(uniqueIndexes(db, "RT3"), "RT:RT3");
    ASSERT_EQ(db.exec("INSERT INTO RT3 (CODICE) VALUES ('U1')"), "");
    EXPECT_NE(db.exec("INSERT INTO RT3 (CODICE) VALUES ('U1')"), "") << "the key column is still unique";
}

// A rename the server refuses leaves the table as it was: its name, its key column and the
// triggers that fill it, the caller's own trigger code included.
TEST_F(Maintenance, AFailedRenameKeepsTheTableAsItWas) {
    char code[] = "SET NEW.NOTE = 'c'";
    ASSERT_EQ(Sql_Create_Table("RF", 1, kStructure, "RF(CODICE)", "RF", 1, code, 0), 0);
    const std::string triggersBefore = db.scalar(
        "SELECT GROUP_CONCAT(CONCAT(TRIGGER_NAME, '=', ACTION_STATEMENT) ORDER BY TRIGGER_NAME) FROM "
        "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'RF'");
    ASSERT_NE(triggersBefore.find("RF_bi=BEGIN SET NEW.NOTE = 'c';"), std::string::npos) << triggersBefore;
    // A reserved word the server refuses as a table name, and a name the key column cannot take
    // because a field of the table has it already (the column change fails after the rename).
    ASSERT_EQ(db.exec("ALTER TABLE RF ADD COLUMN RFX CHAR(2)"), "");
    for (const char* name : {"ORDER", "RFX"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(Sql_RenameTable(1, name), 0);
        char open[16] = {};
        ASSERT_EQ(Sql_IsOpenTable(1, open, sizeof open), 1);
        EXPECT_STREQ(open, "RF");
        EXPECT_EQ(db.scalar("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                            "DATABASE() AND TABLE_NAME IN ('RF', 'ORDER', 'RFX')"),
                  "RF");
        EXPECT_EQ(db.scalar("SELECT GROUP_CONCAT(CONCAT(TRIGGER_NAME, '=', ACTION_STATEMENT) ORDER BY TRIGGER_NAME) "
                            "FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND "
                            "EVENT_OBJECT_TABLE = 'RF'"),
                  triggersBefore);
        EXPECT_EQ(uniqueIndexes(db, "RF"), "RF:RF");
    }
    // Appends still fill the key column.
    std::string key = "K1    " + std::string(2, '\0');
    std::string data = std::string(35, ' ') + std::string(2, '\0');
    ASSERT_EQ(Sql_Append_Record(1, key.data(), data.data()), 0);
    EXPECT_EQ(db.scalar("SELECT CONCAT(RF, '/', NOTE) FROM RF"), "K1/c");
    char search[] = "K1    ";
    EXPECT_EQ(Sql_Search(1, search, 0), 0);
}

// "_" and "%" in a table name are the name's own characters, not wildcards.
TEST_F(Maintenance, TableNamesAreNoPatterns) {
    create("TRX1", 1, "TRX1(CODICE)");
    ASSERT_EQ(db.exec("CREATE TABLE TR_1 (pIdx INT AUTO_INCREMENT PRIMARY KEY, CODICE CHAR(6), TR_1 CHAR(6) UNIQUE)"),
              "");
    ASSERT_EQ(Sql_OpenTable("TR_1", 2, kStructure, "TR_1(CODICE)", "TR_1", 0, 3, 1), 0);
    int32_t time = 0, event = 0;
    char body[128];
    EXPECT_EQ(Sql_ManageTriggers(2, &time, &event, 2, body, sizeof body), 5011) << "TRX1's trigger is not TR_1's";
    ASSERT_EQ(Sql_CloseAllTables(), 0);
    ASSERT_EQ(db.exec("DROP TABLE TR_1"), "");
    EXPECT_EQ(Sql_Create_Table("TR_1", 2, kStructure, "TR_1(CODICE)", "TR_1", 1, nullptr, 0), 0);
    EXPECT_EQ(Sql_Create_Table("TR%", 3, kStructure, "TRP(CODICE)", "TRP", 1, nullptr, 0), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                        "TABLE_NAME IN ('TR_1', 'TR%')"),
              "2");
}

// Without the privilege to name the trigger account, creation fails and says why; the table
// stays, and once the privilege is there Sql_ManageTriggers completes it. An open of a table
// whose key columns no trigger fills warns.
TEST_F(Maintenance, ATableWhoseTriggersCannotBeMadeIsNotReportedCreated) {
    Direct root("", true);
    const std::string pw = "nt-" + std::to_string(getpid());
    ASSERT_EQ(root.exec("CREATE OR REPLACE USER 'pirasql_notrig'@'%' IDENTIFIED BY '" + pw + "'"), "");
    ASSERT_EQ(root.exec(std::string("GRANT ALL PRIVILEGES ON ") + kSchema + ".* TO 'pirasql_notrig'@'%'"), "");
    Sql_Close();
    clearTraceFiles();
    traceRegistry(0);
    auto sd = server();
    ASSERT_EQ(Sql_Init(1, sd.serverArg().c_str(), kSchema, "pirasql_notrig", pw.c_str(), nullptr), 0);
    size_t mark = traceLines().size();
    const int32_t rc = Sql_Create_Table("NOTRIG", 1, kStructure, "NOTRIG(CODICE) NTN(NOME)", "NOTRIG", 1, nullptr, 0);
    EXPECT_EQ(rc, 5099);
    EXPECT_EQ(Sql_IsOpenTable(1, nullptr, 0), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                        "TABLE_NAME = 'NOTRIG'"),
              "1");
    const char* reason = Sql_GetLastErrorDesc();
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find("denied"), std::string::npos) << reason;
    std::string shown = reason;  // the trace file shows ';' as '^'
    std::replace(shown.begin(), shown.end(), ';', '^');
    EXPECT_EQ(countContaining(traceLinesSince(mark), "tabella creata senza i trigger delle colonne chiave: " + shown),
              1);

    // The open warns about both key columns.
    mark = traceLines().size();
    ASSERT_EQ(Sql_OpenTable("NOTRIG", 1, kStructure, "NOTRIG(CODICE) NTN(NOME)", "NOTRIG", 0, 3, 1), 0);
    EXPECT_EQ(countLines(traceLinesSince(mark),
                         "100;OPEN.WARNING;SqlForAbal::warnKeyColumnsWithoutTriggers;1;NOTRIG;"
                         "key columns that no trigger fills on insert and update: NOTRIG, NTN"),
              1);
    Sql_Close();
    root.exec("DROP USER 'pirasql_notrig'@'%'");

    // With the privilege, the triggers are added to the table as it stands, and the warning goes.
    ASSERT_EQ(initLibrary(kSchema), 0);
    ASSERT_EQ(Sql_OpenTable("NOTRIG", 1, kStructure, "NOTRIG(CODICE) NTN(NOME)", "NOTRIG", 0, 3, 1), 0);
    for (int32_t ev = 0; ev <= 1; ++ev) {
        int32_t time = 0, event = ev;
        ASSERT_EQ(Sql_ManageTriggers(1, &time, &event, 1, nullptr, 0), 0);
    }
    mark = traceLines().size();
    ASSERT_EQ(Sql_OpenTable("NOTRIG", 1, kStructure, "NOTRIG(CODICE) NTN(NOME)", "NOTRIG", 0, 3, 1), 0);
    EXPECT_EQ(countContaining(traceLinesSince(mark), "OPEN.WARNING"), 0);
    ASSERT_EQ(db.exec("INSERT INTO NOTRIG (CODICE, NOME) VALUES ('N1', 'X')"), "");
    EXPECT_EQ(db.scalar("SELECT NOTRIG FROM NOTRIG"), "N1");
}

TEST_F(Maintenance, DropClosesTheNumberAndTheCacheRemembers) {
    create("DROPME", 1, "DROPME(CODICE)");
    const std::string mark = now();
    ASSERT_EQ(Sql_DropTable(1), 0);
    auto sent = sentSince(mark);
    const std::vector<std::string> expected = {"DROP TRIGGER /*!50030 IF EXISTS */ DROPME_bi",
                                               "DROP TRIGGER /*!50030 IF EXISTS */ DROPME_bu",
                                               "DROP TABLE IF EXISTS DROPME"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Sql_IsOpenTable(1, nullptr, 0), 0);
    EXPECT_EQ(Sql_DropTable(1), 5112);

    // The dropped name is known absent: even a table made behind the library's back is not
    // looked for on the server.
    ASSERT_EQ(db.exec("CREATE TABLE DROPME (CODICE CHAR(6), DROPME CHAR(6))"), "");
    const std::string later = now();
    EXPECT_EQ(gBackend->tableExists("DROPME"), 0);
    EXPECT_TRUE(sentSince(later).empty());
    EXPECT_EQ(Sql_OpenTable("DROPME", 2, kStructure, "DROPME(CODICE)", "DROPME", 0, 11, 1), 5111);
}

TEST_F(Maintenance, CreateAndDropIndex) {
    ASSERT_EQ(db.exec("CREATE TABLE IDXT (CODICE CHAR(6), NOTE CHAR(30))"), "");
    char fields[] = "CODICE $ 6 1 =,NOTE $ 30 0 X";
    std::string mark = now();
    ASSERT_EQ(Sql_CreateIndex("IDXT", "IX1", fields), 0);
    EXPECT_EQ(sentSince(mark), std::vector<std::string>{"CREATE index IX1 ON IDXT(CODICE)"});
    EXPECT_EQ(db.scalar("SELECT GROUP_CONCAT(COLUMN_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                        "DATABASE() AND TABLE_NAME = 'IDXT' AND INDEX_NAME = 'IX1'"),
              "CODICE");
    EXPECT_EQ(Sql_CreateIndex("IDXT", "IX1", fields), 5009);
    EXPECT_EQ(Sql_CreateIndex("IDXT", nullptr, fields), 5559);
    EXPECT_EQ(Sql_DropIndex(nullptr, "IX1"), 5559);
    mark = now();
    ASSERT_EQ(Sql_DropIndex("IDXT", "IX1"), 0);
    EXPECT_EQ(sentSince(mark), logged(std::vector<std::string>{"DROP INDEX IX1 ON IDXT "}));
    EXPECT_NE(Sql_DropIndex("IDXT", "IX1"), 0);
}

TEST_F(Maintenance, TriggerOperations) {
    create("TRG", 1, "TRG(CODICE)");
    int32_t time = 0, event = 0;
    char text[256];

    // A one-member index assigns the member itself; the caller's code runs first.
    std::strcpy(text, "  SET NEW.NOTE = 'k'  ");
    std::string mark = now();
    ASSERT_EQ(Sql_ManageTriggers(0, &time, &event, 1, nullptr, 0), 0);
    ASSERT_EQ(Sql_ManageTriggers(1, &time, &event, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "SET NEW.NOTE = 'k'");  // trimmed in place
    const std::vector<std::string> expected = {
        "DROP TRIGGER /*!50030 IF EXISTS */ TRG_bi",
        "CREATE DEFINER = 'trgdf8'@'%' TRIGGER TRG_bi BEFORE INSERT ON TRG FOR EACH ROW BEGIN SET NEW.NOTE = 'k';   "
        "SET NEW.TRG = NEW.CODICE; END"};
    EXPECT_EQ(sentSince(mark), expected);
    ASSERT_EQ(db.exec("INSERT INTO TRG (CODICE) VALUES ('T1')"), "");
    EXPECT_EQ(db.scalar("SELECT CONCAT(TRG, '/', NOTE) FROM TRG"), "T1/k");

    // An existing trigger name: 5010.
    EXPECT_EQ(Sql_ManageTriggers(1, &time, &event, 1, nullptr, 0), 5010);

    // Without the caller's code, one index: no BEGIN ... END.
    time = 0;
    event = 1;
    mark = now();
    ASSERT_EQ(Sql_ManageTriggers(0, &time, &event, 1, nullptr, 0), 0);
    ASSERT_EQ(Sql_ManageTriggers(1, &time, &event, 1, nullptr, 0), 0);
    EXPECT_EQ(sentSince(mark).back(),
              logged("CREATE DEFINER = 'trgdf8'@'%' TRIGGER TRG_bu BEFORE UPDATE ON TRG FOR EACH ROW   SET NEW.TRG = "
                     "NEW.CODICE; "));

    // Time 5 and event 7: AFTER DELETE; op 11 takes the caller's code only.
    ASSERT_EQ(Sql_ManageTriggers(0, &time, &event, 1, nullptr, 0), 0);
    time = 0;
    event = 0;
    ASSERT_EQ(Sql_ManageTriggers(0, &time, &event, 1, nullptr, 0), 0);
    time = 5;
    event = 7;
    std::strcpy(text, "SET @gone = OLD.CODICE;");
    mark = now();
    ASSERT_EQ(Sql_ManageTriggers(11, &time, &event, 1, text, sizeof text), 0);
    EXPECT_EQ(sentSince(mark), std::vector<std::string>{"CREATE DEFINER = 'trgdf8'@'%' TRIGGER TRG_ad AFTER DELETE ON "
                                                        "TRG FOR EACH ROW SET @gone = OLD.CODICE"});
    EXPECT_EQ(Sql_ManageTriggers(11, &time, &event, 1, nullptr, 0), 5099);  // no code at all

    // Read back: the one trigger left, its timing, event and body.
    time = event = 9;
    char body[64];
    ASSERT_EQ(Sql_ManageTriggers(2, &time, &event, 1, body, sizeof body), 0);
    EXPECT_EQ(time, 1);
    EXPECT_EQ(event, 2);
    EXPECT_STREQ(body, "SET @gone = OLD.CODICE");
    char tiny[4] = {'#', '#', '#', '#'};
    ASSERT_EQ(Sql_ManageTriggers(2, &time, &event, 1, tiny, 3), 0);
    EXPECT_EQ(std::string(tiny, 4), std::string("SE\0#", 4));

    ASSERT_EQ(Sql_ManageTriggers(0, &time, &event, 1, nullptr, 0), 0);
    EXPECT_EQ(Sql_ManageTriggers(2, &time, &event, 1, body, sizeof body), 5011);
    EXPECT_EQ(Sql_ManageTriggers(0, &time, &event, 42, nullptr, 0), 5109);
}

// With the cache on, creation writes its statements there, byte for byte, instead of running them.
TEST_F(Maintenance, QueryCacheTakesTheCreationStatements) {
    ASSERT_EQ(Sql_QueryCacheStatus(1), 1);
    const std::string mark = now();
    ASSERT_EQ(
        Sql_Create_Table("ARTICOLI", 1, kStructure, "ARTICOLI(CODICE) DESCR(NOME,CODICE)", "ARTICOLI", 1, nullptr, 0),
        0);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 3);
    const char* first = Sql_QueryCacheRead(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first).rfind("CREATE TABLE ARTICOLI (pIdx", 0), 0u) << first;
    EXPECT_STREQ(Sql_QueryCacheRead(1),
                 "CREATE DEFINER = 'trgdf8'@'%' TRIGGER ARTICOLI_bi BEFORE INSERT ON ARTICOLI FOR EACH ROW BEGIN   SET "
                 "NEW.ARTICOLI = NEW.CODICE;   SET NEW.DESCR = CONCAT(RPAD(NEW.NOME,30,' '), RPAD(NEW.CODICE,6,' ')); "
                 "END;");
    EXPECT_STREQ(Sql_QueryCacheRead(2),
                 "CREATE DEFINER = 'trgdf8'@'%' TRIGGER ARTICOLI_bu BEFORE UPDATE ON ARTICOLI FOR EACH ROW BEGIN   SET "
                 "NEW.ARTICOLI = NEW.CODICE;   SET NEW.DESCR = CONCAT(RPAD(NEW.NOME,30,' '), RPAD(NEW.CODICE,6,' ')); "
                 "END;");
    for (const auto& s : sentSince(mark)) EXPECT_EQ(s.find("CREATE"), std::string::npos) << s;
    EXPECT_EQ(Sql_IsOpenTable(1, nullptr, 0), 1);
    EXPECT_EQ(Sql_QueryCacheRead(-1), std::string(first));
    Sql_QueryCacheStatus(0);
}

TEST_F(Maintenance, NamesThatNeedQuotingStayNames) {
    ASSERT_EQ(Sql_Create_Table("odd-name", 1, kStructure, "K(CODICE)", "K", 1, nullptr, 0), 0);
    ASSERT_EQ(db.exec("INSERT INTO `odd-name` (CODICE) VALUES ('Q1')"), "");
    EXPECT_EQ(db.scalar("SELECT K FROM `odd-name`"), "Q1");
    // The first index's key column takes the new name, whatever the index was called.
    ASSERT_EQ(Sql_RenameTable(1, "odd;name"), 0);
    ASSERT_EQ(db.exec("INSERT INTO `odd;name` (CODICE) VALUES ('Q2')"), "");
    EXPECT_EQ(db.scalar("SELECT `odd;name` FROM `odd;name` WHERE CODICE = 'Q2'"), "Q2");
    ASSERT_EQ(Sql_DropTable(1), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                        "TABLE_NAME LIKE 'odd%'"),
              "0");
    // A reserved word is a plain name: the server refuses it and the number stays free.
    EXPECT_EQ(Sql_Create_Table("SELECT", 2, kStructure, "K(CODICE)", "K", 1, nullptr, 0), 5002);
    EXPECT_EQ(Sql_IsOpenTable(2, nullptr, 0), 0);
}

}  // namespace

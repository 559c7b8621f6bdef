// Table creation text and the column catalogue against a real server: the CLIENTI example is
// created and read back, a real row fills a record, engines and string widths reach the server.
#include <gtest/gtest.h>

#include <string>

#include "../unit/tabledef_fixture.h"
#include "backend/MySqlForAbal.h"
#include "frame/state.h"
#include "pirasql.h"
#include "tabledef/codec.h"
#include "testsupport.h"

using tabledeftest::TraceCapture;

namespace {

// The suite drops this schema and creates it again before its tests, and drops it after them.
const char* kSchema = "pirasql_td_schema";

// The library is connected once for the whole suite. Each test also opens its own direct
// connection, conn, to the same schema, so it can read the server's catalogue and rows without
// going through the library.
class Schema : public ::testing::Test {
protected:
    // A failed ASSERT here ends the suite's setup, so the tests do not run against a schema that
    // is missing or stale.
    static void SetUpTestSuite() {
        testsupport::ServerData sd;
        ASSERT_TRUE(testsupport::serverData(sd)) << "no test server (PIRASQL_TEST_SERVER_DIR)";
        MYSQL* c = testsupport::connectDirect("");
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(testsupport::exec(c, std::string("DROP DATABASE IF EXISTS ") + kSchema), "");
        ASSERT_EQ(testsupport::exec(c, std::string("CREATE DATABASE ") + kSchema), "");
        mysql_close(c);
        testsupport::resetRegistry();
        ASSERT_EQ(Sql_Init(1, sd.serverArg().c_str(), kSchema, sd.user.c_str(), sd.password.c_str(), nullptr), 0);
    }
    // The library is closed before the schema is dropped. The drop is skipped quietly when no
    // direct connection can be made.
    static void TearDownTestSuite() {
        Sql_Close();
        if (MYSQL* c = testsupport::connectDirect("")) {
            testsupport::exec(c, std::string("DROP DATABASE IF EXISTS ") + kSchema);
            mysql_close(c);
        }
    }
    void SetUp() override {
        ASSERT_NE(gBackend, nullptr);
        b = static_cast<MySqlForAbal*>(gBackend);
        conn = testsupport::connectDirect(kSchema);
        ASSERT_NE(conn, nullptr);
    }
    void TearDown() override {
        // Frees results and removes the definitions for logical numbers 1 to 9, which covers the 1
        // to 5 used here. A test therefore never finds a definition that an earlier test
        // registered.
        for (int32_t n = 1; n <= 9; ++n) {
            b->dbFreeResult(n);
            b->removeTable(n);
        }
        if (conn) mysql_close(conn);
    }
    // A definition registered under numLogico as the open builds it.
    void define(int32_t numLogico, const char* table, const char* struttura, const char* indici, const char* indice) {
        ASSERT_EQ(tabledeftest::define(*b, numLogico, struttura, indici, indice, 1, table), 0);
    }
    // Gives "name:type:length" for each column in ordinal order, separated by spaces, with '-'
    // where the type has no character length. For a table that does not exist, GROUP_CONCAT yields
    // NULL, which the tests expect as "<NULL>".
    std::string columnFacts(const char* table) {
        return testsupport::scalar(conn, std::string("SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME,':',DATA_TYPE,':',"
                                                     "IFNULL(CHARACTER_MAXIMUM_LENGTH,'-')) ORDER BY ORDINAL_POSITION"
                                                     " SEPARATOR ' ') FROM information_schema.COLUMNS WHERE "
                                                     "TABLE_SCHEMA='") +
                                             kSchema + "' AND TABLE_NAME='" + table + "'");
    }
    MySqlForAbal* b = nullptr;
    MYSQL* conn = nullptr;
};

// Writes each byte as two upper-case hex digits, with a space before every byte but the first; for
// example the bytes 0x01 and 0xFF give "01 FF". buf holds the space, two digits and the
// terminator.
std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < s.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", static_cast<unsigned char>(s[i]));
        out += buf;
    }
    return out;
}

}  // namespace

// The server adds pIdx as the first column and K1 as the last, with CODICE's width of 6. Read
// back, IMPORTO gets precision 18 and scale 6, and both numeric fields get type class 5.
TEST_F(Schema, ClientiIsCreatedAndReadBackThroughTheCatalogue) {
    define(1, "CLIENTI", "CODICE $ 6 1,RAGSOC $ 40 0,IMPORTO N 8 0,QTA % 2 0,", "K1(CODICE)", "K1");
    // Engine code 110 creates an InnoDB table. The StringWidthsAndEngineCodes test uses 120 for
    // MEMORY.
    ASSERT_EQ(b->CreateTableInternal(110, "CLIENTI", 1, "", "K1"), 0);
    EXPECT_EQ(columnFacts("CLIENTI"), "pIdx:int:- CODICE:char:6 RAGSOC:char:40 IMPORTO:decimal:- QTA:int:- K1:char:6");
    EXPECT_EQ(testsupport::scalar(conn, std::string("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                                    "TABLE_SCHEMA='") +
                                            kSchema + "' AND TABLE_NAME='CLIENTI'"),
              "InnoDB");
    EXPECT_EQ(testsupport::exec(conn, "INSERT INTO CLIENTI (CODICE, K1) VALUES ('A', 'A')"), "");
    // The second row repeats K1 'A' and must be refused, so K1 is created as a unique key.
    EXPECT_NE(testsupport::exec(conn, "INSERT INTO CLIENTI (CODICE, K1) VALUES ('B', 'A')"), "");  // K1 unique

    ASSERT_EQ(b->filltabledef_fromsql(1, "CLIENTI"), 0);
    const TableDef& t = *b->findTable(1);
    struct Expect {
        const char* sqlName;
        int32_t typeClass, charMax, precision, scale;
    } expected[] = {{"CODICE", 0, 6, 0, 0}, {"RAGSOC", 0, 40, 0, 0}, {"IMPORTO", 5, 0, 18, 6}, {"QTA", 5, 0, 10, 0}};
    ASSERT_EQ(t.recordFields.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const FieldDef& f = t.recordFields[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.sqlName, expected[i].sqlName);
        EXPECT_EQ(f.sqlTypeClass, expected[i].typeClass);
        EXPECT_EQ(f.charMaxLength, expected[i].charMax);
        EXPECT_EQ(f.numericPrecision, expected[i].precision);
        EXPECT_EQ(f.numericScale, expected[i].scale);
        EXPECT_EQ(f.resultColumn, -2);
    }
    EXPECT_EQ(b->controlloEsistenzaCampi(1), 0);

    // The table exists now: the server refuses a second creation.
    EXPECT_EQ(b->CreateTableInternal(110, "CLIENTI", 1, "", "K1"), 5002);
}

// Definition names in upper case match the server's lower-case columns. A server column missing
// from a full definition is traced as unknown, except pIdx.
TEST_F(Schema, LowerCaseServerColumnsMatchAndFillARecord) {
    ASSERT_EQ(testsupport::exec(conn,
                                "CREATE TABLE clienti_lc (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT "
                                "PRIMARY KEY, codice CHAR(6), ragsoc VARCHAR(40), importo DECIMAL(18,6), "
                                "note CHAR(5), nascita DATE, K1 CHAR(6))"),
              "");
    ASSERT_EQ(testsupport::exec(conn,
                                "INSERT INTO clienti_lc (codice, ragsoc, importo, note, nascita, K1) VALUES "
                                "('AB', 'O''Neil', -1.5, 'zz', '2024-03-05', 'AB    ')"),
              "");
    // NASCITA is 8 characters in the record but DATE on the server; the record gets "20240305"
    // from '2024-03-05'.
    define(2, "clienti_lc", "CODICE $ 6 1,RAGSOC $ 40 0,IMPORTO N 8 0,NASCITA $ 8 0,", "K1(CODICE)", "K1");
    {
        TraceCapture trace(10);
        ASSERT_EQ(b->filltabledef_fromsql(2, "clienti_lc"), 0);
        EXPECT_TRUE(trace.has("10", "FILL-SQL.FOUND", "DB has an unknown field: note")) << trace.dump();
        for (const auto& l : trace.lines()) EXPECT_EQ(l.message.find("unknown field: pIdx"), std::string::npos);
    }
    {
        // An index-only view reads the same catalogue without reporting the columns it leaves out.
        ASSERT_EQ(tabledeftest::define(*b, 3, "CODICE $ 6 1,RAGSOC $ 40 0,", "K1(CODICE)", "K1", 0, "clienti_lc"), 0);
        TraceCapture trace(10);
        ASSERT_EQ(b->filltabledef_fromsql(3, "clienti_lc"), 0);
        for (const auto& l : trace.lines()) EXPECT_EQ(l.message.find("unknown field"), std::string::npos);
        EXPECT_EQ(b->findTable(3)->recordFields.at(0).sqlName, "codice");
    }
    const TableDef& t = *b->findTable(2);
    EXPECT_EQ(t.recordFields[0].sqlName, "codice");
    EXPECT_EQ(t.recordFields[1].sqlTypeClass, 1);  // varchar
    EXPECT_EQ(t.recordFields[3].sqlTypeClass, 3);  // date

    const char* select = "SELECT codice, ragsoc, importo, nascita, K1 FROM clienti_lc";
    ASSERT_EQ(b->dbQuery(2, select), 0);
    ASSERT_TRUE(b->dbFetch(2));
    // The buffers are filled with '#' so that any byte fill_record leaves unwritten would show.
    // The data width is 56 = 40 RAGSOC + 8 IMPORTO + 8 NASCITA, and CODICE is read only into the
    // key.
    std::string key(6, '#'), data(56, '#');
    int32_t written = 0;
    ASSERT_EQ(b->fill_record(2, true, false, key.data(), 6, written), 0);
    ASSERT_EQ(b->fill_record(2, false, false, data.data(), 56, written), 0);
    EXPECT_EQ(written, 56);
    EXPECT_EQ(key, "AB    ");
    EXPECT_EQ(data.substr(0, 40), "O'Neil" + std::string(34, ' '));
    // The eight bytes of IMPORTO for -1.5 are compared exactly, through hex.
    EXPECT_EQ(hex(data.substr(40, 8)), "B1 A5 00 00 0F FF FF FF");
    EXPECT_EQ(data.substr(48), "20240305");

    // With NULL on the server, RAGSOC comes back as 40 spaces, and IMPORTO gets a byte pattern
    // different from the one for -1.5.
    ASSERT_EQ(testsupport::exec(conn, "UPDATE clienti_lc SET importo = NULL, ragsoc = NULL"), "");
    ASSERT_EQ(b->dbQuery(2, select), 0);
    ASSERT_TRUE(b->dbFetch(2));
    ASSERT_EQ(b->fill_record(2, false, false, data.data(), 56, written), 0);
    EXPECT_EQ(data.substr(0, 40), std::string(40, ' '));
    EXPECT_EQ(hex(data.substr(40, 8)), "CA 0F FF FF FF FF FF FF");
}

// V of 255 becomes varchar and C of 254 stays char. X has no column on the server, N becomes int,
// and engine code 0 is accepted.
TEST_F(Schema, StringWidthsAndEngineCodes) {
    define(3, "widths", "A $ 2 1,V $ 255 0,C $ 254 0,X # 1 0 x,N # 1 0 n,", "K(A)", "K");
    ASSERT_EQ(b->CreateTableInternal(0, "widths", 3, "", "K"), 0);
    EXPECT_EQ(columnFacts("widths"), "pIdx:int:- A:char:2 V:varchar:255 C:char:254 N:int:- K:char:2");

    define(4, "noengine", "A $ 2 1,", "K(A)", "K");
    // Code 2 and code -1 are refused with different codes, and no table is left behind, as the
    // "<NULL>" column list shows.
    EXPECT_EQ(b->CreateTableInternal(2, "noengine", 4, "", "K"), 5560);
    EXPECT_EQ(b->CreateTableInternal(-1, "noengine", 4, "", "K"), 5556);
    EXPECT_EQ(columnFacts("noengine"), "<NULL>");

    define(5, "memtable", "A $ 2 1,", "K(A)", "K");
    ASSERT_EQ(b->CreateTableInternal(120, "memtable", 5, "", "K"), 0);
    EXPECT_EQ(testsupport::scalar(conn, std::string("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                                    "TABLE_SCHEMA='") +
                                            kSchema + "' AND TABLE_NAME='memtable'"),
              "MEMORY");
}

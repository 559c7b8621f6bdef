// Tables other programs write too: characters outside the Windows code page in keys and data,
// NULLs, numbers wider than their fields. Browsing passes every such key exactly once and ends;
// a record written back as it was read leaves alone what the library could not read exactly.
// The other program here is a client of the server in UTF-8.
#include <mysql.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend_helpers.h"

using namespace backendtest;

namespace {

constexpr const char* kDb = "pirasql_shared";

// A client of the server that speaks UTF-8, as a web shop or a script would.
struct Utf8Client {
    MYSQL* m = nullptr;
    Utf8Client() {
        auto sd = server();
        m = mysql_init(nullptr);
        mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m, sd.host.c_str(), sd.user.c_str(), sd.password.c_str(), kDb,
                                static_cast<unsigned>(sd.port), nullptr, 0)) {
            ADD_FAILURE() << mysql_error(m);
            mysql_close(m);
            m = nullptr;
        }
    }
    ~Utf8Client() {
        if (m) mysql_close(m);
    }
    std::string exec(const std::string& sql) { return m ? testsupport::exec(m, sql) : "<no connection>"; }
    std::string scalar(const std::string& sql) { return m ? testsupport::scalar(m, sql) : "<no connection>"; }
};

class SharedData : public ::testing::Test {
protected:
    void SetUp() override {
        cleanStart(kDb);
        ASSERT_EQ(initLibrary(kDb), 0);
    }
    void TearDown() override { Sql_Close(); }

    // The key part of the current record of number n, without its blanks.
    static std::string currentKey(int32_t n, size_t keyLength) {
        char record[128] = {};
        if (Sql_get_record(n, 1, record, sizeof record) != 0) return "<none>";
        std::string key(record, keyLength);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        return key;
    }
};

// Keys that the Windows code page cannot hold read as '?': the position a browse goes on from is
// the server's own key, so every record comes once and the end comes, whatever the read-ahead.
TEST_F(SharedData, BrowsingPassesKeysOutsideTheCodePageOnceAndEnds) {
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("SHKEYS", 1, "CODICE $ 8 1,NOME $ 10 0;", "SHKEYS(CODICE)", "SHKEYS", 1, noText, 110),
              0);
    // In key order (code points): ASCII first, then ł (U+0142) keys, then Greek.
    const std::vector<std::string> keys = {"ma",
                                           "maa",
                                           "mab",
                                           "ma\xC5\x82pa",
                                           "mb",
                                           "z",
                                           "\xC5\x82\xC3\xB3"
                                           "d\xC5\xBA",                                          // łódź
                                           "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"};  // Ελλάδα
    Utf8Client other;
    for (const std::string& k : keys)
        ASSERT_EQ(other.exec("INSERT INTO SHKEYS (CODICE, NOME) VALUES ('" + k + "', 'x')"), "") << k;
    const size_t n = keys.size();
    for (int32_t readAhead : {0, 2, 3, 100}) {
        SCOPED_TRACE(readAhead);
        char low[] = "        ";
        ASSERT_EQ(Sql_Search(1, low, readAhead), 78);
        std::vector<std::string> seen;
        int32_t rc = 0;
        while (seen.size() <= n + 2 && (rc = Sql_Down(1)) == 0) seen.push_back(currentKey(1, 8));
        EXPECT_EQ(rc, 48) << "the end comes";
        ASSERT_EQ(seen.size(), n);
        EXPECT_EQ(seen[3], "ma?pa");
        EXPECT_EQ(seen[n - 1], "??????");

        // And back up from the end.
        seen.clear();
        while (seen.size() <= n + 2 && (rc = Sql_Up(1)) == 0) seen.push_back(currentKey(1, 8));
        EXPECT_EQ(rc, 64) << "the beginning comes";
        ASSERT_EQ(seen.size(), n);
        EXPECT_EQ(seen[0], "??????");
        EXPECT_EQ(seen[n - 1], "ma");
    }
}

// A record read and written back as it was: what the library could not give exactly (a
// character outside the code pages, NULL, a number wider than its field) stays on the server as
// the other program wrote it; a field the caller changed is written; each loss was warned of.
TEST_F(SharedData, ARecordWrittenBackLeavesWhatCouldNotBeReadExactly) {
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("SHROWS", 1, "CODICE $ 6 1,NOME $ 30 0,NOTE $ 10 0,NUM % 2 0,IMP N 6 0,CITTA $ 10 0;",
                               "SHROWS(CODICE)", "SHROWS", 1, noText, 110),
              0);
    Utf8Client other;
    const std::string name =
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA Gda\xC5\x84sk \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D";
    ASSERT_EQ(other.exec("INSERT INTO SHROWS (CODICE, NOME, NOTE, NUM, IMP, CITTA) VALUES ('R1', '" + name +
                         "', NULL, 40000, 999999999999.99, 'Forl\xC3\xAC')"),
              "");
    const std::string before = other.scalar(
        "SELECT CONCAT_WS('|', HEX(NOME), IFNULL(NOTE, 'NULL'), NUM, IMP, CITTA) FROM SHROWS WHERE CODICE = 'R1'");

    char key[] = "R1    ";
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    char record[80] = {};
    const size_t mark = traceLines().size();
    ASSERT_EQ(Sql_get_record(1, 1, record, sizeof record), 0);
    auto lines = traceLinesSince(mark);
    for (const char* what : {"field NOME: a character outside the Windows code page", "field NOTE: NULL",
                             "field NUM: a number wider than the field", "field IMP: a number wider than the field"})
        EXPECT_EQ(countContaining(lines, std::string("100;GETRECORD.LOSSY;SqlForAbal::rememberLossy;1;SHROWS;table "
                                                     "SHROWS, ") +
                                             what),
                  1)
            << what;
    EXPECT_EQ(countContaining(lines, "SHROWS, field CITTA:"), 0) << "Forl\xEC reads exactly";

    // Written back unchanged: the server keeps every value as it was.
    std::string k(record, 6);
    std::string data(record + 7, 58);
    k += std::string(2, '\0');
    data += std::string(2, '\0');
    EXPECT_EQ(Sql_UpdateRecord(1, k.data(), data.data()), 0);
    EXPECT_EQ(other.scalar("SELECT CONCAT_WS('|', HEX(NOME), IFNULL(NOTE, 'NULL'), NUM, IMP, CITTA) FROM SHROWS "
                           "WHERE CODICE = 'R1'"),
              before);

    // A field the caller changed is written, the others still are not.
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    ASSERT_EQ(Sql_get_record(1, 1, record, sizeof record), 0);
    std::string changed(record + 7, 58);
    changed.replace(30, 10, "nuovo     ");
    changed += std::string(2, '\0');
    k = std::string(record, 6) + std::string(2, '\0');
    EXPECT_EQ(Sql_UpdateRecord(1, k.data(), changed.data()), 0);
    EXPECT_EQ(other.scalar("SELECT CONCAT_WS('|', HEX(NOME), IFNULL(NOTE, 'NULL'), NUM, IMP) FROM SHROWS WHERE "
                           "CODICE = 'R1'"),
              other.scalar("SELECT CONCAT_WS('|', HEX('" + name + "'), 'nuovo', 40000, 999999999999.990000)"));

    // Appended as a copy under another key: what was not read exactly is not copied either.
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    ASSERT_EQ(Sql_get_record(1, 1, record, sizeof record), 0);
    std::string copy(record + 7, 58);
    copy += std::string(2, '\0');
    std::string newKey = "R2    " + std::string(2, '\0');
    ASSERT_EQ(Sql_Append_Record(1, newKey.data(), copy.data()), 0);
    EXPECT_EQ(other.scalar("SELECT CONCAT_WS('|', NOME, NOTE, NUM, IMP, CITTA) FROM SHROWS WHERE CODICE = 'R2'"),
              "|nuovo|0|0.000000|Forl\xC3\xAC");
}

// A field whose column is already known is read the short way when no line shows its value:
// it must give the bytes the field-by-field way gives, and leave to that way every value the
// field cannot hold exactly, so that writing the record back changes nothing on the server.
TEST_F(SharedData, RecordsReadWithAndWithoutFieldLinesAreTheSame) {
    clearTraceFiles();
    traceRegistry(500);
    Sql_Close();
    ASSERT_EQ(initLibrary(kDb), 0);
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("SHFILL", 1, "CODICE $ 6 1,NOME $ 10 0,IMP N 6 0,NUM % 2 0,PICCOLO # 1 0;",
                               "SHFILL(CODICE)", "SHFILL", 1, noText, 110),
              0);
    Utf8Client other;
    ASSERT_EQ(other.exec("ALTER TABLE SHFILL MODIFY NOME VARCHAR(20)"), "");
    ASSERT_EQ(other.exec("INSERT INTO SHFILL (CODICE, NOME, IMP, NUM, PICCOLO) VALUES "
                         "('A1', 'plain', 12.5, 7, 5), ('A2', 'exactly10c', -0.5, -300, -128),"
                         "('A3', 'longer than ten', 0, 40000, 127), ('A4', 'Forl\xC3\xAC', 0.00, 0, 200),"
                         "('A5', NULL, NULL, NULL, NULL), ('A6', CONCAT('a', CHAR(0), 'b'), 99999999.99, 1, 1),"
                         "('A7', '\xE2\x82\xAC x', -12345.67, 32767, -1), ('A8', 'tab\there', 1, -32768, 0)"),
              "");
    const std::string table =
        "SELECT GROUP_CONCAT(CONCAT_WS('|', CODICE, HEX(RTRIM(NOME)), IFNULL(IMP, 'NULL'), "
        "IFNULL(NUM, 'NULL'), IFNULL(PICCOLO, 'NULL')) ORDER BY CODICE) FROM SHFILL";
    const std::string before = other.scalar(table);

    // Every record in key order, its bytes as the caller gets them.
    auto readAll = [](std::vector<std::string>& out) {
        out.clear();
        char key[] = "A1    ";
        int32_t rc = Sql_Search(1, key, 0);
        while (rc == 0) {
            char record[64];
            std::memset(record, '#', sizeof record);
            EXPECT_EQ(Sql_get_record(1, 1, record, sizeof record), 0);
            out.emplace_back(record, sizeof record);
            rc = Sql_Down(1);
        }
    };
    std::vector<std::string> withLines, without;
    ASSERT_EQ(Sql_LogToggle(0), 0);
    readAll(withLines);
    ASSERT_EQ(Sql_LogToggle(500), 0);
    readAll(without);
    ASSERT_EQ(withLines.size(), 8u);
    EXPECT_EQ(without, withLines);
    EXPECT_EQ(countContaining(traceLines(),
                              ";100;GETRECORD.LOSSY;SqlForAbal::rememberLossy;1;SHFILL;table SHFILL, "
                              "field NOME: a zero byte in the text"),
              1)
        << "warned of while the level-0 trace ran";

    // Each record written back as it was read, without the field lines: the server keeps every
    // value, even the text that a zero byte cut in the caller's record (A6).
    for (const std::string& record : without) {
        std::string k = record.substr(0, 6) + std::string(2, '\0');
        char search[8];
        std::memcpy(search, k.data(), sizeof search);
        ASSERT_EQ(Sql_Search(1, search, 0), 0) << k;
        char again[64];
        ASSERT_EQ(Sql_get_record(1, 1, again, sizeof again), 0);
        std::string data(again + 7, 19);
        data += std::string(2, '\0');
        EXPECT_EQ(Sql_UpdateRecord(1, k.data(), data.data()), 0) << k;
    }
    EXPECT_EQ(other.scalar(table), before);
}

}  // namespace

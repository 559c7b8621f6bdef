// Statement texts of keyed navigation and record changes, without a server: key reduction,
// the browse statements and their LIMIT, the 40000-character bound, the filter and column
// restriction states, and the INSERT and UPDATE texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "navigation/compose.h"
#include "records/compose.h"
#include "tabledef_fixture.h"

using tabledeftest::define;
using tabledeftest::RowBackend;
using tabledeftest::TraceCapture;
using tabledeftest::TraceLine;

namespace {

// Composition needs a connected back-end, not a server: searches here use a negative qtCache,
// which composes every statement and sends none.
class Backend : public RowBackend {
public:
    bool hasConnection() override { return true; }
};

// FLAG, the one field with a trailing X, is expected in no select list, INSERT or UPDATE text in
// these tests.
constexpr const char* kClienti = "CODICE $ 6 1,RAGSOC $ 10 0,IMPORTO N 4 0,FLAG # 1 0 X;";

class Compose : public ::testing::Test {
protected:
    // Defines table 1 as CLIENTI with key column IDX1 over CODICE and runs fillcondricerca, which
    // must succeed before any search. Each test then reads and changes that definition through t,
    // so a change such as tableName carries into later statements of the same test.
    void SetUp() override {
        ASSERT_EQ(define(b, 1, kClienti, "IDX1(CODICE)", "IDX1", 1, "CLIENTI"), 0);
        ASSERT_EQ(b.fillcondricerca(1, false), 0);
        t = b.findTable(1);
    }
    // Passes the key as bytes and a length, so embedded zero bytes reach the back-end; each search
    // that composes its statements in these tests returns 78.
    int32_t search(const std::string& key, int32_t qtCache) { return b.search(1, key.data(), key.size(), qtCache); }
    Backend b;
    TableDef* t = nullptr;
};

// Worked example: A, B and C take 3, 2 and 3 bytes, so O'Nzz\AB splits into O'N, zz and \AB, and
// dropping B gives O'N\AB. In the zero byte case only O, the byte before the zero, is kept.
TEST(CompactKey, KeepsKeyFieldsReadFromTheServerAndStopsAtAZeroByte) {
    RowBackend b;
    // B is a key field never written to the server; the key column holds A and C only.
    ASSERT_EQ(define(b, 1, "A $ 3 1,B $ 2 1 X,C $ 3 1,N $ 1 1 N,D $ 4 0;", "K1(A,C)", "K1"), 0);
    const TableDef& t = *b.findTable(1);
    struct Case {
        std::string key, reduced;
    } cases[] = {
        {"O'Nzz\\AB", "O'N\\AB"},
        {"O'Nzz\\ABxyz", "O'N\\AB"},  // bytes beyond the key fields are not part of it
        {"O'", "O'"},                 // a short key gives what it has
        {std::string("O\0Nzz\\AB", 8), "O"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string key = c.key;
        // compactKey rewrites the string in place; on failure the input key is printed beside the
        // result.
        b.compactKey(t, key);
        EXPECT_EQ(key, c.reduced) << c.key;
    }
}

TEST_F(Compose, BrowseStatementsAroundAKeyWithTheirLimit) {
    // A search with qtCache -1 composes the statements and sets currentKey; MakeUpDownQuery is
    // then called directly to recompose them around A1.
    ASSERT_EQ(search("A1", -1), 78);
    // With the read-ahead forced to 0 the limit still reads Limit 0,1, as for a read-ahead of 1.
    t->readAheadSize = 0;
    ASSERT_EQ(b.MakeUpDownQuery(1, "A1"), 0);
    // Down reads keys greater than the current one in ascending order and up reads smaller ones in
    // descending order, so each returns the nearest neighbour first.
    EXPECT_EQ(t->downQuery,
              "SELECT CODICE,RAGSOC,IMPORTO,IDX1 FROM CLIENTI WHERE (IDX1 > 'A1')  ORDER BY IDX1 Asc  Limit 0,1");
    EXPECT_EQ(t->upQuery,
              "SELECT CODICE,RAGSOC,IMPORTO,IDX1 FROM CLIENTI WHERE (IDX1 < 'A1')  ORDER BY IDX1 Desc  Limit 0,1");

    struct Case {
        int32_t qtCache, readAheadSize;
        const char* limit;
    } cases[] = {
        {-1, 1, " Limit 0,1"},
        {-3, 3, " Limit 0,3"},
        {-32766, 32766, " Limit 0,32766"},
        {-32767, 32767, ""},
        {-32768, 32768, " Limit 0,32768"},
        {-100000, 100000, " Limit 0,100000"},
        {INT32_MIN, 32767, ""},
    };
    // Worked example: qtCache -3 sets readAheadSize to 3, the down statement ends in Limit 0,3 and
    // read-ahead counts as on because 3 > 1. Both -32767 and INT32_MIN leave readAheadSize at
    // 32767 and the statement without a Limit clause, while -32766 and -32768 keep theirs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qtCache);
        ASSERT_EQ(search("A1", c.qtCache), 78);
        EXPECT_EQ(t->readAheadSize, c.readAheadSize);
        EXPECT_EQ(t->currentKey, "A1");
        // The two spaces before ORDER BY hold the empty filter slot; a filter such as AND X=1 goes
        // between them, as the filter test shows.
        const std::string base =
            "SELECT CODICE,RAGSOC,IMPORTO,IDX1 FROM CLIENTI WHERE (IDX1 > 'A1')  ORDER BY IDX1 Asc ";
        EXPECT_EQ(t->downQuery, base + c.limit);
        EXPECT_EQ(b.isReadAheadOn(1), c.readAheadSize > 1);
    }
}

// Worked example: O'Bzz\1 and a blank splits into A=O'B, B=zz and C=\1 plus the blank; dropping B
// gives O'B\1 and the blank, then doubling the quote and the backslash gives O''B\\1 and the
// blank, which currentKey keeps and both statements quote.
TEST_F(Compose, KeyIsReducedThenQuotedInEveryStatement) {
    // B is a key field never read from the server: the key column holds A and C.
    ASSERT_EQ(define(b, 2, "A $ 3 1,B $ 2 1 X,C $ 3 1,D $ 4 0;", "K1(A,C)", "K1", 1, "T2"), 0);
    ASSERT_EQ(b.fillcondricerca(2, false), 0);
    TableDef* t2 = b.findTable(2);
    const std::string key = "O'Bzz\\1 ";
    ASSERT_EQ(b.search(2, key.data(), key.size(), -1), 78);
    EXPECT_EQ(t2->currentKey, "O''B\\\\1 ");
    EXPECT_NE(t2->downQuery.find("WHERE (K1 > 'O''B\\\\1 ')"), std::string::npos) << t2->downQuery;
    EXPECT_NE(t2->upQuery.find("WHERE (K1 < 'O''B\\\\1 ')"), std::string::npos) << t2->upQuery;

    // An empty key positions before everything: the statements stand around one blank.
    ASSERT_EQ(search("", -1), 78);
    EXPECT_NE(t->downQuery.find("WHERE (IDX1 > ' ')"), std::string::npos) << t->downQuery;

    // A table name that is not a plain identifier is quoted; a plain one stays as it is.
    t->tableName = "my-table";
    ASSERT_EQ(search("A1", -1), 78);
    EXPECT_NE(t->downQuery.find(" FROM `my-table` WHERE "), std::string::npos) << t->downQuery;
}

// The bound counts the whole statement: 39999 characters pass, 40000 are refused with 5557 and the
// statement held before stays.
TEST_F(Compose, StatementOf40000CharactersIsRefused) {
    ASSERT_EQ(b.searchFilterSet(1, "AND 1"), 0);
    ASSERT_EQ(search("A1", -1), 78);
    const std::string upBefore = t->upQuery;
    // The search statement is as long as the down statement; the up statement one longer.
    const size_t base = t->downQuery.size() - std::strlen("AND 1");
    // Worked example: fits is 39999 - base characters long, so the down statement becomes exactly
    // 39999 and the up statement, whose Desc is one longer than Asc, exactly 40000.
    const std::string fits = "AND " + std::string(39999 - base - 4, 'x');

    ASSERT_EQ(b.searchFilterSet(1, fits.c_str()), 0);
    // MakeUpDownQuery returns 5557 when either statement is refused; the down statement, which
    // fits, is still stored.
    EXPECT_EQ(b.MakeUpDownQuery(1, "A1"), 5557);
    EXPECT_EQ(t->downQuery.size(), 39999u);
    EXPECT_EQ(t->upQuery, upBefore) << "a refused up statement leaves the one composed before";

    ASSERT_EQ(b.searchFilterSet(1, (fits + "x").c_str()), 0);
    // One more x makes the down and search statements 40000 long, so the search itself returns
    // 5557.
    EXPECT_EQ(search("A1", -1), 5557);

    ASSERT_EQ(b.searchFilterSet(1, nullptr), 0);
    ASSERT_EQ(search("A1", -1), 78);
    const std::string before = t->downQuery;
    t->currentKey.clear();
    // A key of 40000 characters exceeds the bound on its own, so the refusal leaves the down
    // statement of the last search unchanged.
    EXPECT_EQ(b.MakeUpDownQuery(1, std::string(40000, 'k')), 5557);
    EXPECT_EQ(t->downQuery, before);
}

// The filter passes through three states: 1 after searchFilterSet, 2 once a search has used it, 0
// after the next search, which composes without it and forgets it.
TEST_F(Compose, FilterCoversOneSearchAndItsBrowsing) {
    char buffer[64] = "untouched";
    EXPECT_EQ(b.searchFilterGet(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    ASSERT_EQ(b.searchFilterSet(1, "AND X=1"), 0);
    EXPECT_EQ(t->searchFilterState, 1);
    ASSERT_EQ(b.searchFilterGet(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "AND X=1");
    // searchFilterGet copies at most size - 1 characters and ends them with a zero, so a buffer of
    // 4 receives AND.
    char small[4];
    ASSERT_EQ(b.searchFilterGet(1, small, sizeof small), 0);
    EXPECT_STREQ(small, "AND");

    ASSERT_EQ(search("k", -1), 78);
    EXPECT_EQ(t->searchFilterState, 2);
    EXPECT_EQ(t->downQuery,
              "SELECT CODICE,RAGSOC,IMPORTO,IDX1 FROM CLIENTI WHERE (IDX1 > 'k') AND X=1 ORDER BY IDX1 Asc  Limit 0,1");

    ASSERT_EQ(search("k", -1), 78);
    EXPECT_EQ(t->searchFilterState, 0);
    EXPECT_EQ(t->downQuery.find("X=1"), std::string::npos);
    ASSERT_EQ(b.searchFilterGet(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    ASSERT_EQ(b.searchFilterSet(1, "AND X=1"), 0);
    // Setting an empty filter clears a pending one at once.
    ASSERT_EQ(b.searchFilterSet(1, ""), 0);
    EXPECT_EQ(t->searchFilterState, 0);
    // Table 9 was never defined; both calls refuse it with 5564.
    EXPECT_EQ(b.searchFilterSet(9, "AND X=1"), 5564);
    EXPECT_EQ(b.searchFilterGet(9, buffer, sizeof buffer), 5564);
}

// searchFieldsSet replaces the select list and follows the filter's pattern: state 1 when set, 2
// at the next search, and back to the full list after the search after that.
TEST_F(Compose, ColumnRestrictionKeepsKeyFieldsAndCoversOneSearch) {
    ASSERT_EQ(b.searchFieldsSet(1, " RAGSOC\t,,IMPORTO"), 0);  // the empty item ends the list
    // Blanks and tabs around names are dropped, so RAGSOC is found; the key field CODICE and the
    // key column IDX1 are added without being asked for.
    EXPECT_EQ(t->selectList, "CODICE,RAGSOC,IDX1");
    EXPECT_EQ(t->searchFieldsActive, 1);
    // searchFields holds one entry per field, four here; a field left out of the list is marked
    // with sqlFlag X, the same mark FLAG carries from its definition.
    ASSERT_EQ(t->searchFields.size(), 4u);
    EXPECT_EQ(t->searchFields[2].sqlFlag, "X");  // IMPORTO left out
    EXPECT_EQ(t->searchFields[3].sqlFlag, "X");  // FLAG was already

    // One unknown name refuses the whole list with 5001.
    EXPECT_EQ(b.searchFieldsSet(1, "RAGSOC,NOPE"), 5001);
    EXPECT_EQ(t->selectList, "CODICE,RAGSOC,IDX1") << "a refused list keeps the columns read";

    // Names match without regard to case: importo selects IMPORTO.
    ASSERT_EQ(b.searchFieldsSet(1, "importo"), 0);
    ASSERT_EQ(search("k", -1), 78);
    EXPECT_EQ(t->searchFieldsActive, 2);
    EXPECT_EQ(t->downQuery.rfind("SELECT CODICE,IMPORTO,IDX1 FROM", 0), 0u) << t->downQuery;
    ASSERT_EQ(search("k", -1), 78);
    EXPECT_EQ(t->searchFieldsActive, 0);
    EXPECT_EQ(t->selectList, "CODICE,RAGSOC,IMPORTO,IDX1");

    ASSERT_EQ(b.searchFieldsSet(1, "RAGSOC"), 0);
    // An empty list drops the restriction before any search uses it.
    ASSERT_EQ(b.searchFieldsSet(1, ""), 0);
    EXPECT_EQ(t->selectList, "CODICE,RAGSOC,IMPORTO,IDX1");
    EXPECT_EQ(b.searchFieldsSet(9, "RAGSOC"), 5564);
}

// INSERT takes CODICE from the key and RAGSOC and IMPORTO from the data; UPDATE sets only the
// fields outside the key and finds the row by the key column IDX1. Texts are quoted with the quote
// and the backslash doubled, while the number goes in bare.
TEST_F(Compose, InsertAndUpdateTexts) {
    // Key 000123; data ROSSI, the packed value 12.5, a flag byte.
    const char key[] = "000123";
    // RAGSOC fills the first 10 bytes, IMPORTO the next 4 and FLAG byte 14; FLAG's byte appears in
    // none of the texts here.
    char data[16] = "ROSSI     ";
    const unsigned char packed[] = {0xC1, 0x2A, 0x5F, 0xFF};
    std::memcpy(data + 10, packed, 4);
    data[14] = 7;
    std::string sql;
    ASSERT_EQ(records::composeInsert(b, 1, *t, key, data, sql), 0);
    EXPECT_EQ(sql, "INSERT INTO CLIENTI (CODICE,RAGSOC,IMPORTO) VALUES ('000123','ROSSI     ',12.5);");

    // composeUpdate takes the key with its length; O'12\4 becomes O''12\\4 in the WHERE clause.
    ASSERT_EQ(records::composeUpdate(b, 1, *t, "O'12\\4", 6, data, sql), 0);
    EXPECT_EQ(sql, "UPDATE CLIENTI SET RAGSOC='ROSSI     ',IMPORTO=12.5 WHERE IDX1='O''12\\\\4';");

    std::memcpy(data, "D'ANGELO\\ ", 10);
    ASSERT_EQ(records::composeInsert(b, 1, *t, key, data, sql), 0);
    EXPECT_EQ(sql, "INSERT INTO CLIENTI (CODICE,RAGSOC,IMPORTO) VALUES ('000123','D''ANGELO\\\\ ',12.5);");

    // A blank in the table name gets it backquoted, like the hyphen in the browse statements.
    t->tableName = "cli enti";
    ASSERT_EQ(records::composeInsert(b, 1, *t, key, data, sql), 0);
    EXPECT_EQ(sql.rfind("INSERT INTO `cli enti` (CODICE,", 0), 0u) << sql;
}

// With the trace off the literals go straight into the statement; with it on they are taken
// one by one for their trace lines. Both give the same statements, checks and refusals.
TEST(ComposeInPlace, SameTextsAsTheLiteralsTakenOneByOne) {
    Backend b;
    // NOTE is marked X and stays out of both texts, while QTA and FL join the columns, so each
    // case lays out 19 data bytes.
    ASSERT_EQ(define(b, 1, "CODICE $ 6 1,RAGSOC $ 10 0,IMPORTO N 4 0,QTA % 2 0,FL # 1 0,NOTE $ 2 0 X;", "IDX1(CODICE)",
                     "IDX1", 1, "CLIENTI"),
              0);
    ASSERT_EQ(b.fillcondricerca(1, false), 0);
    const TableDef& t = *b.findTable(1);
    struct Case {
        std::string key, data;  // data: RAGSOC 10, IMPORTO 4 packed, QTA 2, FL 1, NOTE 2
    } cases[] = {
        {"000123", std::string("ROSSI     \xC1\x2A\x5F\xFF\x01\x02\x07zz", 19)},
        {"O'1\\2", std::string("D'ANGELO\\ \xB1\x2A\x5F\xFF\xFF\xFE\xFF  ", 19)},
        {"000001", std::string("ab\0cdefghi\x0F\xFF\xFF\xFF\x80\x00\x80  ", 19)},  // text ends at its zero
        {"000002", std::string("ROSSI     \x1D\x1F\xFF\xFF\x00\x00\x00  ", 19)},   // not a number: 5556
        {std::string(6, '\0'), std::string(19, ' ')},
    };
    struct Texts {
        int32_t insertRc, updateRc;
        std::string insert, insertCheck, update, updateCheck;
    };
    // Composes the insert into work and, only when it succeeds, the count check from that same
    // work; then the update and, on success, its check. Each statement is copied out before the
    // next call writes into work again.
    auto compose = [&](const Case& c) {
        Texts x;
        SqlForAbal::RecordWork work;
        x.insertRc = records::composeInsert(b, 1, t, c.key.c_str(), c.data.data(), work);
        if (x.insertRc == 0) {
            x.insert = work.statement;
            records::composeInsertCheck(b, 1, t, work, x.insertCheck);
        }
        x.updateRc = records::composeUpdate(b, 1, t, c.key.c_str(), c.key.size(), c.data.data(), work);
        if (x.updateRc == 0) {
            x.update = work.statement;
            records::composeUpdateCheck(b, 1, t, c.key.c_str(), c.key.size(), work, x.updateCheck);
        }
        return x;
    };
    // Each round first confirms the trace is off, so the in-place path runs, then composes again
    // inside a TraceCapture with the trace on; leaving the block turns it off for the next round.
    for (const Case& c : cases) {
        ASSERT_FALSE(SqlForAbal::TraceOn(0));
        const Texts inPlace = compose(c);
        Texts oneByOne;
        {
            TraceCapture trace;
            ASSERT_TRUE(SqlForAbal::TraceOn(0));
            oneByOne = compose(c);
        }
        EXPECT_EQ(inPlace.insertRc, oneByOne.insertRc) << c.key;
        EXPECT_EQ(inPlace.updateRc, oneByOne.updateRc) << c.key;
        EXPECT_EQ(inPlace.insert, oneByOne.insert);
        EXPECT_EQ(inPlace.insertCheck, oneByOne.insertCheck);
        EXPECT_EQ(inPlace.update, oneByOne.update);
        EXPECT_EQ(inPlace.updateCheck, oneByOne.updateCheck);
        if (inPlace.insertRc == 0) {
            EXPECT_EQ(inPlace.insert.rfind("INSERT INTO CLIENTI (CODICE,RAGSOC,IMPORTO,QTA,FL) VALUES ('", 0), 0u)
                << inPlace.insert;
            EXPECT_EQ(inPlace.update.rfind("UPDATE CLIENTI SET RAGSOC='", 0), 0u) << inPlace.update;
        }
    }
    const Texts first = compose(cases[0]);
    EXPECT_EQ(first.insert,
              "INSERT INTO CLIENTI (CODICE,RAGSOC,IMPORTO,QTA,FL) VALUES ('000123','ROSSI     ',12.5,258,7);");
    // The check counts rows whose every inserted column equals its value, joined with AND after
    // WHERE 1=1.
    EXPECT_EQ(first.insertCheck,
              "SELECT COUNT(*) FROM CLIENTI WHERE 1=1 AND CODICE='000123' AND RAGSOC='ROSSI     ' "
              "AND IMPORTO=12.5 AND QTA=258 AND FL=7");
    EXPECT_EQ(first.update, "UPDATE CLIENTI SET RAGSOC='ROSSI     ',IMPORTO=12.5,QTA=258,FL=7 WHERE IDX1='000123';");
    EXPECT_EQ(compose(cases[3]).insertRc, 5556);
}

// Every statement the operations send throws: what the guard makes of a fault.
class FaultingBackend : public Backend {
public:
    bool outOfMemory = false;
    int32_t dbQuery(int32_t, const char*) override { return fault(); }
    int32_t dbExecute(int32_t, const char*) override { return fault(); }
    int32_t dbQueryNoResult(int32_t, const char*, std::string*) override { return fault(); }
    int32_t dbQueryIntResult(int32_t, const char*, int32_t&) override { return fault(); }
    int32_t dbExecuteChecked(int32_t, const char*, const TookEffect&, std::string*) override { return fault(); }

private:
    int32_t fault() {
        if (outOfMemory) throw std::bad_alloc();
        throw std::runtime_error("fault");
    }
};

// Each operation must catch the throw and return 5555, or 5558 for bad_alloc, leaving a level 200
// trace line with its tag, method name, the table name and a message; bad_alloc gives the memory
// message for every operation.
TEST(Guard, FaultInsideAnOperationIsTracedUnderItsTagWithTheTableName) {
    struct Case {
        const char *argument, *location, *faultText;
        std::function<int32_t(FaultingBackend&)> op;
    };
    const char key[] = "000123";
    char data[16] = "ROSSI     ";
    // qtCache 0 makes search send its statement, so the fault comes from search; the browse cases
    // first search with a negative qtCache, which sends nothing.
    const Case cases[] = {
        {"SEARCH.ESITO", "MySqlForAbal::search", "ERRORE GPF ****",
         [&](FaultingBackend& b) { return b.search(1, key, 6, 0); }},
        {"DOWN.ESITO", "MySqlForAbal::down", "ERRORE GPF ***",
         [&](FaultingBackend& b) {
             EXPECT_EQ(b.search(1, key, 6, -1), 78);
             return b.down(1);
         }},
        {"DOWN.ESITO", "MySqlForAbal::downOptimized", "ERRORE GPF ***",
         [&](FaultingBackend& b) {
             // qtCache -3 turns read-ahead on, so down runs as downOptimized under the same
             // DOWN.ESITO tag.
             EXPECT_EQ(b.search(1, key, 6, -3), 78);
             return b.down(1);
         }},
        {"UP.ESITO", "MySqlForAbal::up", "ERRORE GPF ***",
         [&](FaultingBackend& b) {
             EXPECT_EQ(b.search(1, key, 6, -1), 78);
             return b.up(1);
         }},
        {"APPEND.ESITO", "MySqlForAbal::appendrecord", "ERRORE GPF",
         [&](FaultingBackend& b) { return b.appendrecord(1, key, data); }},
        {"UPDATE.ESITO", "MySqlForAbal::updaterecord", "ERRORE GPF",
         [&](FaultingBackend& b) { return b.updaterecord(1, key, 6, data); }},
        {"DELETE.ESITO", "MySqlForAbal::deleterecord", "ERRORE GPF",
         [&](FaultingBackend& b) { return b.deleterecord(1, key); }},
    };
    for (const Case& c : cases) {
        for (bool outOfMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.location) + (outOfMemory ? ", out of memory" : ""));
            TraceCapture trace(0);
            FaultingBackend b;
            b.outOfMemory = outOfMemory;
            ASSERT_EQ(define(b, 1, kClienti, "IDX1(CODICE)", "IDX1", 1, "CLIENTI"), 0);
            ASSERT_EQ(b.fillcondricerca(1, false), 0);
            EXPECT_EQ(c.op(b), outOfMemory ? 5558 : 5555);
            bool traced = false;
            for (const TraceLine& l : trace.lines())
                traced |= l.level == "200" && l.argument == c.argument && l.location == c.location &&
                          l.strValue == "CLIENTI" &&
                          l.message == (outOfMemory ? "ERRORE ALLOCAZIONE MEMORIA" : c.faultText);
            EXPECT_TRUE(traced) << trace.dump();
        }
    }
}

// Worked example: the first text gives 2, the integer after its first colon; an empty text or one
// without a colon gives -1.
TEST(MatchedRows, IntegerAfterTheFirstColon) {
    EXPECT_EQ(records::matchedRows("Rows matched: 2  Changed: 1  Warnings: 0"), 2);
    EXPECT_EQ(records::matchedRows("Rows matched: 0  Changed: 0  Warnings: 0"), 0);
    EXPECT_EQ(records::matchedRows(""), -1);
    EXPECT_EQ(records::matchedRows("no count"), -1);
}

}  // namespace

// Structure strings and index lists into table definitions: offsets, lengths, flags, types,
// index key columns and the failures that refuse an open.
#include <gtest/gtest.h>

#include <sstream>

#include "tabledef/schema.h"
#include "tabledef_fixture.h"

using tabledeftest::define;
using tabledeftest::RowBackend;
using tabledeftest::TraceCapture;

namespace {

// "name@offset+length:type/flag" per field, in list order.
std::string describe(const std::vector<FieldDef>& fields) {
    // tellp() > 0 puts a single space before every field except the first.
    std::ostringstream out;
    for (const FieldDef& f : fields) {
        if (out.tellp() > 0) out << ' ';
        out << f.name << '@' << f.offset << '+' << f.length << ':' << f.type << '/' << f.sqlFlag;
    }
    return out.str();
}

// One expected definition: both field lists in describe() form, with the summed key and data
// lengths.
struct DefinitionCase {
    const char* what;
    const char* struttura;
    const char* indici;
    const char* indice;
    int32_t bMainTable;
    const char* recordFields;
    const char* allFields;  // nullptr: same as recordFields
    int32_t keyLength, dataLength;
};

// Each description is name, type token, width and key order, and a nonzero order marks a key
// field. In the first case A is the key at 0 with width 5, B starts at 6 after one separator byte,
// so keyLength is 5 and dataLength 3. In the third, the data widths 3+3+3+1+1 give 11. With type
// tokens, $ maps to 0, N and n to 1, % to 2, # to 3 and S to 4. Names and alias tokens are cut to
// 16 characters, and "003" reads as 3.
const DefinitionCase kDefinitions[] = {
    {"key field, separator byte, data field", "A $ 5 1,B $ 3 0,", "K1(A)", "K1", 1, "A@0+5:0/= B@6+3:0/=", nullptr, 5,
     3},
    {"no key field in the record: the first data field starts at 1", "B $ 3 0,D N 4 0;", "K1(B)", "K1", 0,
     "B@1+3:0/=", "B@1+3:0/= D@0+4:1/=", 3, 0},
    {"flags x, n and alias columns", "K $ 2 1,B $ 3 0 x,C $ 3 0 n,D $ 3 0 DESCR,E $ 1 0 =,F $ 1 0 DESCRIZ 9,", "K1(K)",
     "K1", 1, "K@0+2:0/= B@3+3:0/X C@6+3:0/N D@9+3:0/DESCR E@12+1:0/= F@13+1:0/DESCRIZ", nullptr, 2, 11},
    {"type tokens", "A $ 1 1,B N 2 0,C n 2 0,D % 2 0,E # 1 0,F S 3 0,", "K(A)", "K", 1,
     "A@0+1:0/= B@2+2:1/= C@4+2:1/= D@6+2:2/= E@8+1:3/= F@9+3:4/=", nullptr, 1, 10},
    {"blanks around descriptions; empty ones at the end hold no field", "  A $ 5 1 , B $ 3 0\t, , ,;", "K1(A)", "K1", 1,
     "A@0+5:0/= B@6+3:0/=", nullptr, 5, 3},
    {"names of letters, digits, '_' and '$'", "COD_1 $ 2 1,IMP$ N 3 0,_x9 $ 1 0,", "K(COD_1)", "K", 1,
     "COD_1@0+2:0/= IMP$@3+3:1/= _x9@6+1:0/=", nullptr, 2, 4},
    {"index-only view takes the active index's members only", "A $ 5 1,B $ 3 0,", "K1(A) K2(B)", "K2", 0,
     "B@1+3:0/=", "A@0+5:0/= B@1+3:0/=", 3, 0},
    {"long tokens are cut to the member widths", "ABCDEFGHIJKLMNOPQRSTU $ 2 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ extra,",
     "K(ABCDEFGHIJKLMNOP)", "K", 1, "ABCDEFGHIJKLMNOP@0+2:0/ABCDEFGHIJKLMNOP", nullptr, 2, 0},
    // The last token of a description is cut to five bytes; one followed by a space is whole.
    {"the last token is taken to five bytes", "A $ 2 1 COLUMNNAME,", "K(A)", "K", 1, "A@0+2:0/COLUM", nullptr, 2, 0},
    {"lengths and key orders are decimal numbers", "A $ 003 +1,B $ 4 00,", "K(A)", "K", 1,
     "A@0+3:0/= B@4+4:0/=", nullptr, 3, 4},
};

}  // namespace

// The same back-end and number 1 serve every case, and each define must replace the previous
// definition for the lists to match.
TEST(Definition, FieldsOffsetsAndLengths) {
    RowBackend b;
    for (const DefinitionCase& c : kDefinitions) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(define(b, 1, c.struttura, c.indici, c.indice, c.bMainTable), 0);
        TableDef* t = b.findTable(1);
        EXPECT_EQ(describe(t->recordFields), c.recordFields);
        EXPECT_EQ(describe(t->allFields), c.allFields ? c.allFields : c.recordFields);
        EXPECT_EQ(t->keyLength, c.keyLength);
        EXPECT_EQ(t->dataLength, c.dataLength);
        // isMainTable is true whenever bMainTable is nonzero.
        EXPECT_EQ(t->isMainTable, c.bMainTable != 0);
        ASSERT_NE(t->activeIndexDef(), nullptr);
        EXPECT_EQ(t->activeIndexDef()->name, c.indice);
    }
}

// Changing a record field leaves the matching allFields entry as it was, so the two lists hold
// separate copies.
TEST(Definition, RecordFieldsAreSeparateCopies) {
    RowBackend b;
    ASSERT_EQ(define(b, 1, "A $ 5 1,B $ 3 0,", "K1(A)", "K1"), 0);
    TableDef* t = b.findTable(1);
    t->recordFields[0].sqlName = "a";
    EXPECT_EQ(t->allFields[0].sqlName, "");
}

TEST(Definition, IndexKeyColumnsAndSegments) {
    RowBackend b;
    // The lowercase "k2" still selects K2, at position 1, so the lookup of the index to use
    // ignores case.
    ASSERT_EQ(define(b, 1, "CODICE $ 6 1,RAGSOC $ 40 0,IMPORTO N 8 0,", "K1(CODICE) K2(RAGSOC,codice)", "k2"), 0);
    TableDef* t = b.findTable(1);
    ASSERT_EQ(t->indexes.size(), 2u);
    EXPECT_EQ(t->activeIndex, 1);
    const IndexDef& k2 = t->indexes[1];
    // Member names keep their spelling as written, "codice", even though the field is named
    // CODICE.
    EXPECT_EQ(k2.memberNames, (std::vector<std::string>{"RAGSOC", "codice"}));
    ASSERT_TRUE(k2.hasKeyColumn);
    EXPECT_EQ(k2.keyColumn.name, "K2");
    EXPECT_EQ(k2.keyColumn.sqlFlag, "I");
    EXPECT_EQ(k2.keyColumn.type, kTypeString);
    // 46 is the sum of the member widths, RAGSOC 40 plus CODICE 6.
    EXPECT_EQ(k2.keyColumn.length, 46);
    // Each segment packs a width in the upper 16 bits and an offset in the lower ones: RAGSOC is
    // 40 wide at 7 (CODICE's 6 plus the separator byte), and CODICE is 6 wide at 0.
    EXPECT_EQ(k2.segments, (std::vector<int32_t>{(40 << 16) | 7, (6 << 16) | 0}));
    EXPECT_EQ(t->indexes[0].keyColumn.length, 6);
}

// A missing ')' still closes the last index; blanks and tabs around names and commas are dropped;
// a name is cut to 16 characters; an empty string, null and "( , )" all give no index.
TEST(IndexList, Grammar) {
    struct Case {
        const char* indici;
        const char* expected;  // "NAME:member,member;..."
    } cases[] = {
        {"K1(CODICE) K2(RAGSOC,CODICE)", "K1:CODICE;K2:RAGSOC,CODICE;"},
        {"K1(A,B", "K1:A,B;"},
        {"K1(A) ", "K1:A;"},        // the blank after the last ")" names no index
        {"K1(A)) K2(B)", "K1:A;"},  // an empty piece ends the list
        {"\tK1 ( A ,\tB ) ,K2(C)", "K1:A,B;K2:C;"},
        {"ABCDEFGHIJKLMNOPQRS(A)", "ABCDEFGHIJKLMNOP:A;"},
        {"", ""},
        {nullptr, ""},
        {"( , )", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indici ? c.indici : "(null)");
        // The cases that expect "" depend on this starting entry being cleared.
        std::vector<IndexDef> list(1);  // emptied before parsing
        parseIndexList(c.indici, list);
        std::string got;
        for (const IndexDef& x : list) {
            got += x.name + ":";
            for (size_t i = 0; i < x.memberNames.size(); ++i) got += (i ? "," : "") + x.memberNames[i];
            got += ";";
        }
        EXPECT_EQ(got, c.expected);
    }
}

// When the separator is found, the result is 0 and the cursor moves past it, with a leading blank
// giving an empty token; otherwise the result is 1, the cursor becomes null and the token keeps at
// most five characters, so "abcdefgh" gives "abcde".
TEST(SplitToken, FoundNotFoundAndEmpty) {
    struct Case {
        const char* text;
        int result;
        const char* token;
        const char* rest;  // nullptr: cursor became null
    } cases[] = {
        {"abc def", 0, "abc", "def"},   {" def", 0, "", "def"},   {"abcdefgh", 1, "abcde", nullptr},
        {"abcde", 1, "abcde", nullptr}, {"ab", 1, "ab", nullptr}, {"", 1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        // "junk" shows that out is always overwritten, even with an empty token.
        std::string out = "junk";
        EXPECT_EQ(splitToken(cursor, ' ', out), c.result);
        EXPECT_EQ(out, c.token);
        if (c.rest)
            EXPECT_STREQ(cursor, c.rest);
        else
            EXPECT_EQ(cursor, nullptr);
    }
    const char* none = nullptr;
    std::string out = "junk";
    // A null cursor also returns 1 and empties out.
    EXPECT_EQ(splitToken(none, ' ', out), 1);
    EXPECT_EQ(out, "");
}

// findField matches either sqlName or name, ignoring case, and finds nothing for an empty or null
// text or an empty list; findIndex, though given the same field list, ignores sqlName.
TEST(Lookups, CaseInsensitiveByServerOrAbalName) {
    std::vector<FieldDef> fields(2);
    fields[0].name = "CODICE";
    fields[0].sqlName = "cod_srv";
    fields[1].name = "RAGSOC";
    EXPECT_EQ(findField(fields, "Cod_Srv"), &fields[0]);
    EXPECT_EQ(findField(fields, "codice"), &fields[0]);
    EXPECT_EQ(findField(fields, "ragsoc"), &fields[1]);
    EXPECT_EQ(findField(fields, ""), nullptr);
    EXPECT_EQ(findField(fields, nullptr), nullptr);
    EXPECT_EQ(findIndex(fields, "cod_srv"), nullptr);  // by Abal name only
    EXPECT_EQ(findIndex(fields, "Codice"), &fields[0]);
    std::vector<FieldDef> empty;
    EXPECT_EQ(findField(empty, "CODICE"), nullptr);
}

// Surrounding blanks are removed and a closing ';' becomes ','; a text that ends in '.' or holds
// only blanks is refused.
TEST(StructureString, PreparedLikeTheOpen) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {{" A $ 1 1; ", true, "A $ 1 1,"},
                 {"A $ 1 1,", true, "A $ 1 1,"},
                 {"A $ 1 1.", false, nullptr},
                 {"   ", false, nullptr}};
    for (const Case& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(prepareStructureString(s), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(s, c.out);
        }
    }
}

// Naming mistakes give 5116 and format mistakes 5559, each with a level-900 line. Positions are
// 1-based: after "A $ 5 1," the second field starts at character 9. The size limit is checked on
// the running total, so B, whose width brings the total past 134217727, is the field named.
TEST(DefinitionFailures, RefusedWith5116AndTraced) {
    struct Case {
        const char* what;
        const char* struttura;
        const char* indici;
        const char* indice;
        const char* argument;
        const char* message;
        int32_t expected;
    } cases[] = {
        {"index member not a string", "CODICE $ 6 1,IMPORTO N 8 0,", "K1(CODICE,IMPORTO)", "K1", "FILL-ABAL.INDEX",
         "Costruzione Indice K1: il campo IMPORTO deve essere stringa", 5116},
        {"index member missing", "CODICE $ 6 1,", "K1(CODICE,ZZ)", "K1", "FILL-ABAL.ERROR",
         "Indice Abal 'K1' - Campo 'ZZ' NON TROVATO", 5116},
        {"index to use not in the list", "CODICE $ 6 1,", "K1(CODICE)", "K9", "FILL-ABAL.INDEX",
         "Indice K9 non trovato", 5116},
        {"no index to use", "CODICE $ 6 1,", "K1(CODICE)", nullptr, "FILL-ABAL.INDEX",
         "Indice da usare non specificato", 5116},
        {"a record beyond any real size", "A $ 99999999 1,B $ 99999999 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 'B': record oltre 134217727 byte", 5559},
        // Typing mistakes that would drop fields or store them wrongly; each names its place.
        {"two blanks after a field name", "A $ 5 1,B  $ 3 0,C $ 2 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('B  $ 3 0'): due spazi di seguito, i campi seguenti andrebbero persi", 5559},
        {"a description without key order", "A $ 5 1,B $ 3,C $ 2 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('B $ 3'): servono nome, tipo, larghezza e ordine di chiave", 5559},
        {"an empty description before others", "A $ 5 1, ,B $ 3 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 (''): descrizione vuota, i campi seguenti andrebbero persi", 5559},
        {"';' in place of ','", "A $ 5 1;B $ 3 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 1, carattere 1 ('A $ 5 1^B $ 3 0'): punto e virgola al posto di una virgola", 5559},
        {"a width with a letter", "A $ 5 1,B $ 2A 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('B $ 2A 0'): larghezza non numerica", 5559},
        {"a negative width", "A $ 5 1,B $ -4 0,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('B $ -4 0'): larghezza non numerica", 5559},
        {"a key order with a letter", "A $ 5 1y,", "K(A)", "K", "FILL-ABAL.ERROR",
         "Campo 1, carattere 1 ('A $ 5 1y'): ordine di chiave non numerico", 5559},
        {"a field name that would change the statement", "K $ 5 1,D/*x $ 5 0,E*/ $ 7 0,", "K(K)", "K",
         "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('D/*x $ 5 0'): nome di campo non valido, solo lettere, cifre, '_' e '$', non una cifra "
         "all'inizio",
         5116},
        {"a field name the server reads as a number", "K $ 5 1,1E5 $ 5 0,", "K(K)", "K", "FILL-ABAL.ERROR",
         "Campo 2, carattere 9 ('1E5 $ 5 0'): nome di campo non valido, solo lettere, cifre, '_' e '$', non una cifra "
         "all'inizio",
         5116},
        {"an index name that would change the statement", "K $ 5 1,", "K(K) X#Y(K)", "K", "FILL-ABAL.ERROR",
         "Indice 2 'X#Y': nome non valido, solo lettere, cifre, '_' e '$', non una cifra all'inizio", 5116},
        {"a key order of 0 on the key field", "K $ 5 0,D $ 5 0,", "IX(K)", "IX", "FILL-ABAL.ERROR",
         "Nessun campo chiave: ordine di chiave 0 su ogni campo, anche su 'K' dell'indice 'IX'", 5116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace(0);
        RowBackend b;
        // A fresh capture and back-end for each case, with the table at number 7.
        EXPECT_EQ(define(b, 7, c.struttura, c.indici, c.indice), c.expected);
        // dump() prints every captured line when the expected one is missing.
        EXPECT_TRUE(trace.has("900", c.argument, c.message)) << trace.dump();
    }
}

// START and END are traced at 200, SPLIT, 1FIELD and INDEX at 10, and SPLITTED at 0; FLAG's offset
// is 7, CODICE's 6 bytes plus the separator byte.
TEST(DefinitionTrace, StepsAtTheirLevels) {
    TraceCapture trace(0);
    RowBackend b;
    ASSERT_EQ(define(b, 3, "CODICE $ 6 1,FLAG # 1 0 X,", "K1(CODICE)", "K1", 1, "CLIENTI"), 0);
    EXPECT_TRUE(trace.has("200", "FILL-ABAL.START", "CODICE $ 6 1,FLAG # 1 0 X,"));
    EXPECT_TRUE(trace.has("10", "FILL-ABAL.SPLIT", "FLAG # 1 0 X"));
    EXPECT_TRUE(trace.has("0", "FILL-ABAL.SPLITTED", "nome=FLAG, tipo=#, len=1, keyo=0, 4sql=X"));
    EXPECT_TRUE(trace.has("10", "FILL-ABAL.1FIELD", "[FIELD#2] FLAG => X, offset=7, len=1"));
    EXPECT_TRUE(trace.has("10", "FILL-ABAL.INDEX", "Aggiunto Indice Abal 'K1' - 'K1'"));
    bool endSeen = false;
    for (const auto& l : trace.lines())
        if (l.argument == "FILL-ABAL.END") endSeen = l.level == "200" && l.intValue == "3" && l.strValue == "CLIENTI";
    EXPECT_TRUE(endSeen);
}

// With a repeated name, allFields keeps only the first A (0+5) and recordFields only the second
// (6+3).
TEST(Definition, RepeatedNameReusesTheRecordField) {
    RowBackend b;
    ASSERT_EQ(define(b, 1, "A $ 5 1,A $ 3 0,", "K(A)", "K"), 0);
    TableDef* t = b.findTable(1);
    EXPECT_EQ(describe(t->recordFields), "A@6+3:0/=");
    EXPECT_EQ(describe(t->allFields), "A@0+5:0/=");
}

// ---- CREATE TABLE text ------------------------------------------------------------------------

namespace {

// Keeps the statements it is asked to run; failOnExecute makes the server refuse them.
class CaptureBackend : public RowBackend {
public:
    // Statements in the order dbExecute received them.
    std::vector<std::string> executed;
    // Returned as the server's answer to every statement; 1064 makes CreateTableInternal return
    // 5002.
    int32_t failOnExecute = 0;
    int32_t dbExecute(int32_t, const char* statement) override {
        executed.emplace_back(statement);
        return failOnExecute;
    }
};

// pIdx comes first as the auto-increment primary key, then each field, then the K1 key column as a
// unique CHAR(6) with default '?'; N 8 becomes DECIMAL(18,6) and % becomes INT.
const char* kClientiCreate =
    "CREATE TABLE CLIENTI (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY(pIdx), CODICE CHAR(6) BINARY "
    "NOT NULL DEFAULT '', RAGSOC CHAR(40) BINARY DEFAULT '', IMPORTO DECIMAL(18,6) DEFAULT 0, QTA INT DEFAULT 0, K1 "
    "CHAR(6) BINARY NOT NULL UNIQUE KEY DEFAULT '?') DELAY_KEY_WRITE = 1 ENGINE=InnoDB DEFAULT CHARSET=utf8 COLLATE "
    "utf8_bin;";

}  // namespace

TEST(CreateTableText, ClientiExampleByteForByte) {
    CaptureBackend b;
    ASSERT_EQ(define(b, 1, "CODICE $ 6 1,RAGSOC $ 40 0,IMPORTO N 8 0,QTA % 2 0,", "K1(CODICE)", "K1", 1, "CLIENTI"), 0);
    // Code 110 yields ENGINE=InnoDB, and with charSet and collation left alone the text carries
    // utf8 and utf8_bin.
    EXPECT_EQ(b.CreateTableInternal(110, "CLIENTI", 1, "", "K1"), 0);
    ASSERT_EQ(b.executed.size(), 1u);
    EXPECT_EQ(b.executed[0], kClientiCreate);

    // With the query cache on the statement is kept there instead of being run.
    ASSERT_EQ(b.initCaches(10, false), 0);
    b.SqlQueryCacheStatus(1);
    EXPECT_EQ(b.CreateTableInternal(110, "CLIENTI", 1, "", "K1"), 0);
    EXPECT_EQ(b.executed.size(), 1u);
    ASSERT_NE(b.SqlQueryCacheRead(0), nullptr);
    EXPECT_STREQ(b.SqlQueryCacheRead(0), kClientiCreate);
}

TEST(CreateTableText, EnginesColumnsAndFailures) {
    struct Case {
        const char* what;
        const char* struttura;
        int32_t creationOptions;
        int32_t serverResult;
        int32_t expected;
        const char* expectedText;  // nullptr: nothing run
    } cases[] = {
        {"no engine clause", "A $ 2 1,", 0, 0, 0,
         "CREATE TABLE T (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY(pIdx), A CHAR(2) BINARY NOT NULL "
         "DEFAULT '', K CHAR(2) BINARY NOT NULL UNIQUE KEY DEFAULT '?') DELAY_KEY_WRITE = 1 DEFAULT CHARSET=latin1 "
         "COLLATE latin1_bin;"},
        {"MyISAM, 255 and 254 wide strings, x not created, n created, types",
         "A $ 2 1,V $ 255 0,C $ 254 0,X # 1 0 x,"
         "N # 1 0 n,U S 3 0,",
         100, 0, 0,
         "CREATE TABLE T (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY(pIdx), A CHAR(2) BINARY NOT NULL "
         "DEFAULT '', V VARCHAR(255) BINARY DEFAULT '', C CHAR(254) BINARY DEFAULT '', N INT DEFAULT 0, U Type? "
         "DEFAULT 0, K CHAR(2) BINARY NOT NULL UNIQUE KEY DEFAULT '?') DELAY_KEY_WRITE = 1 ENGINE=MyISAM DEFAULT "
         "CHARSET=latin1 COLLATE latin1_bin;"},
        {"Memory", "A $ 2 1,", 121, 0, 0, nullptr},
        {"unknown engine code", "A $ 2 1,", 2, 0, 5560, nullptr},
        {"open only", "A $ 2 1,", -1, 0, 5556, nullptr},
        {"server refuses", "A $ 2 1,", 1, 1064, 5002, nullptr},
    };
    // Code 0 adds no ENGINE clause, 100 gives MyISAM and 121 gives Memory; code 2 returns 5560 and
    // -1 returns 5556, both without running anything. Width 255 becomes VARCHAR while 254 stays
    // CHAR, fields flagged x are left out and n fields kept, and type S is written as "Type?".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureBackend b;
        b.charSet = "latin1";
        b.collation = "latin1_bin";
        b.failOnExecute = c.serverResult;
        ASSERT_EQ(define(b, 1, c.struttura, "K(A)", "K"), 0);
        EXPECT_EQ(b.CreateTableInternal(c.creationOptions, "T", 1, c.struttura, "K"), c.expected);
        if (c.expectedText) {
            ASSERT_EQ(b.executed.size(), 1u);
            EXPECT_EQ(b.executed[0], c.expectedText);
        }
        // For Memory only the text around the ENGINE clause is checked.
        if (c.creationOptions == 121) {
            ASSERT_EQ(b.executed.size(), 1u);
            EXPECT_NE(b.executed[0].find(") DELAY_KEY_WRITE = 1 ENGINE=Memory DEFAULT CHARSET="), std::string::npos);
        }
        if (c.expected == 5560 || c.expected == 5556) {
            EXPECT_TRUE(b.executed.empty());
        }
    }
}

TEST(CreateTableText, IndexWithoutKeyColumnIsRefused) {
    TraceCapture trace(0);
    CaptureBackend b;
    ASSERT_EQ(define(b, 1, "A $ 2 1,", "K(A)", "K"), 0);
    // With hasKeyColumn cleared on the only index, CreateTableInternal returns 5116 before running
    // any statement.
    b.findTable(1)->indexes[0].hasKeyColumn = false;
    EXPECT_EQ(b.CreateTableInternal(110, "T", 1, "", "K"), 5116);
    EXPECT_TRUE(b.executed.empty());
    EXPECT_TRUE(trace.has("900", "CREATE.ESITO", "Invalid Index field"));
}

TEST(CatalogueCheck, ReportsOnlyFieldsMarkedMissing) {
    TraceCapture trace(0);
    RowBackend b;
    ASSERT_EQ(define(b, 1, "A $ 2 1,B $ 3 0,C $ 1 0 x,D $ 1 0,", "K(A)", "K"), 0);
    EXPECT_EQ(b.controlloEsistenzaCampi(1), 0);  // fields start at "not yet looked up"
    TableDef* t = b.findTable(1);
    // B at -3 and D at -5 are reported, in list order, and the call then returns 5001.
    t->recordFields[1].resultColumn = -3;
    t->recordFields[2].resultColumn = -3;  // "x" fields are never checked
    t->recordFields[3].resultColumn = -5;
    EXPECT_EQ(b.controlloEsistenzaCampi(1), 5001);
    EXPECT_TRUE(trace.has("10", "FILL-SQL.END", "ERR_CAMPO_SQL_INESISTENTE: B, tipo: 0, lunghezza: 3"));
    EXPECT_TRUE(trace.has("900", "FILL-SQL", "The following fields does not exist: B, D."));
}

TEST(CatalogueFacts, TypeClassesAndColumnTypes) {
    struct Case {
        const char* dataType;
        int32_t typeClass;
    } cases[] = {{"char", 0},        {"charx", 0}, {"CHAR", 5}, {"varchar", 1},  {"VarChar", 1}, {"numeric", 2},
                 {"NUMERIC(10)", 2}, {"date", 3},  {"DATE", 5}, {"datetime", 5}, {"decimal", 5}, {nullptr, 5}};
    // "char" and "charx" give 0 while "CHAR" gives 5; "varchar" gives 1 in any case; "numeric" and
    // "NUMERIC(10)" give 2; lowercase "date" gives 3; "DATE", "datetime", "decimal" and null give
    // 5.
    for (const Case& c : cases) EXPECT_EQ(sqlTypeClassOf(c.dataType), c.typeClass) << (c.dataType ? c.dataType : "-");
}

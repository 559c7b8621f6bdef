/* pirasql example: the road an Abal program walks with a keyed file, one printed line per call.
 *
 *   pirasql_example SERVER SCHEMA USER        (password in the environment: PIRASQL_PASSWORD)
 *   PIRASQL_PASSWORD=secret pirasql_example 127.0.0.1:3306 shop shopuser
 *
 * It connects, creates the table CLIENTI (dropping the one a previous run left) with three
 * indexes, appends a few hundred customers whose names and towns carry Italian accented letters
 * in the DOS code page (850), searches, browses down and up with and without read-ahead, reads
 * records and single fields, updates, deletes, locks, runs free SQL, turns the trace on for one
 * stretch, and closes. Every line shows the call, its result code and text, whether that is the
 * result this program expects, and what the call read. The exit status is 0 when every call
 * returned what was expected and every record read back equals the one written.
 *
 * Only include/pirasql.h and the C standard library are used. */
#include <pirasql.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- The table --------------------------------------------------------------------------- */

#define TABLE "CLIENTI"
/* One key field, then the data fields: text, packed decimal (N), 16-bit (%) and 8-bit (#)
 * integers. Each index gets a key column of its own on the server, kept filled by triggers. */
#define STRUTTURA "CODICE $ 6 1,RAGSOC $ 30 0,CITTA $ 20 0,PIVA $ 11 0,SALDO N 8 0,FIDO % 2 0,CLASSE # 1 0;"
#define INDICI "IDCLI(CODICE) IDNOME(RAGSOC,CODICE) IDPIVA(PIVA)"

#define KEY_LEN 6
#define DATA_LEN 72
#define REC_LEN (KEY_LEN + 1 + DATA_LEN) /* key part, separator byte, data part */
#define NAME_KEY_LEN 36                  /* IDNOME: RAGSOC (30) + CODICE (6) */
/* Offsets inside the data part. */
#define OFF_RAGSOC 0
#define OFF_CITTA 30
#define OFF_PIVA 50
#define OFF_SALDO 61
#define OFF_FIDO 69
#define OFF_CLASSE 71

#define RECORDS 300

/* Italian accented letters in the DOS code page 850, as an Abal program holds them. */
#define a_ "\x85" /* a grave */
#define e_ "\x8A" /* e grave */
#define i_ "\x8D" /* i grave */
#define o_ "\x95" /* o grave */
#define u_ "\x97" /* u grave */

static const char* const kinds[] = {"Caff" e_, "Societ" a_, "Pasticceria", "Libreria", "Citt" a_ " Nuova", "Farmacia"};
static const char* const people[] = {"Nicol" o_, "Lucr" e_ "zia", "Pier" e_, "Nin" i_, "Gios" u_, "Sant" a_};
static const char* const towns[] = {
    "Forl" i_, "Cant" u_, "Canicatt" i_, "Sant'Agata", "Mondov" i_, "Arqu" a_ " Petrarca",
    "Agli" e_, "Milano",  "Pogliano",    "Bra"};
#define TOWNS (sizeof towns / sizeof towns[0])

/* A record as the program keeps it: key part and data part, each with room for the zero byte
 * that the library writes after it. */
typedef struct {
    char key[KEY_LEN + 1];
    char data[DATA_LEN + 1];
} Record;

static Record written[RECORDS + 1]; /* 1..RECORDS; what the server should hold */
static int present[RECORDS + 1];

/* ---- Output ------------------------------------------------------------------------------ */

static int calls, surprises;
static char callText[512];

static void call(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(callText, sizeof callText, fmt, ap);
    va_end(ap);
}

/* The library's texts for its result codes. 48, 64, 78 and 5119 have no text of their own (the
 * trace shows Error48 and so on); their meaning is shown instead. */
static const struct {
    int32_t code;
    const char* text;
} kResultTexts[] = {
    {48, "end of table"},
    {64, "beginning of table"},
    {78, "record not found"},
    {5001, "Sql Field does not exists"},
    {5002, "Sql Table creation Error"},
    {5003, "Sql Record Append Error"},
    {5004, "Sql Record Delete Error"},
    {5005, "Sql Drop Table Error"},
    {5006, "Sql Fetch Error"},
    {5007, "Sql Record Update Error"},
    {5008, "Sql Record Already exists"},
    {5009, "Sql Index Already exists"},
    {5010, "Sql Trigger Already exists"},
    {5011, "Sql Trigger does not exists"},
    {5099, "Invalid SQL query"},
    {5100, "Could not connect to DBMS"},
    {5102, "Empty Record"},
    {5103, "logic number already open"},
    {5104, "Sql not initialized yet"},
    {5105, "Could not open table"},
    {5106, "Could Not allocate Dbms memory"},
    {5107, "Could not connect to DBMS"},
    {5108, "DBMS not connected or invalid logic number specified"},
    {5109, "Table not open"},
    {5110, "Table already exists"},
    {5111, "Table does not exists"},
    {5112, "Table not Open"},
    {5114, "Already Locked"},
    {5115, "Can not Lock"},
    {5116, "Generic error on field"},
    {5118, "Error composing the key; more records with the same key"},
    {5119, "connection lost"},
    {5555, "General Protection Error"},
    {5556, "Unexpected Error"},
    {5557, "Buffer Overflow"},
    {5558, "Memory allocation Error"},
    {5559, "Invalid Parameters"},
    {5560, "Invalid DBMS"},
    {5561, "LOG Open Error"},
    {5562, "LOG Error"},
    {5563, "Search Missed"},
    {5564, "Index out of Range"},
};

static const char* resultText(int32_t rc) {
    for (size_t i = 0; i < sizeof kResultTexts / sizeof kResultTexts[0]; i++)
        if (kResultTexts[i].code == rc) return kResultTexts[i].text;
    return "";
}

/* Prints the line of the call just made: ok when rc is one of the expected codes (the list ends
 * with END), "!!" otherwise, then the code, its text and what was read. Returns rc. */
#define END (-99999)
static int32_t result(int32_t rc, const int32_t* expected, const char* fmt, ...) {
    int ok = 0;
    char want[64] = "";
    for (int i = 0; expected[i] != END; i++) {
        if (expected[i] == rc) ok = 1;
        snprintf(want + strlen(want), sizeof want - strlen(want), "%s%d", i ? " or " : "", (int)expected[i]);
    }
    calls++;
    if (!ok) surprises++;
    char read[1024] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(read, sizeof read, fmt, ap);
        va_end(ap);
    }
    char code[160];
    const char* text = resultText(rc);
    snprintf(code, sizeof code, *text ? "%d \"%s\"" : "%d", (int)rc, text);
    if (!ok) snprintf(code + strlen(code), sizeof code - strlen(code), " (expected %s)", want);
    if (*read && ok)
        printf("%s %-50s -> %-12s | %s\n", ok ? "ok" : "!!", callText, code, read);
    else
        printf("%s %-50s -> %s\n", ok ? "ok" : "!!", callText, code);
    fflush(stdout);
    return rc;
}
#define EXPECT(...) ((const int32_t[]){__VA_ARGS__, END})
/* Makes the call first, then prints its line, so that what the line shows is what the call
 * left in the program's variables and buffers. */
static int32_t rc_;
#define CHECK(callExpr, ...) (rc_ = (callExpr), result(rc_, __VA_ARGS__))

/* A value the call returns that is not a result code: printed, never counted as a surprise. */
static void info(const char* fmt, ...) {
    char read[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(read, sizeof read, fmt, ap);
    va_end(ap);
    calls++;
    printf("ok %-50s -> %s\n", callText, read);
    fflush(stdout);
}

static void section(const char* title) { printf("\n== %s\n", title); }

/* Shows DOS-code-page text readably on a UTF-8 terminal: the accented letters by name of their
 * character, other bytes outside printable ASCII as \xNN; trailing blanks cut. */
static const char* show(const char* bytes, size_t len) {
    static char out[8][512];
    static int slot;
    char* o = out[slot++ % 8];
    size_t n = 0;
    while (len > 0 && bytes[len - 1] == ' ') len--;
    for (size_t i = 0; i < len && n < sizeof out[0] - 8; i++) {
        unsigned char c = (unsigned char)bytes[i];
        const char* u = NULL;
        switch (c) {
            case 0x85:
                u = "\xC3\xA0";
                break; /* DOS a grave */
            case 0x8A:
                u = "\xC3\xA8";
                break; /* e grave */
            case 0x82:
                u = "\xC3\xA9";
                break; /* e acute */
            case 0x8D:
                u = "\xC3\xAC";
                break; /* i grave */
            case 0x95:
                u = "\xC3\xB2";
                break; /* o grave */
            case 0x97:
                u = "\xC3\xB9";
                break; /* u grave */
            default:
                break;
        }
        if (u)
            n += (size_t)sprintf(o + n, "%s", u);
        else if (c < 0x20 || c >= 0x7F)
            n += (size_t)sprintf(o + n, "\\x%02X", c);
        else
            o[n++] = (char)c;
    }
    o[n] = '\0';
    return o;
}
static const char* showText(const char* text) { return show(text, strlen(text)); }

/* ---- Abal field formats ------------------------------------------------------------------- */

static void putText(char* at, size_t width, const char* text) {
    size_t n = strlen(text);
    if (n > width) n = width;
    memset(at, ' ', width);
    memcpy(at, text, n);
}

/* Packed decimal: two nibbles a byte, 0xC plus, 0xB minus, 0xA the decimal point, 0xF the end,
 * then 0xFF bytes. The text is the one the server returns for a DECIMAL(18,6) column, and it is
 * packed the way the library packs it (leading zeros skipped, a plus sign added), so that what
 * the program writes is what it reads back. */
static void putPacked(char* at, size_t width, long cents) {
    char text[40];
    long a = cents < 0 ? -cents : cents;
    snprintf(text, sizeof text, "%s%ld.%02ld0000", cents < 0 ? "-" : "", a / 100, a % 100);
    const char* p = text;
    while (*p == '0') p++;
    unsigned char nib[64];
    size_t n = 0;
    if (*p != '-' && *p != '+') nib[n++] = 0xC;
    for (; *p; p++) nib[n++] = *p == '-' ? 0xB : *p == '+' ? 0xC : *p == '.' ? 0xA : (unsigned char)(*p - '0');
    nib[n++] = 0xF;
    memset(at, 0xFF, width);
    for (size_t i = 0; i < n && i / 2 < width; i++) {
        unsigned char* b = (unsigned char*)at + i / 2;
        *b = (unsigned char)(i % 2 ? ((*b & 0xF0) | nib[i]) : ((nib[i] << 4) | 0x0F));
    }
}

static const char* showPacked(const char* at, size_t width) {
    static char out[4][48];
    static int slot;
    char* o = out[slot++ % 4];
    size_t n = 0;
    for (size_t i = 0; i < width * 2 && n < sizeof out[0] - 1; i++) {
        unsigned char b = (unsigned char)at[i / 2];
        unsigned char v = i % 2 ? (b & 0x0F) : (b >> 4);
        if (v == 0xF) break;
        if (v == 0xC) continue;
        o[n++] = v == 0xB ? '-' : v == 0xA ? '.' : (char)('0' + v);
    }
    o[n] = '\0';
    return o;
}

static void putInt16(char* at, int v) {
    at[0] = (char)((v >> 8) & 0xFF);
    at[1] = (char)(v & 0xFF);
}
static int getInt16(const char* at) { return (short)(((unsigned char)at[0] << 8) | (unsigned char)at[1]); }

static void makeRecord(int i, Record* r) {
    char text[64];
    memset(r, 0, sizeof *r);
    snprintf(text, sizeof text, "C%05d", i);
    putText(r->key, KEY_LEN, text);
    snprintf(text, sizeof text, "%s %s %03d", kinds[i % 6], people[(i / 6) % 6], i);
    putText(r->data + OFF_RAGSOC, 30, text);
    putText(r->data + OFF_CITTA, 20, towns[i % TOWNS]);
    snprintf(text, sizeof text, "%011ld", 1234567000L + i);
    putText(r->data + OFF_PIVA, 11, text);
    putPacked(r->data + OFF_SALDO, 8, (long)((i * 7919L) % 400000L) - 100000L);
    putInt16(r->data + OFF_FIDO, (i * 131) % 30000 - 5000);
    r->data[OFF_CLASSE] = (char)((i % 7) - 3);
}

/* One line of what a record holds. */
static const char* describe(const char* key, const char* data) {
    static char out[2][512];
    static int slot;
    char* o = out[slot++ % 2];
    snprintf(o, sizeof out[0], "%s | %s | %s | %s | %s | %d | %d", show(key, KEY_LEN), show(data + OFF_RAGSOC, 30),
             show(data + OFF_CITTA, 20), show(data + OFF_PIVA, 11), showPacked(data + OFF_SALDO, 8),
             getInt16(data + OFF_FIDO), (signed char)data[OFF_CLASSE]);
    return o;
}

/* The record reached by the last search or move, read with Sql_get_record (key, separator,
 * data) and compared byte for byte with the one written under number `want` (0: no check).
 * Returns 1 when they are equal. */
static char lastRead[REC_LEN + 1];
static int readAndCompare(int32_t numLogico, int want) {
    memset(lastRead, 0, sizeof lastRead);
    call("Sql_get_record(%d, 1, buf, %d)", (int)numLogico, (int)sizeof lastRead);
    int32_t rc = Sql_get_record(numLogico, 1, lastRead, (int32_t)sizeof lastRead);
    int same = rc == 0 && want > 0 && memcmp(lastRead, written[want].key, KEY_LEN) == 0 &&
               memcmp(lastRead + KEY_LEN + 1, written[want].data, DATA_LEN) == 0;
    if (rc != 0) {
        result(rc, EXPECT(0), NULL);
        return 0;
    }
    result(rc, EXPECT(0), "%s%s", describe(lastRead, lastRead + KEY_LEN + 1),
           want > 0 ? (same ? "  (= written)" : "  (DIFFERS)") : "");
    if (want > 0 && !same) {
        surprises++;
        printf("!!   written as record %d:%*s| %s\n", want, 30, "", describe(written[want].key, written[want].data));
    }
    return same;
}

static int keyNumber(const char* key) {
    if (key[0] != 'C') return 0;
    return atoi(key + 1);
}

/* ---- The road ----------------------------------------------------------------------------- */

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr,
                "usage: %s SERVER SCHEMA USER\n"
                "  SERVER is host or host:port; the password is read from PIRASQL_PASSWORD.\n"
                "  The settings (trace directory, level, flags) come from the pirasql settings file.\n",
                argv[0]);
        return 2;
    }
    const char* server = argv[1];
    const char* schema = argv[2];
    const char* user = argv[3];
    const char* password = getenv("PIRASQL_PASSWORD");
    if (!password) password = "";

    for (int i = 1; i <= RECORDS; i++) {
        makeRecord(i, &written[i]);
        present[i] = 1;
    }
    int32_t rc, n;
    char buf[512], name[128];

    section("1. Connect");
    call("Sql_Init(1, \"%s\", \"%s\", \"%s\", ***, \"example\")", server, schema, user);
    rc = CHECK(Sql_Init(PIRASQL_DBTYPE_MYSQL, server, schema, user, password, "example"), EXPECT(0), NULL);
    if (rc != 0) {
        printf("   the server's own error: %s\n", Sql_GetLastErrorDesc() ? Sql_GetLastErrorDesc() : "(none)");
        call("Sql_Close()");
        Sql_Close();
        info("closed");
        printf("\nCould not connect; see the README on accounts and settings.\n");
        return 1;
    }
    call("Sql_get_stato()");
    CHECK(Sql_get_stato(), EXPECT(0), "0 means initialised");
    {
        int16_t dbType = -1;
        const char *serverVersion = NULL, *clientVersion = NULL;
        call("Sql_DbInfo(&dbType, buf, size, &server, &client)");
        CHECK(Sql_DbInfo(&dbType, buf, (int32_t)sizeof buf, &serverVersion, &clientVersion), EXPECT(0),
              "dbType %d, server %s, client %s", dbType, serverVersion ? serverVersion : "?",
              clientVersion ? clientVersion : "?");
    }
    call("Sql_TestConnection()");
    CHECK(Sql_TestConnection(), EXPECT(1), "1 means the server answered");
    call("Sql_GetServerDateTime(buf, %d)", (int)sizeof buf);
    CHECK(Sql_GetServerDateTime(buf, (int32_t)sizeof buf), EXPECT(0), "server time %s", buf);
    call("Sql_LogLevelInfo()");
    int32_t configuredLevel = Sql_LogLevelInfo();
    info("trace level %d (from SqlLogLevel; -1 lets every line through)", (int)configuredLevel);

    section("2. Create the table " TABLE " with three indexes");
    call("Sql_OpenTable(\"" TABLE "\", 1, struttura, indici, \"IDCLI\", 0, 3, 1)");
    rc = CHECK(Sql_OpenTable(TABLE, 1, STRUTTURA, INDICI, "IDCLI", 0, 3, 1), EXPECT(0, 5111),
               "5111: no table left by an earlier run");
    if (rc == 0) {
        call("Sql_DropTable(1)");
        CHECK(Sql_DropTable(1), EXPECT(0), "the table of an earlier run is gone");
    }
    printf("   struttura: %s\n   indici:    %s\n", STRUTTURA, INDICI);
    call("Sql_Create_Table(\"" TABLE "\", 1, struttura, indici, \"IDCLI\", 1, NULL, 110)");
    rc = CHECK(Sql_Create_Table(TABLE, 1, STRUTTURA, INDICI, "IDCLI", 1, NULL, 110), EXPECT(0),
               "created (InnoDB) with its insert and update triggers; stays open as number 1");
    if (rc != 0 && Sql_GetLastErrorDesc() && *Sql_GetLastErrorDesc())
        printf("   the server's own error: %s\n", Sql_GetLastErrorDesc());
    call("Sql_GetLength(1, 3)");
    CHECK(Sql_GetLength(1, 3), EXPECT(REC_LEN), "record length: key 6 + separator 1 + data 72");
    call("Sql_IsOpenTable(1, name, %d)", (int)sizeof name);
    CHECK(Sql_IsOpenTable(1, name, (int32_t)sizeof name), EXPECT(1), "open as '%s'", name);
    call("Sql_IsIndexPrimary(1)");
    CHECK(Sql_IsIndexPrimary(1), EXPECT(1), "1: a main table (whole records)");
    {
        int32_t time = 0, event = 0;
        call("Sql_ManageTriggers(2, &time, &event, 1, buf, %d)", (int)sizeof buf);
        buf[0] = '\0';
        CHECK(Sql_ManageTriggers(2, &time, &event, 1, buf, (int32_t)sizeof buf), EXPECT(0),
              "BEFORE %s trigger (time %d, event %d): %s", event == 0 ? "INSERT" : "UPDATE", (int)time, (int)event,
              show(buf, strlen(buf) < 110 ? strlen(buf) : 110));
    }

    section("3. Append 300 records (names and towns with accented letters, DOS code page 850)");
    for (int i = 1; i <= RECORDS; i++) {
        Record copy = written[i]; /* the library converts the caller's buffers in place */
        call("Sql_Append_Record(1, \"%s\", dati)", show(copy.key, KEY_LEN));
        CHECK(Sql_Append_Record(1, copy.key, copy.data), EXPECT(0), "%s", describe(written[i].key, written[i].data));
    }
    {
        Record copy = written[42];
        call("Sql_Append_Record(1, \"%s\", dati)", show(copy.key, KEY_LEN));
        CHECK(Sql_Append_Record(1, copy.key, copy.data), EXPECT(5008), "the same key twice is refused");
    }
    n = -1;
    call("Sql_QueryScalarResult(\"SELECT COUNT(*) FROM " TABLE "\", &n)");
    CHECK(Sql_QueryScalarResult("SELECT COUNT(*) FROM " TABLE, &n), EXPECT(0), "n = %d", (int)n);
    if (n != RECORDS) {
        surprises++;
        printf("!! the table holds %d rows, %d were appended\n", (int)n, RECORDS);
    }

    section("4. Search a key, read the record and single fields");
    char key[NAME_KEY_LEN + 1];
    memcpy(key, "C00150", KEY_LEN + 1);
    call("Sql_Search(1, \"C00150\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(0), "found; it is now the current record");
    readAndCompare(1, 150);
    call("Sql_readfield_str(1, \"RAGSOC\", buf, %d)", (int)sizeof buf);
    CHECK(Sql_readfield_str(1, "RAGSOC", buf, (int32_t)sizeof buf), EXPECT(0), "RAGSOC = '%s'", showText(buf));
    call("Sql_readfield(1, 2, name, %d, buf, %d)", (int)sizeof name, (int)sizeof buf);
    CHECK(Sql_readfield(1, 2, name, (int32_t)sizeof name, buf, (int32_t)sizeof buf), EXPECT(0), "%s = '%s'", name,
          showText(buf));
    call("Sql_readfield(1, 4, name, %d, buf, %d)", (int)sizeof name, (int)sizeof buf);
    CHECK(Sql_readfield(1, 4, name, (int32_t)sizeof name, buf, (int32_t)sizeof buf), EXPECT(0),
          "%s = '%s' (as the server gives it)", name, showText(buf));
    memcpy(key, "C99999", KEY_LEN + 1);
    call("Sql_Search(1, \"C99999\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(78), "no such key");

    section("5. Browse down and up around C00150, without read-ahead");
    memcpy(key, "C00150", KEY_LEN + 1);
    call("Sql_Search(1, \"C00150\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(0), NULL);
    for (int i = 151; i <= 153; i++) {
        call("Sql_Down(1)");
        if (CHECK(Sql_Down(1), EXPECT(0), NULL) == 0) readAndCompare(1, i);
    }
    for (int i = 152; i >= 150; i--) {
        call("Sql_Up(1)");
        if (CHECK(Sql_Up(1), EXPECT(0), NULL) == 0) readAndCompare(1, i);
    }

    section("6. The whole table in key order: down with read-ahead of 64 rows, then up without");
    int equal = 0;
    memcpy(key, "      ", KEY_LEN + 1);
    call("Sql_Search(1, \"      \", 64)");
    CHECK(Sql_Search(1, key, 64), EXPECT(78), "blank key: positioned before the first record");
    for (int want = 1; want <= RECORDS + 1; want++) {
        call("Sql_Down(1)");
        rc = CHECK(Sql_Down(1), want <= RECORDS ? EXPECT(0) : EXPECT(48), NULL);
        if (rc != 0) break;
        if (readAndCompare(1, want)) equal++;
    }
    printf("   down: %d of %d records read back byte for byte equal, in key order\n", equal, RECORDS);
    if (equal != RECORDS) surprises++;
    int equalUp = 0;
    memcpy(key, "ZZZZZZ", KEY_LEN + 1);
    call("Sql_Search(1, \"ZZZZZZ\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(78), "positioned after the last record");
    for (int want = RECORDS; want >= 0; want--) {
        call("Sql_Up(1)");
        rc = CHECK(Sql_Up(1), want >= 1 ? EXPECT(0) : EXPECT(64), NULL);
        if (rc != 0) break;
        if (readAndCompare(1, want)) equalUp++;
    }
    printf("   up: %d of %d records read back byte for byte equal, in reverse key order\n", equalUp, RECORDS);
    if (equalUp != RECORDS) surprises++;

    section("7. The index over two fields (RAGSOC, CODICE) as an index-only view");
    call("Sql_OpenTable(\"" TABLE "\", 2, struttura, indici, \"IDNOME\", 0, 3, 0)");
    CHECK(Sql_OpenTable(TABLE, 2, STRUTTURA, INDICI, "IDNOME", 0, 3, 0), EXPECT(0),
          "number 2 reads the same table in name order");
    call("Sql_GetLength(2, 1)");
    CHECK(Sql_GetLength(2, 1), EXPECT(NAME_KEY_LEN), "key: RAGSOC 30 + CODICE 6");
    memset(key, ' ', NAME_KEY_LEN);
    memcpy(key, "Libreria", 8);
    key[NAME_KEY_LEN] = '\0';
    call("Sql_Search(2, \"Libreria...\", 0)");
    CHECK(Sql_Search(2, key, 0), EXPECT(78), "positioned before the first name from 'Libreria'");
    for (int i = 0; i < 4; i++) {
        call("Sql_Down(2)");
        if (CHECK(Sql_Down(2), EXPECT(0), NULL) != 0) break;
        memset(buf, 0, sizeof buf);
        call("Sql_get_record(2, 0, buf, %d)", (int)sizeof buf);
        CHECK(Sql_get_record(2, 0, buf, (int32_t)sizeof buf), EXPECT(0), "IDNOME = '%s'", show(buf, NAME_KEY_LEN));
    }
    call("Sql_CloseTable(2)");
    CHECK(Sql_CloseTable(2), EXPECT(0), NULL);

    section("8. Trace everything for one stretch: update and delete");
    call("Sql_LogToggle(0)");
    rc = CHECK(Sql_LogToggle(0), EXPECT(0, 5562), "every level from here on (5562: no trace file open)");
    snprintf(buf, sizeof buf, "update and delete begin");
    call("Sql_LogAppend(999, \"example\", 1, \"%s\")", buf);
    CHECK(Sql_LogAppend(999, "example", 1, buf), EXPECT(0), "a line of the program's own in the trace");
    {
        Record changed = written[150];
        putText(changed.data + OFF_CITTA, 20, "Mondov" i_);
        putPacked(changed.data + OFF_SALDO, 8, 123456L);
        changed.data[OFF_CLASSE] = 3;
        Record copy = changed;
        call("Sql_UpdateRecord(1, \"C00150\", dati)");
        if (CHECK(Sql_UpdateRecord(1, copy.key, copy.data), EXPECT(0), "%s", describe(changed.key, changed.data)) == 0)
            written[150] = changed;
        memcpy(key, "C00150", KEY_LEN + 1);
        call("Sql_Search(1, \"C00150\", 0)");
        CHECK(Sql_Search(1, key, 0), EXPECT(0), NULL);
        readAndCompare(1, 150);
        copy = written[150];
        memcpy(copy.key, "C99999", KEY_LEN);
        call("Sql_UpdateRecord(1, \"C99999\", dati)");
        CHECK(Sql_UpdateRecord(1, copy.key, copy.data), EXPECT(78), "no such key");
    }
    memcpy(key, "C00151", KEY_LEN + 1);
    call("Sql_DeleteRecord(1, \"C00151\")");
    if (CHECK(Sql_DeleteRecord(1, key), EXPECT(0), "deleted") == 0) present[151] = 0;
    call("Sql_Down(1)");
    if (CHECK(Sql_Down(1), EXPECT(0), "continues after the deleted key") == 0) readAndCompare(1, 152);
    memcpy(key, "C00151", KEY_LEN + 1);
    call("Sql_Search(1, \"C00151\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(78), "gone");
    memcpy(key, "C00151", KEY_LEN + 1);
    call("Sql_DeleteRecord(1, \"C00151\")");
    CHECK(Sql_DeleteRecord(1, key), EXPECT(78), "nothing left to delete");
    call("Sql_LogToggle(-1)");
    CHECK(Sql_LogToggle(-1), EXPECT(0, 5562), "back to the configured level %d", (int)configuredLevel);

    section("9. Locks between clients (rows in LockRecord and LockTable)");
    n = -1;
    call("Sql_QueryScalarResult(\"SELECT COUNT(*) ... 'LockRecord'\", &n)");
    CHECK(Sql_QueryScalarResult("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_NAME IN ('LockRecord', 'LockTable')",
                                &n),
          EXPECT(0), "%d of the 2 lock tables exist", (int)n);
    if (n != 2) {
        /* Creating them drops every lock held: only where they are missing. */
        call("Sql_createLockTables(\"~~~\")");
        CHECK(Sql_createLockTables("~~~"), EXPECT(0), "lock tables created");
    }
    call("Sql_SetApplicationUser(\"example\")");
    CHECK(Sql_SetApplicationUser("example"), EXPECT(0), "locks carry this user name");
    memcpy(key, "C00150", KEY_LEN + 1);
    call("Sql_LockRecord(1, \"C00150\")");
    CHECK(Sql_LockRecord(1, key), EXPECT(0), "locked");
    memcpy(key, "C00150", KEY_LEN + 1);
    call("Sql_LockRecord(1, \"C00150\")");
    CHECK(Sql_LockRecord(1, key), EXPECT(5114), "this client holds it already");
    n = -1;
    call("Sql_QueryScalarResult(\"SELECT COUNT(*) FROM LockRecord ...\", &n)");
    CHECK(Sql_QueryScalarResult("SELECT COUNT(*) FROM LockRecord WHERE PiraTable = '" TABLE "'", &n), EXPECT(0),
          "%d lock row(s) on " TABLE, (int)n);
    call("Sql_UnLockRecord(1)");
    CHECK(Sql_UnLockRecord(1), EXPECT(0), "every lock of this client on number 1 released");
    call("Sql_LockTables(\"" TABLE "\")");
    CHECK(Sql_LockTables(TABLE), EXPECT(0), "table locked");
    call("Sql_LockTables(\"" TABLE "\")");
    CHECK(Sql_LockTables(TABLE), EXPECT(5008), "a table lock is held by somebody already");
    call("Sql_UnLockTables()");
    CHECK(Sql_UnLockTables(), EXPECT(0), "all table locks removed");

    section("10. Free SQL");
    char literal[64];
    call("Sql_prepareString(\"Forl%s\", -1, literal, %d)", show(i_, 1), (int)sizeof literal);
    CHECK(Sql_prepareString("Forl" i_, -1, literal, (int32_t)sizeof literal), EXPECT(0),
          "an SQL literal in the server's code page (\\xEC is i grave in Windows-1252): %s",
          show(literal, strlen(literal)));
    char sql[256];
    snprintf(sql, sizeof sql, "SELECT CODICE, RAGSOC, SALDO FROM " TABLE " WHERE CITTA = %s ORDER BY CODICE LIMIT 5",
             literal);
    call("Sql_MiniOpen(7, \"forli\")");
    CHECK(Sql_MiniOpen(7, "forli"), EXPECT(0), "number 7 names the free query");
    call("Sql_Query(7, \"SELECT CODICE, RAGSOC, SALDO ... LIMIT 5\")");
    CHECK(Sql_Query(7, sql), EXPECT(0), "%s", show(sql, strlen(sql)));
    int rows = 0, expectedRows = 0, rowsMatch = 1;
    int expectedCodes[5];
    for (int i = 1; i <= RECORDS && expectedRows < 5; i++)
        if (present[i] && memcmp(written[i].data + OFF_CITTA, "Forl" i_ " ", 6) == 0) expectedCodes[expectedRows++] = i;
    for (;;) {
        call("Sql_Fetch(7)");
        rc = CHECK(Sql_Fetch(7), rows < expectedRows ? EXPECT(0) : EXPECT(5006),
                   rows < expectedRows ? NULL : "no more rows");
        if (rc != 0) break;
        char value[64];
        call("Sql_readfield(7, 0, name, %d, value, %d)", (int)sizeof name, (int)sizeof value);
        CHECK(Sql_readfield(7, 0, name, (int32_t)sizeof name, value, (int32_t)sizeof value), EXPECT(0), "%s = '%s'",
              name, showText(value));
        if (rows < 5 && keyNumber(value) != expectedCodes[rows]) rowsMatch = 0;
        call("Sql_readfield_str(7, \"RAGSOC\", buf, %d)", (int)sizeof buf);
        CHECK(Sql_readfield_str(7, "RAGSOC", buf, (int32_t)sizeof buf), EXPECT(0), "RAGSOC = '%s'", showText(buf));
        call("Sql_readfield(7, 2, name, %d, value, %d)", (int)sizeof name, (int)sizeof value);
        CHECK(Sql_readfield(7, 2, name, (int32_t)sizeof name, value, (int32_t)sizeof value), EXPECT(0), "%s = '%s'",
              name, showText(value));
        if (++rows > 5) break;
    }
    if (rows != expectedRows || !rowsMatch) {
        surprises++;
        printf("!! the free query gave %d rows, %d expected\n", rows, expectedRows);
    }
    call("Sql_MiniClose(7)");
    CHECK(Sql_MiniClose(7), EXPECT(0), NULL);
    call("Sql_QueryNoResult(\"UPDATE " TABLE " SET CLASSE = 0 WHERE CODICE = 'C00001'\")");
    if (CHECK(Sql_QueryNoResult("UPDATE " TABLE " SET CLASSE = 0 WHERE CODICE = 'C00001'"), EXPECT(0), NULL) == 0)
        written[1].data[OFF_CLASSE] = 0;
    memcpy(key, "C00001", KEY_LEN + 1);
    call("Sql_Search(1, \"C00001\", 0)");
    CHECK(Sql_Search(1, key, 0), EXPECT(0), NULL);
    readAndCompare(1, 1);
    n = -1;
    call("Sql_QueryScalarResult(\"SELECT COUNT(*) FROM " TABLE "\", &n)");
    CHECK(Sql_QueryScalarResult("SELECT COUNT(*) FROM " TABLE, &n), EXPECT(0), "n = %d", (int)n);
    if (n != RECORDS - 1) {
        surprises++;
        printf("!! the table holds %d rows, %d expected\n", (int)n, RECORDS - 1);
    }
    call("Sql_LogSqlRead(0)");
    {
        const char* last = Sql_LogSqlRead(0);
        info("last statement: %s", last ? showText(last) : "(none)");
    }

    section("11. Close");
    char errorFile[1024] = "";
    call("Sql_GetLatestLogFile(buf, %d)", (int)sizeof errorFile);
    CHECK(Sql_GetLatestLogFile(errorFile, (int32_t)sizeof errorFile), EXPECT(0),
          "the newest error lines were written to %s", errorFile);
    call("Sql_CloseTable(1)");
    CHECK(Sql_CloseTable(1), EXPECT(0), NULL);
    call("Sql_Close()");
    Sql_Close();
    info("closed");

    /* The trace file lies beside the error file; with the process id in the name (flag 0x04,
     * no time stamp) its name is the error file's with the trace base name in its place. */
    printf("\n");
    const char* base = strrchr(errorFile, '/');
    const char* errTag = base ? strstr(base, "PiraSqlErr") : NULL;
    if (errTag) {
        char trace[1200];
        const char* ext = strrchr(errTag, '.');
        snprintf(trace, sizeof trace, "%.*sexample_PiraSqlLog%.*s.csv", (int)(errTag - errorFile), errorFile,
                 (int)((ext ? ext : errTag + strlen(errTag)) - (errTag + 10)), errTag + 10);
        FILE* f = fopen(trace, "rb");
        if (f) {
            fclose(f);
            printf("Trace file: %s\n", trace);
        } else {
            printf("Trace files: %.*sexample_PiraSqlLog*.csv\n", (int)(errTag - errorFile), errorFile);
        }
    } else {
        printf("No trace file: logging is off (set bit 0x01 of SqlLogFlags in the settings file).\n");
    }
    if (surprises == 0)
        printf("All %d calls returned what this program expected.\n", calls);
    else
        printf("%d of %d calls returned something this program did not expect (lines marked !!).\n", surprises, calls);
    return surprises == 0 ? 0 : 1;
}

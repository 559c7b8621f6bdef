// The SQL Server back-end of pirasql.dll over OLE DB, driven through the decorated exports as
// the Abal run-time binds them. The data source is fake_oledb_provider.dll, registered under
// the provider's class identifier for the duration of each test; it writes down every call it
// gets with its arguments, and the tests read that record, the results and the trace file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testsupport.h"
#include "tracecapture.h"

namespace {

using testsupport::TraceLine;
using Lines = std::vector<std::string>;

constexpr const char* kClassKey = "CLSID\\{85ECAFCC-BDD9-4B03-97A8-FA65CBE3859B}";
constexpr const char* kCallsFile = "oledb-calls.txt";
constexpr const char* kExitChild = "--open-and-exit";

// The exports, by the names the callers bind.
struct Exports {
    int32_t(__stdcall* init)(int32_t, const char*, const char*, const char*, const char*, const char*);
    void(__stdcall* close)();
    int32_t(__stdcall* getStato)();
    int32_t(__stdcall* dbInfo)(int16_t*, char*, int32_t, const char**, const char**);
    int32_t(__stdcall* testConnection)();
    int32_t(__stdcall* openTable)(const char*, int32_t, const char*, const char*, const char*, int32_t, int32_t,
                                  int32_t);
    int32_t(__stdcall* isOpenTable)(int32_t, char*, int32_t);
    int32_t(__stdcall* closeTable)(int32_t);
    int32_t(__stdcall* miniOpen)(int32_t, const char*);
    int32_t(__stdcall* miniClose)(int32_t);
    int32_t(__stdcall* lastErrorNumber)(int32_t);
    const char*(__stdcall* lastErrorDesc)();
};

template <typename F>
void bind(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(platform::librarySymbol(lib, name));
    ASSERT_NE(reinterpret_cast<void*>(f), nullptr) << name;
}

Exports& dll() {
    static Exports e{};
    static bool loaded = false;
    if (!loaded) {
        void* lib = platform::loadLibrary("pirasql.dll");
        EXPECT_NE(lib, nullptr) << platform::libraryError();
        if (!lib) std::abort();
        bind(lib, e.init, "_Sql_Init@24");
        bind(lib, e.close, "_Sql_Close@0");
        bind(lib, e.getStato, "_Sql_get_stato@0");
        bind(lib, e.dbInfo, "_Sql_DbInfo@20");
        bind(lib, e.testConnection, "_Sql_TestConnection@0");
        bind(lib, e.openTable, "_Sql_OpenTable@32");
        bind(lib, e.isOpenTable, "_Sql_IsOpenTable@12");
        bind(lib, e.closeTable, "_Sql_CloseTable@4");
        bind(lib, e.miniOpen, "_Sql_MiniOpen@8");
        bind(lib, e.miniClose, "_Sql_MiniClose@4");
        bind(lib, e.lastErrorNumber, "_Sql_GetLastErrorNumber@4");
        bind(lib, e.lastErrorDesc, "_Sql_GetLastErrorDesc@0");
        loaded = true;
    }
    return e;
}

std::string programDirectory() {
    std::string path;
    EXPECT_TRUE(platform::programFileName(path));
    return path.substr(0, path.rfind('\\'));
}

// The stand-in provider under the class identifier, as an installed provider registers.
void registerProvider() {
    std::string dllPath = programDirectory() + "\\fake_oledb_provider.dll";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dllPath.c_str()),
                   static_cast<DWORD>(dllPath.size() + 1));
    RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
    RegCloseKey(key);
}

void unregisterProvider() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey); }

std::string currentDirectory() {
    std::string dir;
    EXPECT_TRUE(platform::currentDirectory(dir));
    return dir;
}

// How the provider answers (see fake_oledb_provider.cpp).
void script(const std::string& s) { SetEnvironmentVariableA("PIRASQL_FAKE_OLEDB_SCRIPT", s.c_str()); }

Lines calls() { return testsupport::readLines(kCallsFile); }

// The bytes of a wide string as the provider writes them: the Windows page's text as UTF-16LE.
std::string wideHex(const std::string& ansi) {
    std::string out;
    char four[5];
    for (unsigned char c : ansi) {  // the tests' letters are those Windows-1252 shares with Latin-1
        std::snprintf(four, sizeof four, "%02x00", c);
        out += four;
    }
    return out;
}

// The record of one initialisation of the data source with these four values.
Lines initialisation(const std::string& dataSource, const std::string& catalog, const std::string& user,
                     const std::string& password, const char* setResult = "0x00000000") {
    return {"DataSource QueryInterface IDBProperties",
            std::string("IDBProperties::SetProperties sets=1 -> ") + setResult,
            "  set DBPROPSET_DBINIT count=4",
            "  prop 59 options=0 colid=DB_NULLID vt=8 " + wideHex(dataSource),
            "  prop 233 options=0 colid=DB_NULLID vt=8 " + wideHex(catalog),
            "  prop 12 options=0 colid=DB_NULLID vt=8 " + wideHex(user),
            "  prop 9 options=0 colid=DB_NULLID vt=8 " + wideHex(password)};
}

// The record of one table test.
Lines describe(const std::string& table, long rows) {
    return {"IDBCreateSession::CreateSession outer=null IDBCreateCommand",
            "IDBCreateCommand::CreateCommand outer=null ICommandText",
            "ICommandText::SetCommandText DBGUID_DEFAULT " + wideHex("DESCRIBE " + table),
            "ICommand::Execute outer=null riid=IID_NULL params=null rowset=null -> rows " + std::to_string(rows),
            "release Command",
            "release Session"};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<TraceLine> traceLines() {
    std::vector<TraceLine> out;
    for (const std::string& file : testsupport::filesIn("Log"))
        for (const TraceLine& l : testsupport::readTraceLines(file)) out.push_back(l);
    return out;
}

bool traced(const std::string& level, const std::string& argument, const std::string& location,
            const std::string& intValue, const std::string& strValue, const std::string& message) {
    for (const TraceLine& l : traceLines())
        if (l.level == level && l.argument == argument && l.location == location && l.intValue == intValue &&
            l.strValue == strValue && l.message == message)
            return true;
    return false;
}

std::string allTraceText() {
    std::string all;
    for (const std::string& file : testsupport::filesIn("Log")) all += testsupport::readFile(file);
    return all;
}

const char* const kPassword = "s\xE8gret";  // an accented letter of the Windows page
constexpr const char* kStructure = "CODICE $ 6 1,RAGSOC $ 40 0;";

class SqlServerOleDb : public ::testing::Test {
protected:
    void SetUp() override {
        dll();
        registerProvider();
        DeleteFileA(kCallsFile);
        SetEnvironmentVariableA("PIRASQL_FAKE_OLEDB_LOG", (currentDirectory() + "\\" + kCallsFile).c_str());
        script("");
        testsupport::removeTree("Log");
        testsupport::writeRegistry({"\"SqlLogLevel\"=dword:00000000", "\"SqlLogFlags\"=dword:00000009",
                                    "\"SqlLogSizeLimitLines\"=dword:000186a0"});
    }
    void TearDown() override {
        dll().close();
        unregisterProvider();
        testsupport::resetRegistry();
    }
    int32_t init(const char* server = "sqlhost:1433") {
        return dll().init(2, server, "ditta", "abal", kPassword, "oledb");
    }
    int32_t open(int32_t numLogico, const char* table) {
        return dll().openTable(table, numLogico, kStructure, "K1(CODICE)", "K1", 0, 3, 1);
    }
};

// Sql_Init creates the provider asking for IDBInitialize, sets the four properties (the server
// text exactly as passed), initialises, keeps the session factory and lets go at once.
TEST_F(SqlServerOleDb, InitSetsTheFourPropertiesAndLetsTheDataSourceGo) {
    ASSERT_EQ(init(), 0);
    const Lines expected = Lines{"IClassFactory::CreateInstance outer=null IDBInitialize"} +
                           initialisation("sqlhost:1433", "ditta", "abal", kPassword) +
                           Lines{"IDBInitialize::Initialize -> 0x00000000",
                                 "DataSource QueryInterface IDBCreateSession", "IDBInitialize::Uninitialize"};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(dll().getStato(), 0);
    int16_t dbType = -5;
    char text[4] = "xyz";
    const char *serverVersion = nullptr, *clientVersion = nullptr;
    EXPECT_EQ(dll().dbInfo(&dbType, text, sizeof text, &serverVersion, &clientVersion), 0);
    EXPECT_EQ(dbType, 1);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(dll().testConnection(), -1);

    EXPECT_TRUE(traced("0", "INIT.START", "SqlServerForAbal::init", "-1", "", "checkpoint 1"));
    EXPECT_TRUE(traced("901", "ZEMOK", "Sql_Init", "-1", "", "server='sqlhost:1433', schema='ditta', utente='abal'"));
    EXPECT_EQ(allTraceText().find("gret"), std::string::npos) << "the password reached the trace";

    // Sql_Close gives back the data source; nothing was left initialised.
    dll().close();
    EXPECT_EQ(calls().back(), "release DataSource");
}

// Each open takes a use of the data source: the first use initialises it with the host part
// of the server, the table test runs DESCRIBE on a session, a failed open gives its use back,
// and Sql_Close uninitialises what the open tables still hold.
TEST_F(SqlServerOleDb, OpensShareOneInitialisedDataSource) {
    ASSERT_EQ(init(), 0);
    size_t atInit = calls().size();

    script("rows=0");  // the table is not there
    EXPECT_EQ(open(5, "MISSING"), 5105);
    EXPECT_EQ(dll().isOpenTable(5, nullptr, 0), 0);
    script("");
    EXPECT_EQ(open(1, "ANAGRA"), 0);
    EXPECT_EQ(open(2, "CLIENTI"), 0);
    char name[16] = "";
    EXPECT_EQ(dll().isOpenTable(2, name, sizeof name), 1);
    EXPECT_STREQ(name, "CLIENTI");

    Lines got = calls();
    got.erase(got.begin(), got.begin() + static_cast<long>(atInit));
    const Lines initialise =
        initialisation("sqlhost", "ditta", "abal", kPassword) +
        Lines{"IDBInitialize::Initialize -> 0x00000000", "DataSource QueryInterface IDBCreateSession"};
    EXPECT_EQ(got, initialise + describe("MISSING", 0) + Lines{"IDBInitialize::Uninitialize"} + initialise +
                       describe("ANAGRA", 1) + describe("CLIENTI", 1));

    EXPECT_TRUE(traced("100", "OPEN.ESITO", "MySqlForAbal::opentable", "1", "ANAGRA", "OK"));
    EXPECT_TRUE(traced("200", "OPEN.ESITO", "MySqlForAbal::opentable", "5", "MISSING", "Could not open table"));
    EXPECT_TRUE(traced("900", "ZEMOK", "eSql_OpenTable", "2", "(null)", "returned=(0)''"));

    dll().close();
    got = calls();
    EXPECT_EQ(Lines(got.end() - 2, got.end()), (Lines{"IDBInitialize::Uninitialize", "release DataSource"}));
}

// Mini open and close only keep the book: no call reaches the provider.
TEST_F(SqlServerOleDb, MiniOpenAndCloseKeepTheBookOnly) {
    ASSERT_EQ(init(), 0);
    size_t atInit = calls().size();
    EXPECT_EQ(dll().miniOpen(3, "ANAGRA"), 0);
    EXPECT_EQ(dll().miniOpen(3, "ANAGRA"), 5110);
    EXPECT_EQ(dll().lastErrorNumber(3), 0);
    EXPECT_EQ(dll().lastErrorDesc(), nullptr);
    EXPECT_EQ(dll().miniClose(9), 5112);
    EXPECT_EQ(dll().miniClose(3), 0);
    EXPECT_EQ(dll().miniOpen(3, "ANAGRA"), 5110);  // the entry stays
    EXPECT_EQ(calls().size(), atInit);

    EXPECT_TRUE(traced("901", "ZEMOK", "bSql_MiniOpen", "3", "-", "numLogico=3, name=ANAGRA"));
    EXPECT_TRUE(traced("100", "OPEN.CHECK", "SqlServerForAbal::miniOpen", "3", "-", "Table already exists"));
    EXPECT_TRUE(traced("900", "ZEMOK", "eSql_MiniOpen", "-1", "", "Function returned=(5110)'Table already exists'"));
    EXPECT_TRUE(traced("100", "CLOSE.CHECK", "MySqlForAbalForAbal::miniClose", "9", "-", "Table not Open"));
    EXPECT_TRUE(traced("900", "ZEMOK", "eSql_MiniClose", "-1", "", "Function returned=(5112)'Table not Open'"));
}

// Without a registered provider the call succeeds and the library stays not initialised.
TEST_F(SqlServerOleDb, UnregisteredProvider) {
    unregisterProvider();
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(dll().getStato(), 1);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(traced("100", "INIT.ERRORE", "SqlServerForAbal::init", "-1", "",
                       "Impossibile creare il provider OLE DB: CoCreateInstance 0x80040154"));
    EXPECT_EQ(open(1, "ANAGRA"), 5104);
    int16_t dbType = -5;
    char text[4];
    const char *serverVersion = nullptr, *clientVersion = nullptr;
    EXPECT_EQ(dll().dbInfo(&dbType, text, sizeof text, &serverVersion, &clientVersion), -1);
}

// A data source that refuses its connection data (or takes only part of it) is no connection:
// 5107, not initialised, the provider let go, and the trace says which step failed.
TEST_F(SqlServerOleDb, RefusedInitialisation) {
    struct Case {
        const char* script;
        Lines tail;
        const char* failure;
    };
    const Case cases[] = {
        {"refuse-initialize=1",
         initialisation("sqlhost:1433", "ditta", "abal", kPassword) +
             Lines{"IDBInitialize::Initialize -> 0x80040E4D", "release DataSource"},
         "IDBInitialize::Initialize 0x80040E4D"},
        {"partial-properties",
         initialisation("sqlhost:1433", "ditta", "abal", kPassword, "0x00040EDA") + Lines{"release DataSource"},
         "IDBProperties::SetProperties 0x00040EDA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        DeleteFileA(kCallsFile);
        testsupport::removeTree("Log");
        script(c.script);
        EXPECT_EQ(init(), 5107);
        EXPECT_EQ(dll().getStato(), 1);
        EXPECT_EQ(calls(), Lines{"IClassFactory::CreateInstance outer=null IDBInitialize"} + c.tail);
        EXPECT_TRUE(traced("900", "INIT.ERRORE", "SqlServerForAbal::init", "-1", "",
                           std::string("Impossibile connettersi. OLE DB Error: ") + c.failure));
        EXPECT_EQ(open(1, "ANAGRA"), 5104);
        dll().close();
        EXPECT_EQ(calls().size(), c.tail.size() + 1);  // nothing more reached the provider
    }
}

// An open whose use cannot initialise the data source fails with 5107 and holds no use: the
// next open initialises again.
TEST_F(SqlServerOleDb, RefusedUseOfTheDataSource) {
    script("refuse-initialize=2");
    ASSERT_EQ(init(), 0);
    size_t atInit = calls().size();
    EXPECT_EQ(open(1, "ANAGRA"), 5107);
    EXPECT_EQ(dll().isOpenTable(1, nullptr, 0), 0);
    Lines got = calls();
    got.erase(got.begin(), got.begin() + static_cast<long>(atInit));
    EXPECT_EQ(got,
              initialisation("sqlhost", "ditta", "abal", kPassword) + Lines{"IDBInitialize::Initialize -> 0x80040E4D"});
    EXPECT_TRUE(traced("200", "CONNECT.ERRORE", "SqlServerForAbal::acquireConnection", "-1", "",
                       "Impossibile connettersi. OLE DB Error: IDBInitialize::Initialize 0x80040E4D"));
    EXPECT_TRUE(traced("200", "OPEN.ESITO", "MySqlForAbal::opentable", "1", "ANAGRA", "Could not connect to DBMS"));

    script("");
    EXPECT_EQ(open(1, "ANAGRA"), 0);
    got = calls();
    EXPECT_EQ(std::count(got.begin(), got.end(), "IDBInitialize::Initialize -> 0x00000000"), 2);
}

// A program that ends without Sql_Close: nothing of the provider is called while the process
// ends (its module may be gone by then, its threads are).
TEST_F(SqlServerOleDb, ProcessEndWithoutCloseLeavesTheProviderAlone) {
    std::string program;
    ASSERT_TRUE(platform::programFileName(program));
    std::string commandLine = "\"" + program + "\" " + kExitChild;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    Lines got = calls();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "release Session");  // the open's table test was the last call
    for (const std::string& line : got) EXPECT_EQ(line.find("(process ending)"), std::string::npos) << line;
}

// The child of the test above: an open table, then the end of the program.
int openAndExit() {
    Exports& e = dll();
    if (e.init(2, "sqlhost:1433", "ditta", "abal", kPassword, "oledb") != 0) return 2;
    if (e.openTable("ANAGRA", 1, kStructure, "K1(CODICE)", "K1", 0, 3, 1) != 0) return 3;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kExitChild) == 0) return openAndExit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

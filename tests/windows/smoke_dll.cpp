// Loads pirasql.dll the way the Abal run-time does: LoadLibraryA, then GetProcAddress with the
// decorated stdcall names, and calls them against the test server. The stack pointer must be
// the same before and after each call: a caller that binds a stdcall name expects the callee to
// remove the arguments, and a mismatch shows as a moved stack pointer.
//
// With "--expect-missing-dependency" it checks instead that loading fails cleanly (Windows'
// own error, no crash) when libmariadb.dll is not beside the library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

// The three kernel32 functions, declared as any caller binds them.
extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) uint32_t __stdcall GetLastError(void);
}

namespace {

using InitFn = int32_t(__stdcall*)(int32_t, const char*, const char*, const char*, const char*, const char*);
using QueryFn = int32_t(__stdcall*)(int32_t, const char*);
using FetchFn = int32_t(__stdcall*)(int32_t);
using ScalarFn = int32_t(__stdcall*)(const char*, int32_t*);
using CloseFn = void(__stdcall*)(void);

int failures = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

uintptr_t stackPointer() {
    uintptr_t sp;
    asm volatile("mov %%esp, %0" : "=r"(sp));
    return sp;
}

// Calls f and reports whether the stack pointer came back where it was.
template <typename F>
auto balanced(bool& same, F&& f) {
    uintptr_t before = stackPointer();
    auto r = f();
    same = stackPointer() == before;
    return r;
}

std::map<std::string, std::string> connectionData() {
    std::map<std::string, std::string> out;
    const char* dir = std::getenv("PIRASQL_TEST_SERVER_DIR");
    std::ifstream in(std::string(dir ? dir : ".") + "/connection.env");
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool expectMissing = argc > 1 && std::strcmp(argv[1], "--expect-missing-dependency") == 0;
    void* lib = LoadLibraryA("pirasql.dll");
    if (expectMissing) {
        uint32_t error = GetLastError();
        check(lib == nullptr, "pirasql.dll does not load without libmariadb.dll");
        check(error == 126, "the load fails with ERROR_MOD_NOT_FOUND (126)");
        return failures ? 1 : 0;
    }
    check(lib != nullptr, "LoadLibraryA(\"pirasql.dll\")");
    if (!lib) return 1;
    auto init = reinterpret_cast<InitFn>(GetProcAddress(lib, "_Sql_Init@24"));
    auto query = reinterpret_cast<QueryFn>(GetProcAddress(lib, "_Sql_Query@8"));
    auto fetch = reinterpret_cast<FetchFn>(GetProcAddress(lib, "_Sql_Fetch@4"));
    auto scalar = reinterpret_cast<ScalarFn>(GetProcAddress(lib, "_Sql_QueryScalarResult@8"));
    auto close = reinterpret_cast<CloseFn>(GetProcAddress(lib, "_Sql_Close@0"));
    check(init && query && fetch && scalar && close, "GetProcAddress finds the decorated names");
    check(GetProcAddress(lib, "Sql_Init") == nullptr, "no undecorated Sql_Init");
    if (!init || !query || !fetch || !scalar || !close) return 1;

    auto c = connectionData();
    std::string server = c["PIRASQL_TEST_HOST"] + ":" + c["PIRASQL_TEST_PORT"];
    bool same = false;
    int32_t r = balanced(same, [&] {
        return init(1, server.c_str(), c["PIRASQL_TEST_SCHEMA"].c_str(), c["PIRASQL_TEST_USER"].c_str(),
                    c["PIRASQL_TEST_PASSWORD"].c_str(), "smoke");
    });
    std::printf("      Sql_Init returned %d\n", r);
    check(r == 0, "_Sql_Init@24 connects");
    check(same, "_Sql_Init@24 leaves the stack as it found it");

    r = balanced(same, [&] { return query(7, "SELECT 1 UNION ALL SELECT 2"); });
    check(r == 0, "_Sql_Query@8 runs a statement");
    check(same, "_Sql_Query@8 leaves the stack as it found it");

    r = balanced(same, [&] { return fetch(7); });
    check(r == 0, "_Sql_Fetch@4 reads the row");
    check(same, "_Sql_Fetch@4 leaves the stack as it found it");

    int32_t value = 0;
    r = balanced(same, [&] { return scalar("SELECT 6*7", &value); });
    check(r == 0 && value == 42, "_Sql_QueryScalarResult@8 gives 42");
    check(same, "_Sql_QueryScalarResult@8 leaves the stack as it found it");

    r = fetch(7);
    check(r == 0, "_Sql_Fetch@4 reads the second row");
    r = balanced(same, [&] { return fetch(7); });
    std::printf("      Sql_Fetch after the last row returned %d\n", r);
    check(r != 0, "_Sql_Fetch@4 reports the end of the rows");

    balanced(same, [&] {
        close();
        return 0;
    });
    check(same, "_Sql_Close@0 leaves the stack as it found it");
    return failures ? 1 : 0;
}

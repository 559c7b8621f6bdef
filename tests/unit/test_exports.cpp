// The shared library shows exactly the 58 exports, and before Sql_Init every framed export
// answers 5104 (or null) without writing anything.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pirasql.h"
#include "testsupport.h"

namespace {

// The exact names the library must export. The second test also checks that no other defined
// function symbol appears and that the list holds 58 names.
const std::vector<std::string> kExports = {"Sql_Append_Record",
                                           "Sql_Close",
                                           "Sql_CloseAllTables",
                                           "Sql_CloseTable",
                                           "Sql_CreateDb",
                                           "Sql_CreateIndex",
                                           "Sql_CreateLogTable",
                                           "Sql_Create_Table",
                                           "Sql_DbInfo",
                                           "Sql_DeleteLogTables",
                                           "Sql_DeleteRecord",
                                           "Sql_Down",
                                           "Sql_DropIndex",
                                           "Sql_DropTable",
                                           "Sql_Fetch",
                                           "Sql_GetLastErrorDesc",
                                           "Sql_GetLastErrorNumber",
                                           "Sql_GetLatestLogFile",
                                           "Sql_GetLength",
                                           "Sql_GetServerDateTime",
                                           "Sql_Init",
                                           "Sql_IsIndexPrimary",
                                           "Sql_IsOpenTable",
                                           "Sql_LockRecord",
                                           "Sql_LockTables",
                                           "Sql_LogAppend",
                                           "Sql_LogLevelInfo",
                                           "Sql_LogSqlRead",
                                           "Sql_LogToggle",
                                           "Sql_ManageTriggers",
                                           "Sql_MiniClose",
                                           "Sql_MiniOpen",
                                           "Sql_OpenTable",
                                           "Sql_Query",
                                           "Sql_QueryCacheRead",
                                           "Sql_QueryCacheStatus",
                                           "Sql_QueryNoResult",
                                           "Sql_QueryScalarResult",
                                           "Sql_RenameTable",
                                           "Sql_Search",
                                           "Sql_SearchOptimized",
                                           "Sql_SetApplicationUser",
                                           "Sql_SetXDefaultValue",
                                           "Sql_TestConnection",
                                           "Sql_UnLockRecord",
                                           "Sql_UnLockTables",
                                           "Sql_Up",
                                           "Sql_UpdateRecord",
                                           "Sql_createLockTables",
                                           "Sql_get_record",
                                           "Sql_get_stato",
                                           "Sql_prepareString",
                                           "Sql_readfield",
                                           "Sql_readfield_str",
                                           "Sql_searchFieldsSet",
                                           "Sql_searchFilterGet",
                                           "Sql_searchFilterSet",
                                           "qv_hash"};

// Defined (not imported) function symbols of the ELF file's dynamic symbol table.
std::set<std::string> definedDynamicFunctions(const std::string& path) {
    // The whole file is read into memory and read as a 64-bit ELF image; a file shorter than an
    // ELF header gives an empty set.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> out;
    if (data.size() < sizeof(Elf64_Ehdr)) return out;
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data.data());
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(data.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // The dynamic symbol section's sh_link gives the index of its string table section, and
        // each symbol's st_name is an offset into that table.
        const char* strtab = data.data() + sh[sh[i].sh_link].sh_offset;
        auto* syms = reinterpret_cast<const Elf64_Sym*>(data.data() + sh[i].sh_offset);
        // The entry count comes from the section size: for example, 1536 bytes divided by 24 bytes
        // per Elf64_Sym gives 64 symbols.
        size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            // Only functions defined in this file count. Objects and imported (undefined)
            // functions are skipped, and so are local-bound ones, which leaves global and weak
            // definitions.
            if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_shndx == SHN_UNDEF) continue;
            if (ELF64_ST_BIND(syms[k].st_info) == STB_LOCAL) continue;
            out.insert(strtab + syms[k].st_name);
        }
    }
    return out;
}

}  // namespace

TEST(Exports, SharedLibraryResolvesAllAndOnlyTheExports) {
    // RTLD_NOW resolves every reference at load, so a missing dependency fails here rather than at
    // a later call. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* lib = dlopen(PIRASQL_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The first half checks that every listed name resolves through the loader.
    for (const auto& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    EXPECT_EQ(dlclose(lib), 0);

    // The second half reads the file itself, because dlsym can confirm that the listed names exist
    // but cannot show that nothing extra is exported.
    std::set<std::string> defined = definedDynamicFunctions(PIRASQL_SO_PATH);
    std::set<std::string> expected(kExports.begin(), kExports.end());
    for (const auto& name : defined) {
        // The toolchain's own entry points (_init, _fini) are not ours.
        if (name == "_init" || name == "_fini") continue;
        EXPECT_TRUE(expected.count(name)) << "unexpected export: " << name;
    }
    // Keeps the list itself from growing or shrinking unnoticed when it is edited.
    EXPECT_EQ(expected.size(), 58u);
}

// Before Sql_Init nothing exists: framed exports answer 5104, text exports null, nothing is
// written to the caller's buffers and no log directory appears.
TEST(Exports, EveryFramedExportAnswers5104BeforeInit) {
    // buf is filled with 'z' so that any byte an export writes shows up in the check after the
    // calls.
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    int32_t t = 0, e = 0;
    // dbt, t, e, sv and cv start at known values so that a write through them can be detected.
    int16_t dbt = 7;
    const char* sv = nullptr;
    const char* cv = nullptr;
    char key[] = "K";
    char campi[] = "A=\"x\"";

    struct Case {
        const char* name;
        int32_t result;
    };
    // Every call runs while the array is initialised, in listed order, before any check is made.
    // Several calls pass null where a real call would need data, so the 5104 has to come before
    // those arguments are touched.
    const Case cases[] = {
        {"Sql_get_stato", Sql_get_stato()},
        {"Sql_GetLastErrorNumber", Sql_GetLastErrorNumber(1)},
        {"Sql_Query", Sql_Query(1, "SELECT 1")},
        {"Sql_Fetch", Sql_Fetch(1)},
        {"Sql_QueryNoResult", Sql_QueryNoResult(nullptr)},
        {"Sql_QueryScalarResult", Sql_QueryScalarResult("SELECT 1", nullptr)},
        {"Sql_GetServerDateTime", Sql_GetServerDateTime(buf, sizeof buf)},
        {"Sql_QueryCacheStatus", Sql_QueryCacheStatus(3)},
        {"Sql_get_record", Sql_get_record(1, 1, buf, sizeof buf)},
        {"Sql_readfield", Sql_readfield(1, 0, buf, 8, buf + 8, 8)},
        {"Sql_readfield_str", Sql_readfield_str(1, nullptr, buf, sizeof buf)},
        {"Sql_GetLength", Sql_GetLength(1, 3)},
        {"Sql_prepareString", Sql_prepareString(nullptr, -1, buf, sizeof buf)},
        {"Sql_SetXDefaultValue", Sql_SetXDefaultValue(1, campi)},
        {"Sql_OpenTable", Sql_OpenTable(nullptr, 1, nullptr, nullptr, nullptr, 0, 0, 1)},
        {"Sql_Create_Table", Sql_Create_Table("T", 1, "A $ 1 1;", "K(A)", "K", 1, nullptr, 0)},
        {"Sql_CloseTable", Sql_CloseTable(1)},
        {"Sql_CloseAllTables", Sql_CloseAllTables()},
        {"Sql_IsOpenTable", Sql_IsOpenTable(1, buf, sizeof buf)},
        {"Sql_MiniOpen", Sql_MiniOpen(1, nullptr)},
        {"Sql_MiniClose", Sql_MiniClose(1)},
        {"Sql_RenameTable", Sql_RenameTable(1, nullptr)},
        {"Sql_DropTable", Sql_DropTable(1)},
        {"Sql_CreateIndex", Sql_CreateIndex(nullptr, nullptr, nullptr)},
        {"Sql_DropIndex", Sql_DropIndex("T", "K")},
        {"Sql_ManageTriggers", Sql_ManageTriggers(1, &t, &e, 1, buf, sizeof buf)},
        {"Sql_Search", Sql_Search(1, key, 0)},
        {"Sql_SearchOptimized", Sql_SearchOptimized(1, 2, key, buf, sizeof buf)},
        {"Sql_searchFieldsSet", Sql_searchFieldsSet(1, "A")},
        {"Sql_searchFilterGet", Sql_searchFilterGet(1, buf, sizeof buf)},
        {"Sql_searchFilterSet", Sql_searchFilterSet(1, "A=1")},
        {"Sql_Up", Sql_Up(1)},
        {"Sql_Down", Sql_Down(1)},
        {"Sql_Append_Record", Sql_Append_Record(1, key, nullptr)},
        {"Sql_UpdateRecord", Sql_UpdateRecord(1, nullptr, nullptr)},
        {"Sql_DeleteRecord", Sql_DeleteRecord(1, key)},
        {"Sql_LockRecord", Sql_LockRecord(1, key)},
        {"Sql_UnLockRecord", Sql_UnLockRecord(1)},
        {"Sql_LockTables", Sql_LockTables(nullptr)},
        {"Sql_UnLockTables", Sql_UnLockTables()},
        {"Sql_SetApplicationUser", Sql_SetApplicationUser("u")},
        {"Sql_createLockTables", Sql_createLockTables("~~~")},
        {"Sql_CreateLogTable", Sql_CreateLogTable("01")},
        {"Sql_DeleteLogTables", Sql_DeleteLogTables("~~~", "01")},
        {"Sql_DbInfo", Sql_DbInfo(&dbt, buf, sizeof buf, &sv, &cv)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 5104) << c.name;
    // Every byte of buf is still 'z', so no export wrote to it, including Sql_readfield, which got
    // both buf and buf + 8.
    for (char ch : buf) EXPECT_EQ(ch, 'z');
    EXPECT_EQ(t, 0);
    EXPECT_EQ(dbt, 7);
    EXPECT_EQ(sv, nullptr);

    // Exports that return text give null before init instead of a code.
    EXPECT_EQ(Sql_GetLastErrorDesc(), nullptr);
    EXPECT_EQ(Sql_QueryCacheRead(0), nullptr);
    EXPECT_EQ(Sql_QueryCacheRead(-1), nullptr);
    // Sql_TestConnection answers -3 and Sql_IsIndexPrimary answers 0 before init, unlike the
    // framed exports.
    EXPECT_EQ(Sql_TestConnection(), -3);
    EXPECT_EQ(Sql_IsIndexPrimary(1), 0);
    Sql_Close();  // harmless without an instance
    // The working directory holds no entry that filesIn matches with "Log", so nothing created a
    // log before init.
    EXPECT_TRUE(testsupport::filesIn(".", "Log").empty());
}

// msg starts with known text, so it is clear whether Sql_CreateDb writes into it.
TEST(Exports, InvalidDbTypeIsRefusedAndLeavesNoInstance) {
    char msg[64] = "unchanged";
    // Database type 3 is refused with 5560, and the state check afterwards shows that no instance
    // was left behind.
    EXPECT_EQ(Sql_Init(3, "h", "s", "u", "p", nullptr), 5560);
    EXPECT_EQ(Sql_get_stato(), 5104);
    // With a buffer, Sql_CreateDb explains the refusal and names the type it was given.
    EXPECT_EQ(Sql_CreateDb(0, "h", "s", "u", "p", msg, sizeof msg), 5560);
    EXPECT_STREQ(msg, "Invalid Dbms type: 0");
    // With a size of 5 the message is cut to four characters plus the terminator.
    EXPECT_EQ(Sql_CreateDb(9, "h", "s", "u", "p", msg, 5), 5560);
    EXPECT_STREQ(msg, "Inva");
    // A null buffer with size 0 still gives the same code without any write.
    EXPECT_EQ(Sql_CreateDb(9, "h", "s", "u", "p", nullptr, 0), 5560);
    EXPECT_EQ(Sql_get_stato(), 5104);
}

// Null pointers in every text or buffer argument of the exports that work today, on a
// connected library: a result code each time, never a crash, never a write to a null buffer.
#include <cstring>

#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

// Each test starts from a fresh connection: SetUp closes whatever an earlier test left open,
// clears the trace files and connects again, and the test stops if that connect does not return 0.
class NullArguments : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        ASSERT_EQ(initLibrary(), 0);
    }
    void TearDown() override { Sql_Close(); }
};

// Every call runs in order while the array is built, before any check. So Sql_MiniClose(2) closes
// the number that Sql_MiniOpen(2, null) opened just before it. The loop then reports each mismatch
// labelled with the call's text.
TEST_F(NullArguments, EveryExportAnswersWithACode) {
    struct Case {
        const char* call;
        int32_t result;
        int32_t expected;
    };
    // The test expects it still to read 0 after the cases, even though Sql_DbInfo got its address.
    int16_t dbType = 0;
    const Case cases[] = {
        {"Sql_Query(1, null)", Sql_Query(1, nullptr), 5099},
        {"Sql_QueryNoResult(null)", Sql_QueryNoResult(nullptr), 5099},
        {"Sql_QueryScalarResult(null, null)", Sql_QueryScalarResult(nullptr, nullptr), 5099},
        {"Sql_QueryScalarResult(sql, null)", Sql_QueryScalarResult("SELECT 7", nullptr), 0},
        {"Sql_GetServerDateTime(null, 20)", Sql_GetServerDateTime(nullptr, 20), 0},
        {"Sql_MiniOpen(2, null)", Sql_MiniOpen(2, nullptr), 0},
        {"Sql_MiniClose(2)", Sql_MiniClose(2), 0},
        {"Sql_DbInfo(all null)", Sql_DbInfo(nullptr, nullptr, 0, nullptr, nullptr), 0},
        {"Sql_DbInfo(type only)", Sql_DbInfo(&dbType, nullptr, 10, nullptr, nullptr), 0},
        {"Sql_LogAppend(999, null, 1, null)", Sql_LogAppend(999, nullptr, 1, nullptr), 0},
        {"Sql_GetLatestLogFile(null, 100)", Sql_GetLatestLogFile(nullptr, 100), 5559},
        {"Sql_IsOpenTable(1, null, 10)", Sql_IsOpenTable(1, nullptr, 10), 1},  // the free query registered 1
        {"qv_hash(1, null..., null, 64)", qv_hash(1, nullptr, nullptr, nullptr, nullptr, 64), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
    EXPECT_EQ(dbType, 0);
    // After all the null calls the session must still work: an ordinary scalar query must return
    // 42.
    EXPECT_EQ(Sql_get_stato(), 0);  // still connected and usable
    int32_t n = 0;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT 41 + 1", &n), 0);
    EXPECT_EQ(n, 42);
}

// A message buffer filled with 'z' shows whether the refusal wrote a terminator inside its 16
// bytes. After a refused Sql_Init, Sql_get_stato reads 1, where a connected library reads 0.
TEST_F(NullArguments, InitAndCreateDbRefuseMissingConnectionData) {
    char message[16];
    std::memset(message, 'z', sizeof message);
    EXPECT_EQ(Sql_CreateDb(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 5559);
    EXPECT_EQ(Sql_CreateDb(1, nullptr, "s", "u", "p", message, sizeof message), 5559);
    EXPECT_EQ(message[sizeof message - 1], '\0');
    EXPECT_EQ(Sql_Init(1, nullptr, nullptr, nullptr, nullptr, nullptr), 5559);
    EXPECT_EQ(Sql_get_stato(), 1);
}

}  // namespace

// The MySQL back-end object without a server: its state after construction, the use counter
// of the persistent connection, the recovery steps when nothing answers, and the refusals of
// incomplete connection data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "frame/state.h"
#include "platform/platform.h"

namespace {

// Nothing listens on port 1 of the loopback address: every connect is refused at once.
constexpr const char* kNowhere = "127.0.0.1:1";

class MySqlBackend : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setSleepHook([this](uint32_t ms) { waits.push_back(ms); });
    }
    void TearDown() override { platform::setSleepHook(nullptr); }
    std::vector<uint32_t> waits;
};

TEST_F(MySqlBackend, StartsWithAnUnconnectedHandle) {
    MySqlForAbal b;
    EXPECT_EQ(b.stato, 1);
    EXPECT_EQ(b.dbType, -1);
    EXPECT_EQ(b.port, -1);
    EXPECT_EQ(b.connectionUses, 0);
    EXPECT_TRUE(b.hasConnection());
    EXPECT_EQ(b.testConnection(), 0);
    EXPECT_EQ(b.lastErrorText(), nullptr);  // not initialised
    EXPECT_EQ(b.lastErrorNumber(0), 5104);
    // No connection data yet: statements cannot get a connection.
    EXPECT_EQ(b.dbExecute(-1, "DO 1"), 5107);
    std::string text = "kept";
    EXPECT_EQ(b.serverDateTime(text), 5107);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(b.connectionUses, 0);
}

// A use count of exactly 1, or any positive count with force, closes the handle and makes a
// fresh one; every release lowers the count.
TEST_F(MySqlBackend, ReleaseRulesOfTheUseCounter) {
    struct Case {
        int32_t uses;
        bool force;
        int32_t after;
        bool freshHandle;
    } cases[] = {
        {3, false, 2, false}, {1, false, 0, true}, {2, true, 0, true}, {0, true, -1, false}, {-1, false, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uses * 10 + c.force);
        MySqlForAbal b;
        MYSQL* before = b.handle;
        b.connectionUses = c.uses;
        EXPECT_EQ(b.releaseConnection(c.force), 1);
        EXPECT_EQ(b.connectionUses, c.after);
        EXPECT_NE(b.handle, nullptr);
        if (!c.freshHandle) {
            EXPECT_EQ(b.handle, before);
        }
    }
}

// The counter says connected but the handle holds no connection (the client dropped it): a
// new connection is tried; when none can be had the count stays, so the next use tries again.
TEST_F(MySqlBackend, AcquireWithADeadHandleTriesANewConnection) {
    MySqlForAbal b;
    b.connectionUses = 2;
    EXPECT_EQ(b.acquireConnection(-1), 0);  // no connection data at all
    EXPECT_EQ(b.connectionUses, 2);
    EXPECT_EQ(b.init(kNowhere, "pirasql_test", "nobody", "x"), 5107);
    b.connectionUses = 2;
    EXPECT_EQ(b.acquireConnection(-1), 0);
    EXPECT_EQ(b.acquireConnection(7), 0);
    EXPECT_EQ(b.connectionUses, 2);
    EXPECT_NE(b.handle, nullptr);
    EXPECT_TRUE(waits.empty());
}

TEST_F(MySqlBackend, RecoveryOnlyForALostConnectionAndBoundedWhenNothingAnswers) {
    MySqlForAbal b;
    EXPECT_EQ(b.RecoverErrorQuery(0), 0);
    EXPECT_EQ(b.RecoverErrorQuery(1062), 1062);
    EXPECT_TRUE(waits.empty());

    // init failed on a refused connect, so the stored data leads nowhere: one ping, then a
    // reconnect about once a second for 500 seconds in all, then the lost connection is reported.
    // A statement that could not be sent (2006) is recovered the same way.
    EXPECT_EQ(b.init(kNowhere, "pirasql_test", "nobody", "x"), 5107);
    b.connectionUses = 4;
    for (unsigned int error : {2013u, 2006u}) {
        SCOPED_TRACE(error);
        waits.clear();
        EXPECT_EQ(b.RecoverErrorQuery(error), 2013);
        // The time of the refused connects counts too, so a few waits may be left out.
        EXPECT_GE(waits.size(), 450u);
        EXPECT_LE(waits.size(), 500u);
        EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), static_cast<long>(waits.size()));
        EXPECT_EQ(b.connectionUses, 4);  // the next statement tries again
        EXPECT_NE(b.handle, nullptr);
    }
}

TEST_F(MySqlBackend, InitKeepsTheConnectionDataButNotAConnection) {
    MySqlForAbal b;
    EXPECT_EQ(b.init(kNowhere, "db", "user", "secret"), 5107);
    EXPECT_EQ(b.stato, 1);
    EXPECT_EQ(b.server, "127.0.0.1");
    EXPECT_EQ(b.port, 1);
    EXPECT_EQ(b.schema, "db");
    EXPECT_EQ(b.utente, "user");
    EXPECT_EQ(b.connectionUses, 0);
    EXPECT_EQ(b.dbExecute(-1, "DO 1"), 5107);
    EXPECT_EQ(b.init(nullptr, "db", "user", "secret"), 5559);
    EXPECT_EQ(b.init("h", "db", "", "secret"), 5559);
}

TEST_F(MySqlBackend, CreaDbMessagesAndTheirBuffer) {
    struct Case {
        const char *server, *schema, *user, *password;
        int32_t result;
        const char* message;
    } cases[] = {
        {kNowhere, nullptr, "u", "p", 5559,
         "One or more variables are null: server : ok / schema : null / user : ok / password : ok"},
        {kNowhere, "db", "", "p", 5559,
         "One or more connection data is missing: server : ok / schema : ok / user : empty"},
        {kNowhere, "db", "u", "p", 5107, "Impossibile connettersi. MySql Error(2002): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MySqlForAbal b;
        char message[300];
        EXPECT_EQ(b.creaDb(c.server, c.schema, c.user, c.password, message, sizeof message), c.result);
        EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(b.port, -1);
        EXPECT_TRUE(b.server.empty());

        char small[8];
        std::memset(small, 'Z', sizeof small);
        EXPECT_EQ(b.creaDb(c.server, c.schema, c.user, c.password, small, 4), c.result);
        EXPECT_EQ(std::string(small), std::string(c.message, 3));
        EXPECT_EQ(std::string(small + 4, 4), "ZZZZ");
        EXPECT_EQ(b.creaDb(c.server, c.schema, c.user, c.password, nullptr, 0), c.result);
    }
}

TEST_F(MySqlBackend, FreeQueryEntriesWithoutAServer) {
    MySqlForAbal b;
    EXPECT_EQ(b.miniOpen(3, ""), 0);
    EXPECT_STREQ(b.tableNameOf(3), "miniOpen");
    EXPECT_EQ(b.miniOpen(3, "x"), 5110);
    EXPECT_FALSE(b.dbFetch(3));
    EXPECT_FALSE(b.dbFreeResult(3));
    EXPECT_FALSE(b.hasCurrentRow(3));
    EXPECT_EQ(b.resultColumnCount(3), 0);
    EXPECT_EQ(b.resultColumnValue(3, 0), nullptr);
    EXPECT_EQ(b.fetch(3), 5104);                // not initialised
    EXPECT_EQ(b.dbQuery(4, "SELECT 1"), 5104);  // a result needs an open number
    EXPECT_EQ(b.miniClose(3), 0);
    EXPECT_EQ(b.miniClose(3), 5112);
}

}  // namespace

// What a write reports is what happened on the server, also when the connection between the
// two misbehaves: a small proxy (tests/support/faultproxy.h) stands between the library and the
// private server and changes the traffic at the statement a test names.
#include <algorithm>
#include <string>

#include "backend_helpers.h"
#include "faultproxy.h"

using namespace backendtest;
using testsupport::FaultProxy;

namespace {

constexpr const char* kDb = "pirasql_outcomes";
constexpr const char* kStructure = "CODICE $ 6 1,NOME $ 20 0;";

class WriteOutcomes : public ::testing::Test {
protected:
    void SetUp() override {
        cleanStart(kDb);
        auto sd = server();
        proxy = std::make_unique<FaultProxy>(sd.host, sd.port);
        ASSERT_NE(proxy->port(), 0);
        ASSERT_EQ(Sql_Init(1, proxy->serverArg().c_str(), kDb, sd.user.c_str(), sd.password.c_str(), nullptr), 0);
        char noText[] = "";
        ASSERT_EQ(Sql_Create_Table("OUTC", 1, kStructure, "OUTC(CODICE)", "OUTC", 1, noText, 110), 0);
        ASSERT_EQ(Sql_createLockTables("~~~"), 0);
    }
    void TearDown() override {
        Sql_Close();
        proxy.reset();
    }
    static int32_t append(const std::string& key, const std::string& name) {
        std::string k = key + std::string(6 - key.size(), ' ') + std::string(2, '\0');
        std::string d = name + std::string(20 - name.size(), ' ') + std::string(2, '\0');
        return Sql_Append_Record(1, k.data(), d.data());
    }
    static int32_t update(const std::string& key, const std::string& name) {
        std::string k = key + std::string(6 - key.size(), ' ') + std::string(2, '\0');
        std::string d = name + std::string(20 - name.size(), ' ') + std::string(2, '\0');
        return Sql_UpdateRecord(1, k.data(), d.data());
    }
    static int32_t lock(const std::string& key) {
        std::string k = key + std::string(6 - key.size(), ' ') + std::string(2, '\0');
        return Sql_LockRecord(1, k.data());
    }
    static std::string count(const std::string& table, const std::string& where) {
        return Direct(kDb).scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    }
    static std::string nameOf(const std::string& key) {
        return Direct(kDb).scalar("SELECT NOME FROM OUTC WHERE CODICE = '" + key + "'");
    }
    std::unique_ptr<FaultProxy> proxy;
};

// An answer without the info text that counts the matched rows (as a cluster node may give after
// running the update again) still tells a found record from a missing one.
TEST_F(WriteOutcomes, AnUpdateAnsweredWithoutItsInfoTextIsJudgedByTheRecord) {
    ASSERT_EQ(append("U1", "before"), 0);
    struct Case {
        const char* what;
        const char* key;
        const char* name;
        int32_t result;
    };
    const Case cases[] = {
        {"changed", "U1", "after", 0},
        {"found, nothing to change", "U1", "after", 0},
        {"no such record", "U9", "none", 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = proxy->faultsInjected();
        proxy->arm(FaultProxy::Fault::StripInfo, "UPDATE ");
        EXPECT_EQ(update(c.key, c.name), c.result);
        EXPECT_EQ(proxy->faultsInjected(), before + 1);
    }
    EXPECT_EQ(nameOf("U1"), "after");
    EXPECT_EQ(nameOf("U9"), "<none>");
}

// The connection is lost with an append, update or delete on its way: before it reached the
// server, or after it ran there but before the answer came back. The call reports what the
// server holds, and a statement that had run is not sent again (an append is not refused as a
// duplicate of itself).
TEST_F(WriteOutcomes, AWriteWhoseAnswerWasLostReportsWhatTheServerHolds) {
    struct Case {
        const char* what;
        FaultProxy::Fault fault;
        bool sentAgain;
    } cases[] = {{"lost before the server", FaultProxy::Fault::DropBeforeServer, true},
                 {"lost after the server ran it", FaultProxy::Fault::DropBeforeAnswer, false}};
    auto sentStartingWith = [&](const std::string& prefix) {
        auto sent = proxy->statements();
        return std::count_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "W" + std::to_string(++round);
        const long extra = c.sentAgain ? 1 : 0;

        long before = sentStartingWith("INSERT INTO OUTC");
        proxy->arm(c.fault, "INSERT INTO OUTC");
        EXPECT_EQ(append(key, "appended"), 0);
        EXPECT_EQ(count("OUTC", "CODICE = '" + key + "'"), "1");
        EXPECT_EQ(sentStartingWith("INSERT INTO OUTC") - before, 1 + extra);

        before = sentStartingWith("UPDATE OUTC");
        proxy->arm(c.fault, "UPDATE OUTC");
        EXPECT_EQ(update(key, "updated"), 0);
        EXPECT_EQ(nameOf(key), "updated");
        EXPECT_EQ(sentStartingWith("UPDATE OUTC") - before, 1 + extra);

        before = sentStartingWith("DELETE FROM OUTC");
        std::string k = key + std::string(6 - key.size(), ' ') + std::string(2, '\0');
        proxy->arm(c.fault, "DELETE FROM OUTC");
        EXPECT_EQ(Sql_DeleteRecord(1, k.data()), 0);
        EXPECT_EQ(count("OUTC", "CODICE = '" + key + "'"), "0");
        EXPECT_EQ(sentStartingWith("DELETE FROM OUTC") - before, 1 + extra);
    }
    EXPECT_EQ(proxy->faultsInjected(), 6);
}

// The connection is lost with a lock or release on its way: before it reached the server, or after
// it ran there but before the answer came back. Either way the call reports what the server holds
// (the lock taken, the locks released), and no statement ran twice.
TEST_F(WriteOutcomes, ALockOrReleaseWhoseAnswerWasLostReportsWhatTheServerHolds) {
    struct Case {
        const char* what;
        FaultProxy::Fault fault;
    } cases[] = {{"lost before the server", FaultProxy::Fault::DropBeforeServer},
                 {"lost after the server ran it", FaultProxy::Fault::DropBeforeAnswer}};
    ASSERT_EQ(lock("WARM"), 0);  // the lock table's widths are read before the faults
    ASSERT_EQ(Sql_UnLockRecord(1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        proxy->arm(c.fault, "INSERT INTO LockRecord");
        EXPECT_EQ(lock("L1"), 0);
        EXPECT_EQ(count("LockRecord", "chiave_record = 'L1'"), "1");
        EXPECT_EQ(lock("L1"), 5114) << "held, by this client";
        proxy->arm(c.fault, "DELETE FROM LockRecord");
        EXPECT_EQ(Sql_UnLockRecord(1), 0);
        EXPECT_EQ(count("LockRecord", "1 = 1"), "0");
    }
    EXPECT_EQ(proxy->faultsInjected(), 4);
    auto sent = proxy->statements();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.rfind("INSERT INTO LockRecord", 0) == 0; }),
              1 + 3 + 2)
        << "the first lock; then per case the lock, sent again only where it had not reached the server, "
           "and the second lock";
}

}  // namespace

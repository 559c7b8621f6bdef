// The private server the integration tests run against is up and reachable with the data the
// fixture wrote, as the test account and as root.
#include <gtest/gtest.h>
#include <mysql.h>

#include "testsupport.h"

TEST(ServerFixture, AnswersSelectVersionAsUserAndRoot) {
    testsupport::ServerData sd;
    ASSERT_TRUE(testsupport::serverData(sd)) << "no private server: start it with scripts/server-start.sh";
    for (bool asRoot : {false, true}) {
        MYSQL* m = testsupport::connectDirect(sd.schema, asRoot);
        ASSERT_NE(m, nullptr) << (asRoot ? "root" : sd.user);
        std::string version = testsupport::scalar(m, "SELECT VERSION()");
        EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
        EXPECT_EQ(testsupport::scalar(m, "SELECT DATABASE()"), sd.schema);
        mysql_close(m);
    }
}

// What the cluster tests share: the nodes of the private three-node cluster that the fixture
// started, and direct connections to each of them.
#pragma once

#include <mysql.h>

#include <cstdlib>
#include <string>

#include "../integration/backend_helpers.h"

namespace clustertest {

using backendtest::server;

// The schema of the cluster tests, unless a test names another.
constexpr const char* kClusterDb = "pirasql_cluster";

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "127.0.0.1:PORT" of node 1, 2 or 3.
inline std::string node(int n) {
    server();  // loads the cluster's connection file into the environment
    return env(("PIRASQL_CLUSTER_NODE" + std::to_string(n)).c_str());
}

inline std::string clusterDir() { return env("PIRASQL_TEST_CLUSTER_DIR"); }

// A direct connection to one node, as root or as the test user.
struct NodeConnection {
    MYSQL* m = nullptr;
    NodeConnection(int n, bool asRoot, const std::string& schema = kClusterDb) {
        auto sd = server();
        const std::string hp = node(n);
        m = mysql_init(nullptr);
        mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
        if (!mysql_real_connect(m, "127.0.0.1", asRoot ? "root" : sd.user.c_str(),
                                asRoot ? sd.rootPassword.c_str() : sd.password.c_str(),
                                schema.empty() ? nullptr : schema.c_str(),
                                static_cast<unsigned>(std::atoi(hp.substr(hp.find(':') + 1).c_str())), nullptr, 0)) {
            ADD_FAILURE() << "node " << n << ": " << mysql_error(m);
            mysql_close(m);
            m = nullptr;
            return;
        }
        // What the checks read must include whatever any node committed before.
        testsupport::exec(m, "SET SESSION wsrep_sync_wait = 3");
    }
    ~NodeConnection() {
        if (m) mysql_close(m);
    }
    std::string exec(const std::string& sql) { return m ? testsupport::exec(m, sql) : "<no connection>"; }
    std::string scalar(const std::string& sql) { return m ? testsupport::scalar(m, sql) : "<no connection>"; }
};

}  // namespace clustertest

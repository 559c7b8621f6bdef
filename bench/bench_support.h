// What the benchmarks against the private server share: the server from the environment that
// scripts/bench.sh sets (PIRASQL_TEST_HOST, _PORT, _USER, _PASSWORD, _SCHEMA), a raw client
// connection to it, and the wall and CPU clocks of the paired runs.
#pragma once

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

namespace benchsupport {

struct Server {
    std::string host, user, password, schema;
    unsigned port = 0;
    bool known = false;
    std::string serverArg() const { return host + ":" + std::to_string(port); }
};

inline const Server& server() {
    static const Server s = [] {
        Server out;
        auto env = [](const char* name) {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        out.host = env("PIRASQL_TEST_HOST");
        out.user = env("PIRASQL_TEST_USER");
        out.password = env("PIRASQL_TEST_PASSWORD");
        out.schema = env("PIRASQL_TEST_SCHEMA");
        const std::string port = env("PIRASQL_TEST_PORT");
        out.port = port.empty() ? 0 : static_cast<unsigned>(std::stoul(port));
        out.known = !out.host.empty() && out.port != 0 && !out.schema.empty();
        return out;
    }();
    return s;
}

// The NAME=value lines of a server script's connection file, file in the directory that the
// variable dirVariable names; empty when there is none.
inline std::map<std::string, std::string> readEnvFile(const char* dirVariable, const char* file) {
    std::map<std::string, std::string> out;
    const char* dir = std::getenv(dirVariable);
    if (!dir) return out;
    std::ifstream in(std::string(dir) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The raw client, as a caller of MariaDB Connector/C would connect: null when it cannot.
inline MYSQL* connectRaw() {
    const Server& s = server();
    MYSQL* m = mysql_init(nullptr);
    if (!m) return nullptr;
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "latin1");
    if (!mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.schema.c_str(), s.port, nullptr,
                            0)) {
        mysql_close(m);
        return nullptr;
    }
    return m;
}

// Wall and CPU time of the passes timed with it, added up over the run.
struct Clocks {
    double wallNs = 0, cpuNs = 0;
    template <typename Pass>
    auto time(Pass&& pass) {
        const auto w0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        const auto result = pass();
        const std::clock_t c1 = std::clock();
        const auto w1 = std::chrono::steady_clock::now();
        wallNs += std::chrono::duration<double, std::nano>(w1 - w0).count();
        cpuNs += static_cast<double>(c1 - c0) * 1e9 / CLOCKS_PER_SEC;
        return result;
    }
};

// "(id,'C…','Customer name number …',amount,…)": row i of the frame benchmarks' tables, whose
// columns after the id cycle through CHAR(10), VARCHAR(40) and DECIMAL(12,2).
inline std::string rowValues(int columns, int i) {
    std::string row = "(" + std::to_string(i);
    char v[64];
    for (int c = 1; c < columns; ++c) {
        if (c % 3 == 1)
            std::snprintf(v, sizeof v, ",'C%08d'", i + c);
        else if (c % 3 == 2)
            std::snprintf(v, sizeof v, ",'Customer name number %d'", i * c);
        else
            std::snprintf(v, sizeof v, ",%d.%02d", i * 7 + c, (i + c) % 100);
        row += v;
    }
    return row + ")";
}

}  // namespace benchsupport

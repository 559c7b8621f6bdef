// Shared helpers for the tests: the private server's connection data, a direct client
// connection for checking what reached the server, a clean registry and trace files.
#pragma once

#include <mysql.h>

#include <string>
#include <vector>

namespace testsupport {

struct ServerData {
    std::string host;
    int port = 0;
    std::string user, password, rootPassword, schema;
    // "host:port" as the library's server argument takes it.
    std::string serverArg() const { return host + ":" + std::to_string(port); }
};

// From PIRASQL_TEST_* variables, else from the connection file the fixture wrote. False when
// no server is known (integration tests then fail with a clear message).
bool serverData(ServerData& out);

// A direct client connection (latin1) as the test user or as root; nullptr on failure.
MYSQL* connectDirect(const std::string& schema, bool asRoot = false);
// Runs a statement on a direct connection; an empty string on success, else the error.
std::string exec(MYSQL* conn, const std::string& sql);
// The first column of the first row, "<NULL>" for NULL, "<none>" without a row.
std::string scalar(MYSQL* conn, const std::string& sql);

// Whether the program runs under Wine rather than on Windows itself (false on Linux).
bool underWine();

// A TCP port on 127.0.0.1 that nothing listens on; 0 when none could be found.
int closedPort();

// Sets an environment variable (keeps an existing one without overwrite).
void setVariable(const std::string& name, const std::string& value, bool overwrite = true);

// Empties the current user's registry: the file XDG_CONFIG_HOME/pirasql/HKCU.reg on Linux, the
// library's key in the real registry on Windows.
void resetRegistry();
// Writes the registry file with the given value lines under the library's key, for example
// "\"SqlLogLevel\"=dword:00000000".
void writeRegistry(const std::vector<std::string>& valueLines);
std::string readFile(const std::string& path);
// Lines of a trace file without their CR LF.
std::vector<std::string> readLines(const std::string& path);
// Files in dir whose names start with prefix.
std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix = "");
void removeTree(const std::string& dir);

}  // namespace testsupport

/*
 * Gives tests access to the server settings and small helpers. serverData fills connection
 * settings from environment variables, loading them from a connection file when the host is not
 * set. connectDirect uses those settings to open a MySQL client connection, and exec and scalar
 * run single statements on it. writeRegistry and resetRegistry prepare the library's settings: on
 * Windows in the real registry, elsewhere in a file in regedit export format under the user's
 * config directory. The remaining functions read files and list or remove directories.
 */
#include "testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/config.h"
#include "platform/platform.h"

namespace testsupport {

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

void setVariable(const std::string& name, const std::string& value, bool overwrite) {
    // With overwrite false, a variable already in the environment wins. This is how values set in
    // the environment override those read from the connection file.
    if (!overwrite && std::getenv(name.c_str())) return;
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

bool serverData(ServerData& out) {
    std::string host = env("PIRASQL_TEST_HOST");
    if (host.empty()) {
        // The single server's connection file, or for the cluster tests the cluster's, whose
        // connection data is node 1's.
        std::string file = env("PIRASQL_TEST_SERVER_DIR");
        // A single-server directory takes precedence over a cluster directory, and with neither
        // set there are no server settings.
        if (!file.empty())
            file += "/connection.env";
        else if (!env("PIRASQL_TEST_CLUSTER_DIR").empty())
            file = env("PIRASQL_TEST_CLUSTER_DIR") + "/cluster.env";
        if (file.empty()) return false;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            // Names and values are split at the first '=' without trimming spaces, and lines
            // without '=' are skipped.
            setVariable(line.substr(0, eq), line.substr(eq + 1), false);
        }
        host = env("PIRASQL_TEST_HOST");
        if (host.empty()) return false;
    }
    out.host = host;
    // atoi gives 0 when the port variable is unset or not numeric.
    out.port = std::atoi(env("PIRASQL_TEST_PORT").c_str());
    out.user = env("PIRASQL_TEST_USER");
    out.password = env("PIRASQL_TEST_PASSWORD");
    out.rootPassword = env("PIRASQL_TEST_ROOT_PASSWORD");
    out.schema = env("PIRASQL_TEST_SCHEMA");
    if (out.schema.empty()) out.schema = "pirasql_test";
    return true;
}

MYSQL* connectDirect(const std::string& schema, bool asRoot) {
    ServerData sd;
    if (!serverData(sd)) return nullptr;
    MYSQL* m = mysql_init(nullptr);
    if (!m) return nullptr;
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    const char* user = asRoot ? "root" : sd.user.c_str();
    const char* pw = asRoot ? sd.rootPassword.c_str() : sd.password.c_str();
    // An empty schema connects with no default schema. On failure the handle is closed and null
    // returned, and on success the caller owns it.
    if (!mysql_real_connect(m, sd.host.c_str(), user, pw, schema.empty() ? nullptr : schema.c_str(),
                            static_cast<unsigned>(sd.port), nullptr, 0)) {
        mysql_close(m);
        return nullptr;
    }
    return m;
}

std::string exec(MYSQL* conn, const std::string& sql) {
    // Returns the server's error text on failure and an empty string on success. Any result set is
    // freed so the connection can take the next query.
    if (mysql_query(conn, sql.c_str()) != 0) return mysql_error(conn);
    MYSQL_RES* r = mysql_store_result(conn);
    if (r) mysql_free_result(r);
    return "";
}

std::string scalar(MYSQL* conn, const std::string& sql) {
    if (mysql_query(conn, sql.c_str()) != 0) return std::string("<error ") + mysql_error(conn) + ">";
    MYSQL_RES* r = mysql_store_result(conn);
    if (!r) return "<none>";
    MYSQL_ROW row = mysql_fetch_row(r);
    std::string v = !row ? "<none>" : (row[0] ? row[0] : "<NULL>");
    mysql_free_result(r);
    return v;
}

#if defined(_WIN32)
namespace {
// One value line in the format regedit exports: "name"="text", dword:, hex:, hex(N):.
bool parseValueLine(const std::string& line, std::string& name, uint32_t& type, std::string& data) {
    size_t pos = 0;
    auto quoted = [&](std::string& out) {
        if (pos >= line.size() || line[pos] != '"') return false;
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
            // A backslash takes the next character literally, so "a\\b" yields a\b. The lambda
            // returns true only if a closing quote was found, leaving pos just past it.
            if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
            out += line[pos];
        }
        return pos++ < line.size();
    };
    if (!quoted(name) || pos >= line.size() || line[pos++] != '=') return false;
    std::string rest = line.substr(pos);
    if (!rest.empty() && rest[0] == '"') {
        pos = line.size() - rest.size();
        if (!quoted(data)) return false;
        type = platform::kRegSz;
        // String values are stored with their terminating NUL counted in the data.
        data += '\0';
        return true;
    }
    if (rest.rfind("dword:", 0) == 0) {
        // The hex digits after "dword:" are stored as four bytes in the machine's byte order.
        // std::stoul throws on non-hex text.
        uint32_t v = static_cast<uint32_t>(std::stoul(rest.substr(6), nullptr, 16));
        type = platform::kRegDword;
        data.assign(reinterpret_cast<const char*>(&v), 4);
        return true;
    }
    size_t colon = rest.find(':');
    if (rest.rfind("hex", 0) != 0 || colon == std::string::npos) return false;
    // "hex:" gives a binary value. Otherwise the type comes from the digits in "hex(N):", so
    // hex(7):41,00 gives type 7 with bytes 0x41 0x00.
    type = colon == 3 ? platform::kRegBinary : static_cast<uint32_t>(std::stoul(rest.substr(4), nullptr, 16));
    std::stringstream bytes(rest.substr(colon + 1));
    std::string byte;
    while (std::getline(bytes, byte, ','))
        if (!byte.empty()) data += static_cast<char>(std::stoul(byte, nullptr, 16));
    return true;
}
}  // namespace

// The real registry: the library's key is emptied, then filled from the lines.
void resetRegistry() { platform::regDeleteKey(config::kKeyPath); }

void writeRegistry(const std::vector<std::string>& valueLines) {
    resetRegistry();
    for (const auto& l : valueLines) {
        std::string name, data;
        uint32_t type = 0;
        // Lines that do not parse are skipped silently.
        if (parseValueLine(l, name, type, data))
            platform::regWrite(config::kKeyPath, name.c_str(), type, data.data(), static_cast<uint32_t>(data.size()),
                               true);
    }
}
#else
namespace {
std::string registryPath() {
    std::string base = env("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME the file goes under HOME/.config.
    if (base.empty()) base = env("HOME") + "/.config";
    return base + "/pirasql/HKCU.reg";
}
}  // namespace

void resetRegistry() { std::filesystem::remove(registryPath()); }

void writeRegistry(const std::vector<std::string>& valueLines) {
    std::filesystem::create_directories(std::filesystem::path(registryPath()).parent_path());
    std::ofstream out(registryPath(), std::ios::binary);
    // Writes a regedit-style header and key line with CRLF endings, then each value line exactly
    // as given.
    out << "Windows Registry Editor Version 5.00\r\n\r\n";
    out << "[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n";
    for (const auto& l : valueLines) out << l << "\r\n";
    out << "\r\n";
}
#endif

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::string all = readFile(path);
    size_t pos = 0;
    while (pos < all.size()) {
        // Splits only on CRLF, so "a\r\nb" gives {a, b}, "a\r\n" gives {a}, and a lone newline
        // stays inside its line.
        size_t e = all.find("\r\n", pos);
        if (e == std::string::npos) {
            out.push_back(all.substr(pos));
            break;
        }
        out.push_back(all.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload, a missing directory yields an empty list instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(e.path().string());
    }
    // Full paths of the files whose names start with prefix, sorted; an empty prefix matches every
    // entry.
    std::sort(out.begin(), out.end());
    return out;
}

void removeTree(const std::string& dir) {
    std::error_code ec;
    // Errors are ignored, so a missing directory is not a failure.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace testsupport

// Encrypted connections to a private server that speaks TLS with a certificate from a throw-away
// CA, naming only "localhost", sent without that CA; an account that needs TLS and one that
// needs a client certificate from a second CA. The plain test server stands for a server that
// offers no TLS.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"
#include "platform/platform.h"

using namespace backendtest;

namespace {

constexpr const char* kInit = "MySqlForAbal::init";
constexpr const char* kSchema = "pirasql_test";

// The TLS server's connection file.
std::map<std::string, std::string> tlsServer() {
    std::map<std::string, std::string> out;
    const char* dir = std::getenv("PIRASQL_TEST_TLS_SERVER_DIR");
    if (!dir) {
        ADD_FAILURE() << "PIRASQL_TEST_TLS_SERVER_DIR is not set: run through ctest";
        return out;
    }
    std::ifstream in(std::string(dir) + "/connection.env");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (out["PIRASQL_TEST_TLS_DIR"].empty()) ADD_FAILURE() << "no TLS server in " << dir;
    return out;
}

struct Account {
    std::string user, password;
};

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        env = tlsServer();
        files = env["PIRASQL_TEST_TLS_DIR"] + "/";
        port = env["PIRASQL_TEST_PORT"];
        plainUser = {env["PIRASQL_TEST_USER"], env["PIRASQL_TEST_PASSWORD"]};
        sslUser = {env["PIRASQL_TEST_SSL_USER"], env["PIRASQL_TEST_SSL_PASSWORD"]};
        x509User = {env["PIRASQL_TEST_X509_USER"], env["PIRASQL_TEST_X509_PASSWORD"]};
    }
    void TearDown() override {
        Sql_Close();
        platform::setSleepHook(nullptr);
    }

    // The TLS settings in the registry, with a trace log of every level.
    static void settings(const std::vector<std::string>& tlsLines) {
        Sql_Close();
        traceRegistry(0, tlsLines);
    }
    static std::string mode(uint32_t m) {
        char line[40];
        std::snprintf(line, sizeof line, "\"SqlTlsMode\"=dword:%08x", m);
        return line;
    }
    static std::string path(const char* name, const std::string& value) {
        return std::string("\"") + name + "\"=\"" + value + "\"";
    }
    std::string at127() const { return "127.0.0.1:" + port; }
    std::string atLocalhost() const { return "localhost:" + port; }

    static int32_t init(const std::string& serverArg, const Account& a) {
        return Sql_Init(1, serverArg.c_str(), kSchema, a.user.c_str(), a.password.c_str(), nullptr);
    }

    // A value of the library's own session, read over its persistent connection.
    static std::string sessionValue(const std::string& select) {
        if (Sql_Query(90, select.c_str()) != 0 || Sql_Fetch(90) != 0) return "<no row>";
        const char* v = gBackend->resultColumnValue(90, 0);
        return v ? v : "<NULL>";
    }
    static std::string sessionCipher() {
        return sessionValue(
            "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_cipher'");
    }
    static unsigned long libraryThread() {
        ServerInfo info;
        gBackend->serverInfo(info);
        return info.threadId;
    }

    // KILLs the library's server thread from a root session of the TLS server.
    void killLibraryThread() {
        MYSQL* m = mysql_init(nullptr);
        ASSERT_NE(mysql_real_connect(m, "127.0.0.1", "root", env["PIRASQL_TEST_ROOT_PASSWORD"].c_str(), nullptr,
                                     static_cast<unsigned>(std::stoi(port)), nullptr, 0),
                  nullptr)
            << mysql_error(m);
        EXPECT_EQ(testsupport::exec(m, "KILL " + std::to_string(libraryThread())), "");
        mysql_close(m);
    }

    // The message of the one trace line with this argument tag at MySqlForAbal::init.
    static std::string initLine(const std::string& argument) {
        std::string found;
        int n = 0;
        for (const auto& l : traceLines()) {
            std::string mid = ";" + argument + ";" + kInit + ";";
            auto p = l.find(mid);
            if (p == std::string::npos) continue;
            ++n;
            auto msg = l.find(';', l.find(';', p + mid.size()) + 1);
            found = l.substr(msg + 1);
        }
        EXPECT_LE(n, 1) << argument;
        return found;
    }
    static bool traceHas(const std::string& part) { return countContaining(traceLines(), part) > 0; }

    std::map<std::string, std::string> env;
    std::string files, port;
    Account plainUser, sslUser, x509User;
};

// The client's texts for a certificate that no CA of the file signed and for a host name the
// certificate does not carry: OpenSSL's, or SChannel's on Windows.
#if defined(_WIN32)
constexpr const char* kWrongCa =
    "TLS/SSL error: Server certificate validation failed. A certificate chain could not be built to a trusted root "
    "authority. Error 0x800B010A(CERT_E_CHAINING)";
constexpr const char* kWrongName =
    "TLS/SSL error: Server certificate validation failed. The certificate's CN name does not match the passed value";
// A connection the server dropped: SChannel's client reports it as lost, OpenSSL's as a TLS error.
constexpr const char* kKilledTrace = ";trying to recover mySql Error 2013: Lost connection to server during query";
#else
constexpr const char* kWrongCa = "TLS/SSL error: unable to get local issuer certificate";
constexpr const char* kWrongName = "TLS/SSL error: Validation of SSL server certificate failed";
constexpr const char* kKilledTrace = ";trying to recover mySql Error 2026: TLS/SSL error: ";
#endif

TEST_F(Tls, ModeOneEncryptsEveryConnectionAndTracesProtocolAndCipher) {
    settings({mode(1)});
    ASSERT_EQ(init(at127(), sslUser), 0) << initLine("INIT.ERRORE");
    const std::string cipher = sessionCipher();
    EXPECT_FALSE(cipher.empty());
    EXPECT_NE(cipher, "<no row>");
    const std::string version = sessionValue(
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_version'");
    EXPECT_EQ(version.rfind("TLSv1.", 0), 0u) << version;
    // Under Wine the client learns no cipher name from SChannel.
    EXPECT_EQ(initLine("INIT.TLS"), "Connection encrypted: protocol " + version + ", cipher " +
                                        (testsupport::underWine() ? "" : cipher) +
                                        ", certificate not checked (SqlTlsMode 1)");
    Sql_Close();
    EXPECT_FALSE(traceHas(sslUser.password));
}

TEST_F(Tls, AnAccountThatNeedsTlsIsRefusedInTheClearAndAcceptedEncrypted) {
    settings({});
    EXPECT_EQ(init(at127(), sslUser), 5107);
    EXPECT_EQ(initLine("INIT.ERRORE").rfind("Impossibile connettersi. MySql Error(1045): Access denied", 0), 0u);
    EXPECT_EQ(initLine("INIT.TLS"), "");

    // Without the settings nothing changes: the plain account connects unencrypted, as always.
    settings({path("SqlTlsCa", files + "ca.pem")});
    ASSERT_EQ(init(at127(), plainUser), 0);
    EXPECT_EQ(sessionCipher(), "");
    EXPECT_EQ(initLine("INIT.TLS"), "Connection not encrypted (SqlTlsMode 0)");

    settings({mode(1)});
    EXPECT_EQ(init(at127(), sslUser), 0);
    EXPECT_NE(sessionCipher(), "");
}

// Mode 2 checks the certificate's chain against the CA file, mode 3 also the host name: the
// certificate names "localhost", not "127.0.0.1".
TEST_F(Tls, ModesTwoAndThreeCheckTheCertificate) {
    const struct {
        uint32_t mode;
        const char* ca;
        bool localhost;
        const char* failure;  // part of the client's error text; null when the connection is made
    } cases[] = {
        {2, "ca.pem", false, nullptr},    {2, "ca.pem", true, nullptr}, {2, "other-ca.pem", false, kWrongCa},
        {3, "ca.pem", false, kWrongName}, {3, "ca.pem", true, nullptr}, {3, "other-ca.pem", true, kWrongCa},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.ca + (c.localhost ? " localhost" : " 127.0.0.1"));
        settings({mode(c.mode), path("SqlTlsCa", files + c.ca)});
        clearTraceFiles();
        int32_t rc = init(c.localhost ? atLocalhost() : at127(), sslUser);
        if (c.failure) {
            EXPECT_EQ(rc, 5107);
            const std::string error = initLine("INIT.ERRORE");
            EXPECT_EQ(error.rfind("Impossibile connettersi. MySql Error(2026): ", 0), 0u) << error;
            EXPECT_NE(error.find(c.failure), std::string::npos) << error;
            EXPECT_EQ(gBackend->stato, 1);
            continue;
        }
        ASSERT_EQ(rc, 0) << initLine("INIT.ERRORE");
        EXPECT_NE(sessionCipher(), "");
        // "localhost" with a port goes to that port over TCP, where the certificate is checked.
        ServerInfo info;
        gBackend->serverInfo(info);
        EXPECT_EQ(info.hostInfo, std::string(c.localhost ? "localhost" : "127.0.0.1") + " via TCP/IP");
        EXPECT_NE(initLine("INIT.TLS")
                      .find(c.mode == 2 ? ", certificate checked against SqlTlsCa (SqlTlsMode 2)"
                                        : ", certificate and host name checked (SqlTlsMode 3)"),
                  std::string::npos);
    }
}

TEST_F(Tls, ServerWithoutTlsIsRefusedInEveryMode) {
    testsupport::ServerData plain = server();
    for (uint32_t m : {1u, 2u, 3u}) {
        SCOPED_TRACE(m);
        settings({mode(m), path("SqlTlsCa", files + "ca.pem")});
        clearTraceFiles();
        EXPECT_EQ(Sql_Init(1, plain.serverArg().c_str(), plain.schema.c_str(), plain.user.c_str(),
                           plain.password.c_str(), nullptr),
                  5107);
        EXPECT_EQ(initLine("INIT.ERRORE"),
                  "Impossibile connettersi. MySql Error(2026): TLS/SSL error: SSL is required, but the server does "
                  "not support it");
        EXPECT_EQ(initLine("INIT.END"), "");

        char message[300];
        EXPECT_EQ(Sql_CreateDb(1, plain.serverArg().c_str(), "pirasql_tls_never", plain.user.c_str(),
                               plain.rootPassword.c_str(), message, sizeof message),
                  5107);
        EXPECT_STREQ(message,
                     "Impossibile connettersi. MySql Error(2026): TLS/SSL error: SSL is required, but the server does "
                     "not support it");
    }
    Direct root("", true);
    ASSERT_NE(root.m, nullptr);
    EXPECT_EQ(root.scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'pirasql_tls_never'"),
              "0");
}

TEST_F(Tls, RecoveryAfterAKillReconnectsEncrypted) {
    std::vector<uint32_t> waits;
    std::function<void()> onWait;
    platform::setSleepHook([&](uint32_t ms) {
        waits.push_back(ms);
        if (onWait) onWait();
    });
    settings({mode(2), path("SqlTlsCa", files + "ca.pem")});
    ASSERT_EQ(init(at127(), sslUser), 0) << initLine("INIT.ERRORE");
    ASSERT_EQ(Sql_MiniOpen(1, "tls_recovery"), 0);

    unsigned long before = libraryThread();
    killLibraryThread();
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_TRUE(waits.empty());
    EXPECT_NE(libraryThread(), before);
    EXPECT_NE(sessionCipher(), "");

    // A reconnect whose certificate does not verify is refused, each time, never made in the
    // clear; the session goes on once the certificate verifies again.
    std::vector<std::string> errorsSeen;
    auto& tls = dynamic_cast<MySqlForAbal&>(*gBackend).tls;
    onWait = [&] {
        const char* e = Sql_GetLastErrorDesc();
        errorsSeen.push_back(e ? e : "<null>");
        if (waits.size() == 3) tls.ca = files + "ca.pem";
    };
    before = libraryThread();
    waits.clear();
    tls.ca = files + "other-ca.pem";
    killLibraryThread();
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_EQ(waits.size(), 3u);
    ASSERT_FALSE(errorsSeen.empty());
    for (const auto& e : errorsSeen) EXPECT_EQ(e, kWrongCa);
    EXPECT_NE(libraryThread(), before);
    EXPECT_NE(sessionCipher(), "");
    EXPECT_EQ(countContaining(traceLines(), "Connection recover attempt#2: successful"), 2);
    EXPECT_EQ(countContaining(traceLines(), kKilledTrace), 2);

    // When the certificate never verifies again, the statement fails as a lost connection.
    onWait = nullptr;
    waits.clear();
    tls.ca = files + "other-ca.pem";
    killLibraryThread();
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5119);
    EXPECT_GT(waits.size(), 3u);
    const char* e = Sql_GetLastErrorDesc();
    EXPECT_STREQ(e ? e : "<null>", kWrongCa);
}

// A server that offers no TLS when the library reconnects: the connection the client would make
// in the clear is dropped, each time, and the session goes on only once TLS is no longer asked.
TEST_F(Tls, ReconnectToAServerWithoutTlsIsRefused) {
    testsupport::ServerData plain = server();
    settings({});
    ASSERT_EQ(Sql_Init(1, plain.serverArg().c_str(), plain.schema.c_str(), plain.user.c_str(), plain.password.c_str(),
                       nullptr),
              0);
    ASSERT_EQ(Sql_MiniOpen(1, "tls_plain"), 0);
    std::vector<std::string> errorsSeen;
    auto& tls = dynamic_cast<MySqlForAbal&>(*gBackend).tls;
    platform::setSleepHook([&](uint32_t) {
        const char* e = Sql_GetLastErrorDesc();
        errorsSeen.push_back(e ? e : "<null>");
        if (errorsSeen.size() == 3) tls.mode = TlsSettings::kOff;
    });
    tls.mode = TlsSettings::kEncrypted;
    const unsigned long before = libraryThread();
    Direct root("", true);
    ASSERT_NE(root.m, nullptr);
    ASSERT_EQ(root.exec("KILL " + std::to_string(before)), "");
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_EQ(errorsSeen, std::vector<std::string>(3,
                                                   "TLS/SSL error: SSL is required, but the server does not "
                                                   "support it"));
    EXPECT_NE(libraryThread(), before);
    EXPECT_EQ(sessionCipher(), "");
}

TEST_F(Tls, ClientCertificateIsSentWhenSet){const struct {std::vector<std::string> lines;
const char* failure;  // part of the error line; null when the connection is made
}  // namespace
cases[] = {
    {{mode(1)}, "MySql Error(1045): Access denied"},
    {{mode(1), path("SqlTlsCert", files + "client-cert.pem"), path("SqlTlsKey", files + "client-key.pem")}, nullptr},
    {{mode(3), path("SqlTlsCa", files + "ca.pem"), path("SqlTlsCert", files + "client-cert.pem"),
      path("SqlTlsKey", files + "client-key.pem")},
     nullptr},
    // A key that is not the certificate's: the client refuses before it connects.
    {{mode(2), path("SqlTlsCa", files + "ca.pem"), path("SqlTlsCert", files + "client-cert.pem"),
      path("SqlTlsKey", files + "other-ca-key.pem")},
#if defined(_WIN32)
     "MySql Error(2026): TLS/SSL error: "},  // SChannel's text
#else
     "MySql Error(2026): TLS/SSL error: key values mismatch"},
#endif
};
for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    settings(c.lines);
    clearTraceFiles();
    int32_t rc = init(atLocalhost(), x509User);
    if (c.failure) {
        EXPECT_EQ(rc, 5107);
        EXPECT_NE(initLine("INIT.ERRORE").find(c.failure), std::string::npos) << initLine("INIT.ERRORE");
        continue;
    }
    ASSERT_EQ(rc, 0) << initLine("INIT.ERRORE");
    EXPECT_EQ(sessionValue("SELECT CURRENT_USER()"), x509User.user + "@%");
    EXPECT_NE(initLine("INIT.TLS").find(", client certificate sent (SqlTlsMode "), std::string::npos);
    Sql_Close();
    // The trace names no key and no password.
    EXPECT_FALSE(traceHas("PRIVATE KEY"));
    EXPECT_FALSE(traceHas(x509User.password));
}
}

TEST_F(Tls, CaFileThatCannotServeFailsWith5107) {
    std::ofstream("not-pem.txt") << "this is no certificate\n";
    const std::string here = std::filesystem::current_path().string() + "/";
    const struct {
        std::string ca;
        const char* failure;
    } cases[] = {
#if defined(_WIN32)
        {here + "missing.pem", "MySql Error(2026): TLS/SSL error: "},  // SChannel's text
#else
        {here + "missing.pem", "o such file"},
#endif
        {here + "not-pem.txt", "MySql Error(2026): TLS/SSL error: "},
        {files + "client-key.pem", "MySql Error(2026): TLS/SSL error: "},
    };
    for (const auto& c : cases) {
        for (uint32_t m : {2u, 3u}) {
            SCOPED_TRACE(c.ca + " mode " + std::to_string(m));
            settings({mode(m), path("SqlTlsCa", c.ca)});
            clearTraceFiles();
            EXPECT_EQ(init(atLocalhost(), plainUser), 5107);
            EXPECT_NE(initLine("INIT.ERRORE").find(c.failure), std::string::npos) << initLine("INIT.ERRORE");
        }
    }
}

// A mode the library does not know, or one stored as text, leaves TLS off with a line that
// says so: an account that needs TLS is then refused, a plain one connects as always.
TEST_F(Tls, UnusableModeActsAsOff) {
    const struct {
        std::string line, trace;
    } cases[] = {
        {mode(7), "SqlTlsMode 7 is not one of 0..3: the connection is not encrypted"},
        {"\"SqlTlsMode\"=\"2\"", "SqlTlsMode is not a 32-bit number: the connection is not encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        settings({c.line, path("SqlTlsCa", files + "ca.pem")});
        clearTraceFiles();
        EXPECT_EQ(init(at127(), sslUser), 5107);
        EXPECT_EQ(countLines(traceLines(), "100;INIT.TLS;_tlsInit;-1;;" + c.trace), 1);
        ASSERT_EQ(init(at127(), plainUser), 0);
        EXPECT_EQ(sessionCipher(), "");
    }
}

TEST_F(Tls, DatabaseCreationConnectsWithTheSameSettings) {
    const std::string root = env["PIRASQL_TEST_ROOT_PASSWORD"];
    char message[300];
    settings({mode(3), path("SqlTlsCa", files + "other-ca.pem")});
    EXPECT_EQ(Sql_CreateDb(1, atLocalhost().c_str(), "pirasql_tlsdb", "pirasql_tlsdb_user", root.c_str(), message,
                           sizeof message),
              5107);
    EXPECT_EQ(std::string(message), std::string("Impossibile connettersi. MySql Error(2026): ") + kWrongCa);

    settings({mode(3), path("SqlTlsCa", files + "ca.pem")});
    EXPECT_EQ(Sql_CreateDb(1, atLocalhost().c_str(), "pirasql_tlsdb", "pirasql_tlsdb_user", root.c_str(), message,
                           sizeof message),
              0)
        << message;
    // The account it made works with the same settings, over an encrypted connection.
    EXPECT_EQ(Sql_Init(1, atLocalhost().c_str(), "pirasql_tlsdb", "pirasql_tlsdb_user", root.c_str(), nullptr), 0);
    EXPECT_NE(sessionCipher(), "");
    EXPECT_EQ(Sql_QueryNoResult("DROP DATABASE pirasql_tlsdb"), 0);
}

}  // namespace

// Encryption of the MySQL back-end's connections: the client library's TLS options from the
// settings, and the check that a connection is encrypted as they ask.
#include <errmsg.h>
#include <mysql.h>

#include <string>

#include "backend/mysql_internal.h"
#include "backend/tls_settings.h"

namespace mysqlbackend {

const char* tlsSettingsProblem(const TlsSettings& tls) {
    if (tls.mode >= TlsSettings::kVerifyCa && tls.ca.empty())
        return "SqlTlsMode 2 and 3 check the server's certificate against SqlTlsCa, which is not set";
    return nullptr;
}

void applyTlsOptions(MYSQL* h, const TlsSettings& tls, bool refuseClearServer) {
    if (tls.mode <= TlsSettings::kOff) return;
    my_bool on = 1;
    mysql_options(h, MYSQL_OPT_SSL_ENFORCE, &on);
    // With a CA file the client checks the certificate chain; with this flag it checks the host
    // name too, and it is also the only thing that makes it refuse a server that offers no TLS
    // before the login (ENFORCE alone falls back to a clear connection).
    my_bool verify = tls.mode == TlsSettings::kVerifyHost || refuseClearServer;
    mysql_options(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    if (tls.mode >= TlsSettings::kVerifyCa) mysql_options(h, MYSQL_OPT_SSL_CA, tls.ca.c_str());
    if (!tls.cert.empty()) mysql_options(h, MYSQL_OPT_SSL_CERT, tls.cert.c_str());
    if (!tls.key.empty()) mysql_options(h, MYSQL_OPT_SSL_KEY, tls.key.c_str());
}

bool encryptedAsAsked(MYSQL* h, const TlsSettings& tls) {
    return tls.mode <= TlsSettings::kOff || mysql_get_ssl_cipher(h) != nullptr;
}

bool tlsConnectionLost(MYSQL* h) { return h && mysql_errno(h) == CR_SSL_CONNECTION_ERROR && !isConnected(h); }

std::string tlsDescription(MYSQL* h, const TlsSettings& tls) {
    const char* cipher = h ? mysql_get_ssl_cipher(h) : nullptr;
    if (!cipher) return format("Connection not encrypted (SqlTlsMode %d)", tls.mode);
    // The protocol as the server's session sees it.
    const std::vector<std::string> row = firstRow(h, "SHOW SESSION STATUS LIKE 'Ssl_version'");
    const std::string protocol = row.size() > 1 && !row[1].empty() ? row[1] : "?";
    static const char* const kChecks[] = {"", "certificate not checked", "certificate checked against SqlTlsCa",
                                          "certificate and host name checked"};
    return format("Connection encrypted: protocol %s, cipher %s, %s%s (SqlTlsMode %d)", protocol.c_str(), cipher,
                  kChecks[tls.mode >= TlsSettings::kEncrypted && tls.mode <= TlsSettings::kVerifyHost ? tls.mode : 1],
                  tls.cert.empty() ? "" : ", client certificate sent", tls.mode);
}

}  // namespace mysqlbackend

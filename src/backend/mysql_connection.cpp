// The MySQL back-end's connection: construction and release, init, the persistent connection
// with its use counter, recovery of a lost connection, database creation, server facts.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "backend/MySqlForAbal.h"
#include "backend/connection_texts.h"
#include "backend/mysql_internal.h"
#include "backend/tls_settings.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "platform/platform.h"
#include "tabledef/codec.h"
#include "tabledef/utf8.h"
#include "util/strutil.h"

namespace mysqlbackend {

MYSQL* newHandle() { return mysql_init(nullptr); }

bool connectHandle(MYSQL*& h, const char* host, const char* user, const char* password, const char* database,
                   int32_t port, bool overTcp, const TlsSettings& tls) {
    if (tlsSettingsProblem(tls)) return false;
    for (bool refuseClearServer = false;; refuseClearServer = true) {
        if (!h) return false;
        // Set before every attempt: a failed connect forgets the handle's options.
        mysql_options(h, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
        unsigned int connectTimeout = kConnectTimeoutSeconds;
        mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        unsigned int protocol = overTcp ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_DEFAULT;
        mysql_options(h, MYSQL_OPT_PROTOCOL, &protocol);
        applyTlsOptions(h, tls, refuseClearServer);
        // Names travel in the connection's UTF-8; the password as the caller gave its bytes.
        std::string userName, databaseName;
        if (user) utf8::fromWindows(user, std::strlen(user), userName);
        if (database) utf8::fromWindows(database, std::strlen(database), databaseName);
        if (!mysql_real_connect(h, host, user ? userName.c_str() : nullptr, password,
                                database ? databaseName.c_str() : nullptr, static_cast<unsigned int>(port), nullptr, 0))
            return false;
        if (encryptedAsAsked(h, tls)) return true;
        // The server offered no TLS and the client went on in the clear: drop that connection
        // and ask once more, so that the client itself refuses and says why.
        mysql_close(h);
        h = newHandle();
        if (refuseClearServer) return false;
    }
}

// The socket type is unsigned on Windows, where the invalid socket is the all-ones value.
bool isConnected(MYSQL* h) { return h && mysql_get_socket(h) != static_cast<my_socket>(MARIADB_INVALID_SOCKET); }

unsigned int discardMoreResults(MYSQL* h) {
    if (!h) return 0;
    while (mysql_more_results(h)) {
        int status = mysql_next_result(h);
        if (status > 0) return mysql_errno(h);
        if (status < 0) break;
        MYSQL_RES* r = mysql_store_result(h);
        if (r)
            mysql_free_result(r);
        else if (mysql_errno(h) != 0)
            return mysql_errno(h);
    }
    return 0;
}

unsigned int discardResults(MYSQL* h) {
    if (!h) return 0;
    MYSQL_RES* r = mysql_store_result(h);
    if (r)
        mysql_free_result(r);
    else if (mysql_errno(h) != 0)
        return mysql_errno(h);
    return discardMoreResults(h);
}

int runQuery(MYSQL* h, const char* sql) {
    const size_t n = std::strlen(sql);
    if (utf8::isAscii(sql, n)) return mysql_real_query(h, sql, static_cast<unsigned long>(n));
    std::string text;
    utf8::fromWindows(sql, n, text);
    return mysql_real_query(h, text.data(), static_cast<unsigned long>(text.size()));
}

bool toWindows(const char* value, size_t length, std::string& out) {
    out.clear();
    if (utf8::isAscii(value, length)) {
        out.assign(value, length);
        return true;
    }
    return utf8::toWindows(value, length, out);
}

std::string errorText(MYSQL* h) {
    if (!h) return std::string();
    const char* e = mysql_error(h);
    std::string out;
    toWindows(e, std::strlen(e), out);
    return out;
}

std::vector<std::string> firstRow(MYSQL* h, const char* sql) {
    std::vector<std::string> out;
    if (!h || runQuery(h, sql) != 0) return out;
    if (MYSQL_RES* r = mysql_store_result(h)) {
        if (MYSQL_ROW row = mysql_fetch_row(r))
            for (unsigned int i = 0; i < mysql_num_fields(r); ++i) out.emplace_back(row[i] ? row[i] : "");
        mysql_free_result(r);
    }
    discardMoreResults(h);
    return out;
}

int32_t mapClientError(unsigned int error) {
    switch (error) {
        case 1061:
            return 5009;
        case 1062:
            return 5008;
        case 1050:
            return 5110;
        case 1051:
            return 5111;
        case 1360:
            return 5011;
        case 1235:
        case 1359:  // MariaDB's "trigger already exists"
            return 5010;
        case 2006:
        case 2013:
        case CR_SSL_CONNECTION_ERROR:  // a statement's TLS error: the connection is gone
            return 5119;
        default:
            return 5099;
    }
}

bool splitServer(const char* text, std::string& host, int32_t& port) {
    const char* colon = std::strchr(text, ':');
    if (!colon) {
        host = text;
        port = -1;
    } else {
        host.assign(text, static_cast<size_t>(colon - text));
        int64_t value = 0;
        for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + (*p - '0');
            if (value > INT32_MAX) {  // no real port; keep the number in range and let the connect fail
                value = INT32_MAX;
                break;
            }
        }
        port = static_cast<int32_t>(value);
    }
    if (port < 0) port = 3306;
    return colon != nullptr;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace mysqlbackend

using namespace mysqlbackend;
using backendtexts::missingConnectionData;
using backendtexts::nullConnectionData;

namespace {

constexpr const char* kInit = "MySqlForAbal::init";
constexpr const char* kRecover = "MySqlForAbal::RecoverErrorQuery";
constexpr int64_t kRecoveryWaitMs = 500000;
constexpr uint32_t kReconnectIntervalMs = 1000;
constexpr const char* kPasswordMask = "********";

int64_t monotonicMs() {
    int64_t ticks = 0, perSecond = 0;
    if (!platform::performanceCounter(ticks) || !platform::performanceFrequency(perSecond) || perSecond <= 0) return 0;
    return ticks / (perSecond / 1000 > 0 ? perSecond / 1000 : 1);
}

// Closes a temporary client handle on every way out of a scope.
struct HandleGuard {
    MYSQL* h;
    ~HandleGuard() {
        if (h) mysql_close(h);
    }
};

// Message buffers of creaDb: at most size bytes, the last of them a zero.
void putMessage(char* message, int32_t size, const std::string& text) {
    if (!message || size <= 0) return;
    size_t n = text.size() < static_cast<size_t>(size) ? text.size() + 1 : static_cast<size_t>(size);
    std::memcpy(message, text.c_str(), n);
    message[size - 1] = '\0';
}

}  // namespace

MySqlForAbal::MySqlForAbal() { handle = newHandle(); }

MySqlForAbal::~MySqlForAbal() {
    // The base clean-up frees the definitions but knows nothing of client results.
    for (bool more = logicalFiles.first(); more; more = logicalFiles.next()) {
        if (auto* t = static_cast<TableDef*>(logicalFiles.getPayload())) freeResult(*t);
    }
    if (handle) mysql_close(handle);
    handle = nullptr;
    connectionUses = 0;
}

void MySqlForAbal::freeResult(TableDef& table) {
    if (table.resultSet.result) mysql_free_result(static_cast<MYSQL_RES*>(table.resultSet.result));
    table.resultSet.result = nullptr;
    table.resultSet.row = nullptr;
    table.resultSet.lengths = nullptr;
}

int32_t MySqlForAbal::init(const char* serverArg, const char* schemaArg, const char* user, const char* pw) {
    try {
        if (!serverArg || !schemaArg || !user || !pw) {
            Trace(900, "INIT.START", kInit, -1, "", nullConnectionData(serverArg, schemaArg, user, pw).c_str());
            return 5559;
        }
        if (!*serverArg || !*schemaArg || !*user) {
            Trace(900, "INIT.START", kInit, -1, "", missingConnectionData(serverArg, schemaArg, user).c_str());
            return 5559;
        }
        Trace(0, "INIT.START", kInit, -1, "", "checkpoint 1");

        takeServerList(serverArg);
        server = servers[0].host;
        port = servers[0].port;
        overTcp = servers[0].overTcp;
        hasServer = true;
        schema = schemaArg;
        utente = user;
        password = pw;

        stato = 1;
        HandleGuard temp{newHandle()};
        TraceF(100, "INIT.START", kInit, -1, "", "server = '%s', schema = '%s', utente = '%s', password=<non mostrata>",
               server.c_str(), schema.c_str(), utente.c_str());
        if (!temp.h) {
            Trace(100, "INIT.ERRORE", kInit, port, "", "Errore : impossibile creare il puntatore a MySql");
            return 5106;
        }
        if (const char* problem = tlsSettingsProblem(tls)) {
            TraceF(900, "INIT.ERRORE", kInit, port, "", "Impossibile connettersi. %s", problem);
            return 5107;
        }
        if (!connectToServers(temp.h, utente.c_str(), password.c_str(), schema.c_str(), false)) {
            // The temporary handle is closed by its guard: a failed init leaves nothing open.
            TraceF(900, "INIT.ERRORE", kInit, port, "", "Impossibile connettersi. MySql Error(%d): %s",
                   static_cast<int>(mysql_errno(temp.h)), mysql_error(temp.h));
            return 5107;
        }

        stato = 0;
        dbType = 0;
        const char* sv = mysql_get_server_info(temp.h);
        const char* cv = mysql_get_client_info();
        serverVersion = sv ? sv : "";
        clientVersion = cv ? cv : "";
        const char* hostInfo = mysql_get_host_info(temp.h);
        TraceF(900, "INIT.END", kInit, -1, "", "Connection: %s, Port: %d. Server Version: %s. Client Version: %s.",
               hostInfo ? hostInfo : "dati non disponibili", port, serverVersion.c_str(), clientVersion.c_str());
        TraceF(900, "INIT.TLS", kInit, -1, "", "%s", tlsDescription(temp.h, tls).c_str());

        int32_t fill = TableExistsCacheFill();
        mysql_close(temp.h);
        temp.h = nullptr;

        if (fill == 0)
            TraceF(0, "DEBUG", kInit, port, "", "Ok, stato=%d (0->Init, 1->NON Init)", stato);
        else
            TraceF(0, "DEBUG", kInit, port, "", "CacheFill error %d", fill);

        listServerVariables();
        return fill;
    } catch (const std::bad_alloc&) {
        Trace(100, "INIT.ERRORE", kInit, port, "", "ERRORE GPF *** out of memory");
        return 5558;
    } catch (...) {
        Trace(100, "INIT.ERRORE", kInit, port, "", "ERRORE GPF ***");
        return 5555;
    }
}

void MySqlForAbal::listServerVariables() {
    if (!gTraceLog) return;
    if (gTraceLog->GetLevel() > 400) {
        Trace(501, "DEBUG", kInit, port, "", "Impostando il livello a 400 si ottengono tutte le variabili mySql");
        return;
    }
    Trace(400, "DEBUG", kInit, port, "", "Segue la lista delle variabili mySql, comando SHOW VARIABLES;");
    if (!handle || runQuery(handle, "SHOW VARIABLES;") != 0) return;
    MYSQL_RES* r = mysql_store_result(handle);
    if (!r) return;
    if (mysql_num_fields(r) > 1) {
        while (MYSQL_ROW row = mysql_fetch_row(r))
            TraceF(400, "DEBUG", kInit, port, "mySql variables", "%s = %s", row[0] ? row[0] : "", row[1] ? row[1] : "");
    }
    mysql_free_result(r);
    discardMoreResults(handle);
}

void MySqlForAbal::takeServerList(const char* serverArg) {
    servers.clear();
    currentServer = 0;
    auto address = [](const char* text) {
        ServerAddress a;
        a.overTcp = splitServer(text, a.host, a.port);
        return a;
    };
    // One server as always; a list only when the text has a comma.
    if (std::strchr(serverArg, ','))
        for (const std::string& piece : splitTrimmed(serverArg, ',')) servers.push_back(address(piece.c_str()));
    if (servers.empty()) servers.push_back(address(serverArg));
}

bool MySqlForAbal::connectToServers(MYSQL*& h, const char* user, const char* pw, const char* database,
                                    bool othersFirst) {
    static constexpr const char* kConnect = "MySqlForAbal::connectToServers";
    if (!h) return false;
    if (servers.empty()) return connectHandle(h, server.c_str(), user, pw, database, port, overTcp, tls);
    const size_t count = servers.size();
    // In list order; after a lost connection the server last used comes last, so that a node
    // that died is tried only when no other one answers.
    std::vector<size_t> order;
    if (othersFirst && count > 1) {
        for (size_t i = 0; i < count; ++i)
            if (i != currentServer) order.push_back(i);
        order.push_back(currentServer);
    } else {
        for (size_t i = 0; i < count; ++i) order.push_back(i);
    }
    for (size_t i : order) {
        const ServerAddress& a = servers[i];
        if (connectHandle(h, a.host.c_str(), user, pw, database, a.port, a.overTcp, tls)) {
            currentServer = i;
            server = a.host;
            port = a.port;
            overTcp = a.overTcp;
            if (count > 1 && traceConnects) {
                const char* info = mysql_get_host_info(h);
                TraceF(100, "CONNECT", kConnect, port, "", "connected to server %s:%d (%s), thread %lu", a.host.c_str(),
                       a.port, info ? info : "", mysql_thread_id(h));
            }
            return true;
        }
        if (count > 1 && traceConnects)
            TraceF(200, "CONNECT", kConnect, a.port, "", "server %s:%d did not answer: MySql Error(%d): %s",
                   a.host.c_str(), a.port, static_cast<int>(mysql_errno(h)), mysql_error(h));
    }
    return false;
}

void MySqlForAbal::probeCluster() {
    onCluster = false;
    clusterNodeName.clear();
    // A server without Galera support does not know the variable: not a cluster node.
    const std::vector<std::string> row = firstRow(handle, "SELECT @@wsrep_on, @@wsrep_node_name");
    if (row.size() < 2 || row[0] != "1") return;
    onCluster = true;
    clusterNodeName = row[1];
    // A node applies what other nodes committed a little later than they commit it: reads,
    // updates and deletes first wait until this node has applied everything committed anywhere
    // before them, so a program finds the record another program appended a moment ago.
    const bool causal = runQuery(handle, "SET SESSION wsrep_sync_wait = 3") == 0;
    if (causal) discardResults(handle);
    TraceF(100, "CONNECT", "MySqlForAbal::probeCluster", port, "",
           "cluster node '%s' at %s:%d (wsrep_on): causal reads %s", clusterNodeName.c_str(), server.c_str(), port,
           causal ? "on (wsrep_sync_wait = 3)" : "refused by the server");
}

bool MySqlForAbal::connectPersistent(bool othersFirst) {
    if (!connectToServers(handle, utente.c_str(), password.c_str(), schema.c_str(), othersFirst)) return false;
    std::string timeouts = format("SET SESSION net_read_timeout = %d, SESSION net_write_timeout = %d;", 90, 180);
    // A refused setting leaves the server's defaults; the connection is still good.
    if (runQuery(handle, timeouts.c_str()) == 0) discardResults(handle);
    probeCluster();
    return true;
}

bool MySqlForAbal::reopenConnection() {
    if (!hasServer) return false;
    serverClosedConnection = false;
    // A handle that was connected once is not connected again: a fresh one starts clean.
    if (handle) mysql_close(handle);
    handle = newHandle();
    // The connection was lost: its server may be the one that died.
    if (!handle || !connectPersistent(true)) return false;
    reclaimLockRows();
    return true;
}

bool MySqlForAbal::lastErrorWasConflict() { return handle && mysql_errno(handle) == 1213; }

bool MySqlForAbal::lastErrorWasMissingTable() { return handle && mysql_errno(handle) == 1146; }

int64_t MySqlForAbal::lastAffectedRows() {
    if (!handle) return -1;
    const my_ulonglong n = mysql_affected_rows(handle);
    return n == static_cast<my_ulonglong>(-1) ? -1 : static_cast<int64_t>(n);
}

int MySqlForAbal::acquireConnection(int32_t useCount) {
    if (!handle) return 0;
    if (connectionUses <= 0) {
        // Without connection data (no init yet, or only creaDb) there is nothing to connect to.
        if (!hasServer) return 0;
        if (!isConnected(handle) && !connectPersistent()) return 0;
    } else if (!isConnected(handle) || serverClosedConnection) {
        // The connection is gone (server restarted, connection killed, a statement the server
        // refused as too large): the session goes on over a new one. When the server does not
        // answer, the count stays and the next statement tries again.
        if (!reopenConnection()) return 0;
        Trace(501, "QUERY", "MySqlForAbal::acquireConnection", -1, "", "connection lost earlier: reconnected");
    }
    if (useCount >= 0)
        connectionUses = useCount;
    else if (connectionUses < INT32_MAX)  // one use per statement adds up in a long-lived process
        ++connectionUses;
    return 1;
}

int MySqlForAbal::releaseConnection(bool force) {
    if (connectionUses == 1 || (connectionUses > 0 && force)) {
        if (handle) mysql_close(handle);
        handle = newHandle();
        connectionUses = 1;
    }
    --connectionUses;
    return 1;
}

int32_t MySqlForAbal::RecoverErrorQuery(unsigned int error) {
    if (error == 0) return 0;
    TraceF(500, "QUERY", kRecover, -1, "", "trying to recover mySql Error %d: %s", static_cast<int>(error),
           errorText(handle).c_str());
    // The server refused the statement and closed the connection, while the client still holds
    // its end: the statement fails, and the next one starts on a new connection instead of
    // failing on the closed one.
    if (error == ER_NET_PACKET_TOO_LARGE || error == ER_CONNECTION_KILLED) serverClosedConnection = true;
    // "Gone away" (2006): the client could not send the statement on a connection the server had
    // closed; it never ran, and runs on a new connection as after a lost one.
    if (error != 2013 && error != CR_SERVER_GONE_ERROR &&
        !(error == CR_SSL_CONNECTION_ERROR && tlsConnectionLost(handle)))
        return static_cast<int32_t>(error);

    if (handle && mysql_ping(handle) == 0) {
        Trace(500, "QUERY", kRecover, -1, "", "Connection recover attempt#1: now mySql is connected");
        return 0;
    }
    Trace(500, "QUERY", kRecover, -1, "", "Connection recover attempt#1: failed");

    // A restarting server gets up to kRecoveryWaitMs in all; it is used again as soon as it takes
    // a connection. The time of the attempts counts too: a connect may wait for its time-out.
    int64_t spentMs = 0;
    for (;;) {
        int64_t started = monotonicMs();
        if (reopenConnection()) {
            Trace(501, "QUERY", kRecover, -1, "", "Connection recover attempt#2: successful");
            return 0;
        }
        spentMs += monotonicMs() - started;
        if (spentMs >= kRecoveryWaitMs) break;
        platform::sleepMilliseconds(kReconnectIntervalMs);
        spentMs += kReconnectIntervalMs;
    }
    Trace(500, "QUERY", kRecover, -1, "", "Connection recover attempt#2: failed");
    return 2013;
}

int32_t MySqlForAbal::testConnection() {
    if (!handle) return -2;
    if (mysql_ping(handle) == 0) return 1;
    // After a server restart the old connection is gone although the server answers: the answer
    // is whether the session can go on, over a new connection as the next statement would make.
    return connectionUses > 0 && reopenConnection() ? 1 : 0;
}

bool MySqlForAbal::hasConnection() { return handle != nullptr; }

const char* MySqlForAbal::lastErrorText() {
    if (stato != 0 || !handle) return nullptr;
    lastError = errorText(handle);
    return lastError.c_str();
}

int32_t MySqlForAbal::lastErrorNumber(int32_t numLogico) {
    if (stato != 0 || !handle || !findTable(numLogico)) return 5104;
    return static_cast<int32_t>(mysql_errno(handle));
}

void MySqlForAbal::serverInfo(ServerInfo& out) {
    // The connection is opened by its first statement; its thread must exist before it is named
    // (a lock row with thread 0 would look abandoned).
    if (connectionUses <= 0) acquireConnection(-1);
    if (!handle) return;
    out.threadId = mysql_thread_id(handle);
    const char* info = mysql_get_host_info(handle);
    out.hostInfo = info ? info : "";
    // A thread id means something only on its own node: on a cluster the text names the node,
    // so that whoever judges the lock asks that node's process list.
    if (onCluster) out.hostInfo += format("; node %s:%d", server.c_str(), port);
}

int32_t MySqlForAbal::creaDb(const char* serverArg, const char* schemaArg, const char* user, const char* pw,
                             char* message, int32_t messageSize) {
    try {
        if (!serverArg || !schemaArg || !user || !pw) {
            putMessage(message, messageSize, nullConnectionData(serverArg, schemaArg, user, pw));
            return 5559;
        }
        if (!*serverArg || !*schemaArg || !*user) {
            putMessage(message, messageSize, missingConnectionData(serverArg, schemaArg, user));
            return 5559;
        }
        // The password travels to the server as given, but no message shows it, not even inside
        // the server's own error text: messages reach screens and logs.
        const std::string p = sqlEscape(pw, std::strlen(pw));
        auto show = [&](const std::string& text) {
            putMessage(message, messageSize, backendtexts::maskPassword(text, pw, p, kPasswordMask));
        };
        show("checkpoint 1");
        HandleGuard root{newHandle()};
        std::string connected =
            format("server = '%s', schema = '%s', utente = '%s', password=<non mostrata>", serverArg, schemaArg, user);
        show(connected);
        if (!root.h) {
            show("Errore : impossibile creare il puntatore a MySql");
            return 5106;
        }

        takeServerList(serverArg);
        hasServer = true;
        int32_t result = 0;
        // Database creation writes no trace lines.
        traceConnects = false;
        const char* tlsProblem = tlsSettingsProblem(tls);
        const bool reached = !tlsProblem && connectToServers(root.h, "root", pw, nullptr, false);
        traceConnects = true;
        if (tlsProblem) {
            show(format("Impossibile connettersi. %s", tlsProblem));
            result = 5107;
        } else if (!reached) {
            show(format("Impossibile connettersi. MySql Error(%d): %s", static_cast<int>(mysql_errno(root.h)),
                        mysql_error(root.h)));
            result = 5107;
        } else {
            // The schema is a name, not a piece of statement: quoted, whatever its characters.
            const std::string db = quotedName(schemaArg);
            const std::string u = sqlEscape(user, std::strlen(user));
            auto grantSelect = [&](const std::string& secret) {
                return format("GRANT SELECT ON mysql.* TO '%s'@'%%' IDENTIFIED BY '%s' WITH GRANT OPTION;", u.c_str(),
                              secret.c_str());
            };
            auto grantAll = [&](const std::string& secret) {
                return format("GRANT ALL PRIVILEGES ON %s.* TO '%s'@'%%' IDENTIFIED BY '%s' WITH GRANT OPTION;",
                              db.c_str(), u.c_str(), secret.c_str());
            };
            struct Step {
                std::string sql, shown;
            };
            const Step steps[] = {
                {format("DROP DATABASE IF EXISTS %s;", db.c_str()), ""},
                {format("CREATE DATABASE IF NOT EXISTS %s DEFAULT CHARSET=%s DEFAULT COLLATE %s;", db.c_str(),
                        charSet.c_str(), collation.c_str()),
                 ""},
                {grantSelect(p), grantSelect(kPasswordMask)},
                {format("USE %s", db.c_str()), ""},
                {grantAll(p), grantAll(kPasswordMask)},
                {"FLUSH PRIVILEGES;", ""},
            };
            for (const Step& step : steps) {
                unsigned int err = 0;
                if (runQuery(root.h, step.sql.c_str()) != 0)
                    err = mysql_errno(root.h);
                else
                    err = discardResults(root.h);
                if (err == 0) continue;
                const std::string& shown = step.shown.empty() ? step.sql : step.shown;
                show(format("%s error %d = %s", shown.c_str(), static_cast<int>(err), mysql_error(root.h)));
                result = mapClientError(err);
                break;
            }
            if (result == 0) show(connected);
        }
        server.clear();
        servers.clear();
        hasServer = false;
        port = -1;
        return result;
    } catch (const std::bad_alloc&) {
        putMessage(message, messageSize, "ERRORE GPF ***");
        return 5558;
    } catch (...) {
        putMessage(message, messageSize, "ERRORE GPF ***");
        return 5555;
    }
}

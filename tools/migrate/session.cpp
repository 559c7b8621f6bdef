/*
 * Wraps the library's exported calls for the tools: connect runs Sql_Init, and openTable creates
 * or opens the table under kNumLogico. backend and table then reach the global gBackend directly.
 * Call them only after openTable returned true, since they dereference gBackend and the table
 * lookup without a check. The destructor runs Sql_Close whenever connect was attempted.
 */
#include "session.h"

#include "backend/SqlForAbal.h"
#include "frame/errors.h"
#include "frame/state.h"
#include "pirasql.h"
#include "platform/platform.h"

namespace migrate {

namespace {

// Sql_Create_Table's option for an InnoDB table: batches are transactions.
constexpr int32_t kInnoDb = 110;
// Sql_OpenTable's check that the table exists on the server, with its columns read.
constexpr int32_t kCheckOnServer = 3;

std::string serverReason() {
    const char* text = Sql_GetLastErrorDesc();
    // A non-empty server description becomes " (text)" for appending; otherwise nothing is
    // appended.
    return text && *text ? std::string(" (") + text + ")" : std::string();
}

}  // namespace

std::string codeText(int32_t code) { return std::to_string(code) + " " + errorText(code); }

Session::~Session() {
    // Sql_Close runs after any Sql_Init attempt, including one that failed.
    if (started_) Sql_Close();
}

bool Session::connect(const Options& options, const char* logPrefix, std::string& message) {
    const std::string password = platform::environmentVariable("PIRASQL_PASSWORD");
    // Set before Sql_Init so that a failed start is still closed by the destructor.
    started_ = true;
    const int32_t rc =
        Sql_Init(1, options.server.c_str(), options.schema.c_str(), options.user.c_str(), password.c_str(), logPrefix);
    // A connected library whose table list could not be read still works (rc is that failure).
    if (Sql_get_stato() != 0 || !gBackend) {
        // Success is judged by the library state and gBackend, not by rc; rc is only quoted in the
        // message.
        message = "cannot connect to " + options.server + " as " + options.user + ": " + codeText(rc);
        return false;
    }
    return true;
}

bool Session::openTable(const Options& options, const std::string& index, bool create, int32_t azzeraCampi,
                        std::string& message) {
    int32_t rc = 0;
    // When creating, azzeraCampi is not passed on; the table is created as InnoDB with the named
    // index.
    if (create) {
        char noTrigger[] = "";
        rc = Sql_Create_Table(options.table.c_str(), kNumLogico, options.structure.c_str(), options.indexes.c_str(),
                              index.c_str(), 1, noTrigger, kInnoDb);
        if (rc != 0) message = "cannot create table " + options.table + ": " + codeText(rc) + serverReason();
    } else {
        rc = Sql_OpenTable(options.table.c_str(), kNumLogico, options.structure.c_str(), options.indexes.c_str(),
                           index.c_str(), azzeraCampi, kCheckOnServer, 1);
        if (rc != 0) message = "cannot open table " + options.table + ": " + codeText(rc) + serverReason();
    }
    // True only when the call returned 0 and the back-end holds a table under kNumLogico, which
    // table() relies on.
    return rc == 0 && gBackend->findTable(kNumLogico);
}

SqlForAbal& Session::backend() { return *gBackend; }

TableDef& Session::table() { return *gBackend->findTable(kNumLogico); }

}  // namespace migrate

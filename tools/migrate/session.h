// The library as the tools use it: started with Sql_Init (settings, trace, TLS as for any
// program), the table opened or created under one logical number with the exports an Abal
// program calls, then the back-end's own operations for the bulk work.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

class SqlForAbal;
struct TableDef;

namespace migrate {

class Session {
public:
    static constexpr int32_t kNumLogico = 1;
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sql_Init on the options' server and schema as their user, the password from
    // PIRASQL_PASSWORD; logPrefix names the trace file when the settings turn the trace on.
    bool connect(const Options& options, const char* logPrefix, std::string& message);
    // Sql_Create_Table (InnoDB) with create, else Sql_OpenTable, under kNumLogico with the
    // named index; azzeraCampi as Sql_OpenTable takes it.
    bool openTable(const Options& options, const std::string& index, bool create, int32_t azzeraCampi,
                   std::string& message);

    SqlForAbal& backend();
    TableDef& table();

private:
    bool started_ = false;
};

// "<code> <the library's text for it>".
std::string codeText(int32_t code);

}  // namespace migrate

// Command lines of pirasql-load and pirasql-dump: the connection, the table and its description
// texts as an Abal program passes them to Sql_OpenTable, and each tool's own options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace migrate {

enum class Tool { Load, Dump };

struct Options {
    std::string server, schema, user, table, structure, indexes;
    std::string index;  // dump: --index; empty means the first index of the list
    bool create = false;
    int64_t batch = 0;  // 0: the tool's default
    uint64_t skip = 0;
    bool newline = false;
    std::string file;
};

enum class Parsed { Run, Help, Error };

// Parses argv[1..argc-1]; on Error, message says what is wrong.
Parsed parseOptions(Tool tool, const std::vector<std::string>& args, Options& out, std::string& message);

// The usage text of a tool, ending in a newline.
std::string usage(Tool tool);

}  // namespace migrate

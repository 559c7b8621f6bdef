/*
 * Turns a tool's argument list into an Options value and supplies each tool's usage text.
 * parseOptions walks the arguments once. It takes the value after each connection option, accepts
 * --create, --batch and --skip only for Load and --index only for Dump, and treats the single
 * argument that does not start with '-' as FILE, with readCount checking the numbers. After the
 * walk it requires all six connection texts and a FILE. It returns Help at once on --help, and
 * Error with message set on the first problem, leaving out partly filled.
 */
#include "options.h"

namespace migrate {

namespace {

// A plain decimal number (digits only) no greater than limit.
bool readCount(const std::string& text, uint64_t limit, uint64_t& out) {
    // More than 19 digits is refused before the loop, so value * 10 + digit cannot wrap: the
    // largest 19-digit number, 9999999999999999999, is below 2^64 (about 1.8e19).
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // For example, "1000001" checked against kMaxBatch fails here, after every character was
    // already found to be a digit.
    if (value > limit) return false;
    out = value;
    return true;
}

}  // namespace

// The upper bound for --batch, which the error message built in parseOptions repeats as text.
constexpr uint64_t kMaxBatch = 1000000;

std::string usage(Tool tool) {
    const std::string connection =
        " --server HOST[:PORT][,HOST:PORT...] --schema NAME --user NAME --table NAME\n"
        "       --structure TEXT --indexes TEXT";
    // Only the Load text lists --create, --batch and --skip; every other tool gets the Dump text
    // with --index.
    if (tool == Tool::Load)
        return "usage: pirasql-load" + connection +
               "\n       [--create] [--batch N] [--skip N] [--newline] FILE\n"
               "Loads FILE's fixed-width records (key part, then data part, in the DOS code page) into the table.\n"
               "--batch N: records per transaction (default 8191); --skip N: resume after the first N records.\n"
               "The password comes from the PIRASQL_PASSWORD variable.\n"
               "Exit status: 0 all loaded, 1 some refused (see FILE.rejects), 2 stopped by an error.\n";
    return "usage: pirasql-dump" + connection +
           "\n       [--index NAME] [--newline] FILE\n"
           "Writes every record of the table in the order of an index (default the first) to FILE as\n"
           "fixed-width records (key part, then data part, in the DOS code page); FILE - is standard output.\n"
           "The password comes from the PIRASQL_PASSWORD variable.\n"
           "Records that do not hold the server's values exactly are listed in FILE.inexact.\n"
           "Exit status: 0 written, 1 written with inexact records, 2 stopped by an error.\n";
}

Parsed parseOptions(Tool tool, const std::vector<std::string>& args, Options& out, std::string& message) {
    // Resetting first keeps any earlier contents of out from surviving into this parse.
    out = Options();
    bool haveFile = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The value lambda advances i past the value so the loop does not read it again as an
        // option; a value that starts with '-' is still taken, so "--table -x" sets the table to
        // "-x".
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                message = "missing value after " + arg;
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string text;
        // Help is returned on sight, so arguments after it are never examined and the
        // required-option checks below do not run.
        if (arg == "--help" || arg == "-h") {
            return Parsed::Help;
        } else if (arg == "--server") {
            if (!value(out.server)) return Parsed::Error;
        } else if (arg == "--schema") {
            if (!value(out.schema)) return Parsed::Error;
        } else if (arg == "--user") {
            if (!value(out.user)) return Parsed::Error;
        } else if (arg == "--table") {
            if (!value(out.table)) return Parsed::Error;
        } else if (arg == "--structure") {
            if (!value(out.structure)) return Parsed::Error;
        } else if (arg == "--indexes") {
            if (!value(out.indexes)) return Parsed::Error;
        } else if (arg == "--newline") {
            out.newline = true;
        } else if (tool == Tool::Load && arg == "--create") {
            out.create = true;
        } else if (tool == Tool::Load && (arg == "--batch" || arg == "--skip")) {
            if (!value(text)) return Parsed::Error;
            uint64_t n = 0;
            const bool batch = arg == "--batch";
            // --batch must be 1 to kMaxBatch, so "--batch 0" passes readCount but is refused by
            // the n == 0 test; --skip accepts up to UINT64_MAX / 2.
            if (!readCount(text, batch ? kMaxBatch : UINT64_MAX / 2, n) || (batch && n == 0)) {
                message = batch ? "--batch takes a number of records from 1 to 1000000, not '" + text + "'"
                                : "--skip takes a number of records, not '" + text + "'";
                return Parsed::Error;
            }
            if (batch)
                out.batch = static_cast<int64_t>(n);
            else
                out.skip = n;
        } else if (tool == Tool::Dump && arg == "--index") {
            if (!value(out.index)) return Parsed::Error;
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            message =
                "the password is never taken from the command line, where other users can read it: set "
                "PIRASQL_PASSWORD";
            return Parsed::Error;
        } else if (arg.size() > 1 && arg[0] == '-') {
            message = "unknown option " + arg;
            return Parsed::Error;
        } else if (haveFile) {
            message = "one FILE only: '" + out.file + "' and '" + arg + "'";
            return Parsed::Error;
        } else {
            out.file = arg;
            haveFile = true;
        }
    }
    // Required options are checked only after the whole list is read, so they may come in any
    // order.
    if (out.server.empty() || out.schema.empty() || out.user.empty() || out.table.empty() || out.structure.empty() ||
        out.indexes.empty()) {
        message = "--server, --schema, --user, --table, --structure and --indexes are needed";
        return Parsed::Error;
    }
    // An empty-string argument sets haveFile but leaves file empty, and is refused here.
    if (!haveFile || out.file.empty()) {
        message = "no FILE given";
        return Parsed::Error;
    }
    return Parsed::Run;
}

}  // namespace migrate

// pirasql-load: loads a file of fixed-width Abal records into a table, at the server's speed.
//
//   pirasql-load --server HOST[:PORT][,...] --schema NAME --user NAME --table NAME
//                --structure TEXT --indexes TEXT [--create] [--batch N] [--skip N] [--newline] FILE
//
// Each record of FILE is the key part followed by the data part as Sql_Append_Record takes them
// for the structure text, in the DOS code page (with --newline each is followed by a '\n').
// Every record goes through the library's own conversion and append statement, so the row it
// loads is the row Sql_Append_Record writes; a batch (8191 records unless --batch says
// otherwise) is one transaction, sent as one LOAD DATA LOCAL INFILE of those values. A file that does not hold whole
// records, or a structure text that does not parse, stops the load before anything is written. A record the server
// refuses goes to FILE.rejects with its number and the server's reason, and the others load. --skip N resumes after the
// first N records. The password comes from PIRASQL_PASSWORD, never from the command line.
// Exit status: 0 all loaded, 1 some refused, 2 stopped by an error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "definition.h"
#include "loader.h"
#include "options.h"
#include "progress.h"
#include "recordfile.h"
#include "session.h"
#include "tabledef/TableDef.h"

namespace {

using namespace migrate;

constexpr const char* kTool = "pirasql-load";

int stop(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return 2;
}

// The bytes an INSERT may have: the server's packet size, with room for every character of the
// statement growing to three bytes in UTF-8. (A batch the server does not take whole goes again
// as INSERTs.)
size_t statementBytes(SqlForAbal& b) {
    std::string packet;
    int64_t bytes = 16 << 20;
    if (b.dbQueryStringResult(Session::kNumLogico, "SELECT @@max_allowed_packet", packet) == 0 && !packet.empty())
        bytes = std::strtoll(packet.c_str(), nullptr, 10);
    return static_cast<size_t>(std::clamp<int64_t>(bytes / 3 - 4096, 64 << 10, 16 << 20));
}

int run(const std::vector<std::string>& args) {
    Options options;
    std::string message;
    switch (parseOptions(Tool::Load, args, options, message)) {
        case Parsed::Help:
            std::fputs(usage(Tool::Load).c_str(), stdout);
            return 0;
        case Parsed::Error:
            std::fprintf(stderr, "%s: %s\n%s", kTool, message.c_str(), usage(Tool::Load).c_str());
            return 2;
        case Parsed::Run:
            break;
    }

    // Everything that can be checked without the server is checked before anything is written.
    Layout layout;
    layout.newline = options.newline;
    const std::string index = firstIndexName(options.indexes);
    int32_t rc = describeRecord(options.structure, options.indexes, index, layout, message);
    if (rc != 0) return stop("the structure text does not parse: " + message + " (" + codeText(rc) + ")");
    uint64_t records = 0;
    if (!checkRecordFile(options.file, layout, records, message))
        return stop(options.file + ": " + message + "; nothing was written");
    if (options.skip > records)
        return stop("--skip " + std::to_string(options.skip) + " passes the end of " + options.file + ", which has " +
                    std::to_string(records) + " records");

    Session session;
    if (!session.connect(options, kTool, message)) return stop(message);
    if (!session.openTable(options, index, options.create, 0, message)) return stop(message);
    const TableDef& t = session.table();
    if (t.keyLength != layout.keyLength || t.dataLength != layout.dataLength)
        return stop("the open table's record (" + std::to_string(t.keyLength) + " + " + std::to_string(t.dataLength) +
                    " bytes) is not the one the structure text describes");

    LoadSettings settings;
    if (options.batch > 0) settings.batch = options.batch;
    settings.statementBytes = statementBytes(session.backend());
    settings.skip = options.skip;
    settings.rejectsPath = options.file + ".rejects";
    RejectsFile rejects(settings.rejectsPath, options.skip > 0);
    RecordReader reader(layout);
    if (!reader.open(options.file, options.skip, message)) return stop(message);

    Progress progress(stderr, isatty(STDERR_FILENO) == 1, kTool, records - options.skip, steadySeconds);
    Loader loader(session.backend(), Session::kNumLogico, layout, settings);
    const LoadReport report = loader.run(reader, rejects, &progress);
    progress.finish();

    const double seconds = progress.elapsed();
    std::printf("loaded %llu, rejected %llu, %.2f s, %.0f records/s\n", static_cast<unsigned long long>(report.loaded),
                static_cast<unsigned long long>(report.rejected), seconds,
                seconds > 0 ? static_cast<double>(report.done) / seconds : 0.0);
    std::fflush(stdout);
    if (report.withoutLocalInfile)
        std::fprintf(stderr,
                     "%s: the server does not take LOAD DATA LOCAL INFILE (its local_infile is off): the records went "
                     "in as INSERT statements, more slowly\n",
                     kTool);
    if (report.rejected > 0)
        std::fprintf(stderr, "%s: %llu records refused, listed with the server's reasons in %s\n", kTool,
                     static_cast<unsigned long long>(report.rejected), settings.rejectsPath.c_str());
    if (report.stopped) {
        const unsigned long long through = options.skip + report.done;
        stop(report.error);
        std::fprintf(stderr, "%s: records 1 to %llu are done; resume with --skip %llu\n", kTool, through, through);
        return 2;
    }
    return report.rejected > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return stop(std::string("stopped: ") + e.what());
    } catch (...) {
        return stop("stopped by an unexpected error");
    }
}

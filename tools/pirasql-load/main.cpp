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
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "command.h"
#include "definition.h"
#include "loader.h"
#include "options.h"
#include "progress.h"
#include "recordfile.h"
#include "session.h"
#include "tabledef/TableDef.h"

namespace {

using namespace migrate;

constexpr Tool kTool = Tool::Load;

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
    std::string index, message;
    Layout layout;
    // Everything that can be checked without the server is checked before anything is written.
    int status = begin(kTool, args, options, index, layout);
    if (status != kGoOn) return status;
    uint64_t records = 0;
    if (!checkRecordFile(options.file, layout, records, message))
        return stop(kTool, options.file + ": " + message + "; nothing was written");
    if (options.skip > records)
        return stop(kTool, "--skip " + std::to_string(options.skip) + " passes the end of " + options.file +
                               ", which has " + std::to_string(records) + " records");

    Session session;
    status = openSession(kTool, session, options, index, options.create, 0);
    if (status != kGoOn) return status;
    const TableDef& t = session.table();
    if (t.keyLength != layout.keyLength || t.dataLength != layout.dataLength)
        return stop(kTool, "the open table's record (" + std::to_string(t.keyLength) + " + " +
                               std::to_string(t.dataLength) + " bytes) is not the one the structure text describes");

    LoadSettings settings;
    if (options.batch > 0) settings.batch = options.batch;
    settings.statementBytes = statementBytes(session.backend());
    settings.skip = options.skip;
    settings.rejectsPath = options.file + ".rejects";
    RejectsFile rejects(settings.rejectsPath, options.skip > 0);
    RecordReader reader(layout);
    if (!reader.open(options.file, options.skip, message)) return stop(kTool, message);

    Progress progress(stderr, isatty(STDERR_FILENO) == 1, toolName(kTool), records - options.skip, steadySeconds);
    Loader loader(session.backend(), Session::kNumLogico, layout, settings);
    const LoadReport report = loader.run(reader, rejects, &progress);
    progress.finish();

    const double seconds = progress.elapsed();
    std::printf("loaded %llu, rejected %llu, %.2f s, %.0f records/s\n", static_cast<unsigned long long>(report.loaded),
                static_cast<unsigned long long>(report.rejected), seconds,
                seconds > 0 ? static_cast<double>(report.done) / seconds : 0.0);
    std::fflush(stdout);
    if (report.withoutLocalInfile)
        stop(kTool,
             "the server does not take LOAD DATA LOCAL INFILE (its local_infile is off): the records went in as INSERT "
             "statements, more slowly");
    if (report.rejected > 0)
        stop(kTool, std::to_string(report.rejected) + " records refused, listed with the server's reasons in " +
                        settings.rejectsPath);
    if (report.stopped) {
        const std::string through = std::to_string(options.skip + report.done);
        stop(kTool, report.error);
        return stop(kTool, "records 1 to " + through + " are done; resume with --skip " + through);
    }
    return report.rejected > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return guardedMain(kTool, argc, argv, run); }

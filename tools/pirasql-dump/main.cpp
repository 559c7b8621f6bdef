// pirasql-dump: writes every record of a table to a file of fixed-width Abal records.
//
//   pirasql-dump --server HOST[:PORT][,...] --schema NAME --user NAME --table NAME
//                --structure TEXT --indexes TEXT [--index NAME] [--newline] FILE
//
// Records come in the order of the index (default the first of the list), each the key part and
// the data part exactly as Sql_get_record returns them for the structure text (text in the DOS
// code page), with --newline each followed by a '\n': the format pirasql-load reads. FILE is
// written under a temporary name and takes its own name only once every record is in it; - is
// standard output. A record that does not hold the server's values exactly is listed in
// FILE.inexact (on standard error with -) with the fields at fault. The password comes from
// PIRASQL_PASSWORD, never from the command line.
// Exit status: 0 written, 1 written with records listed as inexact, 2 stopped by an error.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "definition.h"
#include "dumper.h"
#include "options.h"
#include "progress.h"
#include "session.h"
#include "tabledef/TableDef.h"

namespace {

using namespace migrate;

constexpr Tool kTool = Tool::Dump;
// Sql_OpenTable's azzeraCampi: fields that are never read come back as their empty values.
constexpr int32_t kResetUnreadFields = 1;

int run(const std::vector<std::string>& args) {
    Options options;
    std::string index;
    Layout layout;
    int status = begin(kTool, args, options, index, layout);
    if (status != kGoOn) return status;
    Session session;
    status = openSession(kTool, session, options, index, false, kResetUnreadFields);
    if (status != kGoOn) return status;

    const bool toStdout = options.file == "-";
    const std::string partial = options.file + ".partial";
    std::FILE* out = toStdout ? stdout : std::fopen(partial.c_str(), "wb");
    if (!out) return stop(kTool, "cannot write " + partial);
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());

    // Records that are not the server's values exactly are listed beside the file.
    const std::string inexactPath = toStdout ? std::string() : options.file + ".inexact";
    if (!toStdout) std::remove(inexactPath.c_str());
    std::FILE* inexactList = toStdout ? stderr : nullptr;
    const InexactRecord listInexact = [&](uint64_t number, const std::vector<std::string>& fields) {
        if (!inexactList) inexactList = std::fopen(inexactPath.c_str(), "w");
        if (!inexactList) return;
        std::string names;
        for (const std::string& f : fields) names += (names.empty() ? "" : ",") + f;
        std::fprintf(inexactList, "%s%llu\t%s\n", toStdout ? "inexact: " : "", static_cast<unsigned long long>(number),
                     names.c_str());
    };

    const double started = steadySeconds();
    DumpReport report = dumpTable(session.backend(), Session::kNumLogico, layout, out, listInexact);
    if (inexactList && inexactList != stderr && std::fclose(inexactList) != 0 && !report.stopped) {
        report.stopped = true;
        report.error = "cannot write " + inexactPath;
    }
    const bool flushed = std::fflush(out) == 0;
    if (!toStdout) {
        const bool closed = std::fclose(out) == 0;
        if (!report.stopped && !(flushed && closed)) {
            report.stopped = true;
            report.error = "cannot write " + partial;
        }
        if (report.stopped || std::rename(partial.c_str(), options.file.c_str()) != 0) {
            std::remove(partial.c_str());
            std::remove(inexactPath.c_str());
            return stop(kTool, report.stopped ? report.error : "cannot name the file " + options.file);
        }
    } else if (report.stopped || !flushed) {
        return stop(kTool, report.stopped ? report.error : "cannot write the records");
    }
    const double seconds = steadySeconds() - started;
    std::fprintf(stderr, "%s: %llu records, %.2f s, %.0f records/s\n", toolName(kTool),
                 static_cast<unsigned long long>(report.records), seconds,
                 seconds > 0 ? static_cast<double>(report.records) / seconds : 0.0);
    if (report.inexact == 0) return 0;
    stop(kTool, std::to_string(report.inexact) +
                    " records do not hold the server's values exactly (a character outside the code pages, a NULL, "
                    "a number wider than its field): listed in " +
                    (toStdout ? std::string("the inexact: lines above") : inexactPath));
    return 1;
}

}  // namespace

int main(int argc, char** argv) { return guardedMain(kTool, argc, argv, run); }

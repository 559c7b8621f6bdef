// pirasql-dump: writes every record of a table to a file of fixed-width Abal records.
//
//   pirasql-dump --server HOST[:PORT][,...] --schema NAME --user NAME --table NAME
//                --structure TEXT --indexes TEXT [--index NAME] [--newline] FILE
//
// Records come in the order of the index (default the first of the list), each the key part and
// the data part exactly as Sql_get_record returns them for the structure text (text in the DOS
// code page), with --newline each followed by a '\n': the format pirasql-load reads. FILE is
// written under a temporary name and takes its own name only once every record is in it; - is
// standard output. The password comes from PIRASQL_PASSWORD, never from the command line.
// Exit status: 0 written, 2 stopped by an error.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "definition.h"
#include "dumper.h"
#include "options.h"
#include "progress.h"
#include "session.h"
#include "tabledef/TableDef.h"

namespace {

using namespace migrate;

constexpr const char* kTool = "pirasql-dump";
// Sql_OpenTable's azzeraCampi: fields that are never read come back as their empty values.
constexpr int32_t kResetUnreadFields = 1;

int stop(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return 2;
}

int run(const std::vector<std::string>& args) {
    Options options;
    std::string message;
    switch (parseOptions(Tool::Dump, args, options, message)) {
        case Parsed::Help:
            std::fputs(usage(Tool::Dump).c_str(), stdout);
            return 0;
        case Parsed::Error:
            std::fprintf(stderr, "%s: %s\n%s", kTool, message.c_str(), usage(Tool::Dump).c_str());
            return 2;
        case Parsed::Run:
            break;
    }
    Layout layout;
    layout.newline = options.newline;
    const std::string index = options.index.empty() ? firstIndexName(options.indexes) : options.index;
    int32_t rc = describeRecord(options.structure, options.indexes, index, layout, message);
    if (rc != 0) return stop("the structure text does not parse: " + message + " (" + codeText(rc) + ")");

    Session session;
    if (!session.connect(options, kTool, message)) return stop(message);
    if (!session.openTable(options, index, false, kResetUnreadFields, message)) return stop(message);

    const bool toStdout = options.file == "-";
    const std::string partial = options.file + ".partial";
    std::FILE* out = toStdout ? stdout : std::fopen(partial.c_str(), "wb");
    if (!out) return stop("cannot write " + partial);
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());

    const double started = steadySeconds();
    DumpReport report = dumpTable(session.backend(), Session::kNumLogico, layout, out);
    const bool flushed = std::fflush(out) == 0;
    if (!toStdout) {
        const bool closed = std::fclose(out) == 0;
        if (!report.stopped && !(flushed && closed)) {
            report.stopped = true;
            report.error = "cannot write " + partial;
        }
        if (report.stopped || std::rename(partial.c_str(), options.file.c_str()) != 0) {
            std::remove(partial.c_str());
            return stop(report.stopped ? report.error : "cannot name the file " + options.file);
        }
    } else if (report.stopped || !flushed) {
        return stop(report.stopped ? report.error : "cannot write the records");
    }
    const double seconds = steadySeconds() - started;
    std::fprintf(stderr, "%s: %llu records, %.2f s, %.0f records/s\n", kTool,
                 static_cast<unsigned long long>(report.records), seconds,
                 seconds > 0 ? static_cast<double>(report.records) / seconds : 0.0);
    return 0;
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

// pirasql-trace: a report of one or more trace files of the library, as text on the terminal
// and, on request, as one HTML page.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "analyzer.h"
#include "input.h"
#include "render.h"

using namespace tracereport;

namespace {

// Printed whole by -h/--help, and again after every command-line error message.
const char* kUsage =
    "usage: pirasql-trace [options] FILE...\n"
    "Reads trace files (PiraSqlLog...csv, their rotated ...-1.csv predecessors, in any order)\n"
    "and error files (PiraSqlErr...csv) and reports calls, durations, errors and tables.\n"
    "\n"
    "  --html FILE       also write the report as one self-contained HTML page\n"
    "  --top N           how many of the slowest calls to list (default 20)\n"
    "  --layout COLUMNS  columns in front of Level for files without a title line:\n"
    "                    a list of logID,Date,gCounter,Profiler, or none\n"
    "                    (without it the columns are recognised from the lines)\n"
    "  --flags VALUE     the same, from the SqlLogFlags value (for example 0x30076)\n"
    "  --codepage CP     code page of the text columns: 1252 (default), 850, latin1, utf-8\n"
    "  --no-progress     no progress line, even on a terminal\n"
    "  -h, --help        this text\n"
    "\n"
    "Exit status: 0 with a report, 1 when no file could be read, 2 for a wrong command line.\n";

// Writes the message and the usage text to stderr and returns 2, the exit status for a wrong
// command line, so each check in main can simply return its result.
int usageError(const std::string& msg) {
    std::cerr << "pirasql-trace: " << msg << "\n" << kUsage;
    return 2;
}

}  // namespace

// Reads every given file into one Report through the Analyzer, prints the text report to stdout
// and, with --html, also writes the page. It returns 0 when at least one file was readable, 1 when
// none was or the HTML file could not be written, and 2 for a wrong command line.
int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string htmlPath;
    InputOptions input;
    RenderOptions render;
    Report report;
    bool progress = true;
    bool layoutSet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Accepts both "--top=5" and "--top 5". In the first form the value is the text after '='
        // and a is cut back to "--top". In the second form the next argument is consumed,
        // advancing i so the loop does not treat it as a file. It returns false when nothing
        // follows.
        auto value = [&](std::string& out) {
            size_t eq = a.find('=');
            if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
                out = a.substr(eq + 1);
                a.resize(eq);
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        // The option name is taken before any '=', so "--top=5" is matched as "--top" before
        // value() splits it.
        std::string name = a.substr(0, a.find('='));
        if (name == "-h" || name == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (name == "--html") {
            if (!value(htmlPath) || htmlPath.empty()) return usageError("--html needs a file name");
        } else if (name == "--top") {
            if (!value(v)) return usageError("--top needs a number");
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // end points at the first character strtol did not use, so "5x" leaves *end non-zero
            // and is rejected.
            if (!end || *end || n < 0 || n > 100000) return usageError("--top needs a number from 0 to 100000");
            report.top = static_cast<size_t>(n);
        } else if (name == "--layout") {
            // layoutSet makes --layout and --flags exclusive, and each may be given only once.
            if (layoutSet) return usageError("give --layout or --flags once");
            std::string err;
            if (!value(v) || !Layout::fromList(v, input.layout, err)) return usageError("--layout: " + err);
            input.layoutGiven = layoutSet = true;
        } else if (name == "--flags") {
            if (layoutSet) return usageError("give --layout or --flags once");
            if (!value(v)) return usageError("--flags needs a value");
            char* end = nullptr;
            // Base 0 lets strtoul read decimal, "0x" hex or leading-zero octal, so "0x30076"
            // works. The v.empty() check is needed because an empty string leaves *end at its
            // terminator.
            unsigned long f = std::strtoul(v.c_str(), &end, 0);
            if (!end || *end || v.empty() || f > 0xFFFFFFFFul) return usageError("--flags: not a number: " + v);
            input.layout = Layout::fromFlags(static_cast<uint32_t>(f));
            input.layoutGiven = layoutSet = true;
        } else if (name == "--codepage") {
            if (!value(v) || !parseCodePage(v, render.codePage))
                return usageError("--codepage: 1252, 850, latin1 or utf-8");
        } else if (name == "--no-progress") {
            progress = false;
        } else if (a == "--") {
            for (++i; i < argc; ++i) files.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usageError("no trace file given");

    // A progress line only where a person watches it.
    const bool tty = progress && isatty(STDERR_FILENO);
    // lastShown starts at the current time, so the first update appears only after 250 ms unless
    // reading finishes sooner.
    auto lastShown = std::chrono::steady_clock::now();
    bool shown = false;
    if (tty) {
        input.progress = [&](uint64_t done, uint64_t total) {
            auto now = std::chrono::steady_clock::now();
            // Draws at most one update per 250 ms, but a call with done >= total always draws, so
            // the last line shows the finished count. For example, done = 3 MiB of total = 10 MiB
            // shows "3 of 10 MB (30%)".
            if (now - lastShown < std::chrono::milliseconds(250) && done < total) return;
            lastShown = now;
            shown = true;
            // The leading \r returns to the start of the line so each update overwrites the last
            // one. The trailing spaces cover what a longer earlier line left behind.
            std::fprintf(
                stderr, "\rreading: %llu of %llu MB (%d%%)  ", static_cast<unsigned long long>(done >> 20),
                static_cast<unsigned long long>(total >> 20),
                total ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)) : 100);
            std::fflush(stderr);
        };
    }

    Analyzer analyzer(report);
    readInputs(files, input, report, analyzer);
    // Blanks the progress line with 60 spaces only if one was drawn, so later stderr messages
    // start on a clean line.
    if (shown) std::fprintf(stderr, "\r%60s\r", "");

    // A word on stderr about each file that could not be read, as well as in the report.
    for (const FileInfo& f : report.files)
        if (f.skipped)
            for (const std::string& p : f.problems) std::cerr << "pirasql-trace: " << f.path << ": " << p << "\n";

    renderText(report, std::cout, render);
    if (!htmlPath.empty()) {
        // If opening fails, the stream is false and renderHtml is skipped. The stream is tested
        // again afterwards, so a failure during writing also ends with status 1.
        std::ofstream html(htmlPath, std::ios::binary | std::ios::trunc);
        if (html) renderHtml(report, html, render);
        if (!html) {
            std::cerr << "pirasql-trace: cannot write " << htmlPath << "\n";
            return 1;
        }
    }
    // The text report is printed even when no file was readable; only the exit status tells the
    // difference.
    return report.readableFiles() > 0 ? 0 : 1;
}

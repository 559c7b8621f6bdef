// Turns the stream of trace lines into the report: pairs begin and end lines, times the
// calls, counts per export and per table, groups the errors.
#pragma once

#include <string>
#include <vector>

#include "report.h"
#include "traceparse.h"

namespace tracereport {

class Analyzer {
public:
    explicit Analyzer(Report& report) : r_(report) {}

    // The file the next lines come from (its name shows where things were seen).
    void beginFile(const std::string& displayName) { file_ = displayName; }
    // A line of a trace file.
    void line(const TraceLine& l, uint64_t lineNo);
    // A line of an error file: only its errors are taken, into a section of their own,
    // because the same lines usually sit in the trace files too.
    void errorFileLine(const TraceLine& l, uint64_t lineNo);
    // A new process run starts (a new log was opened): calls still open are unfinished.
    void newRun();
    // End of all input.
    void finish();

    // What the end line says about the result: "returned=(%d)'%s'" and its variants.
    static bool parseResult(std::string_view message, int32_t& code, std::string& text);
    // Whether a result means a failure of that export (rather than an outcome such as
    // "not found", or a count).
    static bool isFailure(std::string_view exportName, int32_t code);
    // "bSql_Down optimized" -> "Sql_Down" with readAhead; false when not an export's line.
    static bool exportOf(std::string_view codeLocation, char prefix, std::string& name, bool& readAhead);

private:
    struct OpenCall {
        std::string exportName, table, statement;
        int32_t numLogico = -1;
        bool readAhead = false;
        bool nested = false;  // another call began inside: the profiler column restarted
        bool hasCounter = false, hasDate = false;
        int64_t counterUs = 0, dateUs = 0;
        uint64_t statements = 0;
        Seen seen;
    };
    struct Moment {
        bool valid = false;
        bool hasCounter = false, hasDate = false, hasProfiler = false;
        int64_t counterUs = 0, dateUs = 0, profilerUs = 0;
    };

    ExportStats& exportStats(const std::string& name);
    Seen seenOf(const TraceLine& l, uint64_t lineNo) const;
    void begin(const TraceLine& l, uint64_t lineNo, const std::string& name, bool readAhead);
    void end(const TraceLine& l, uint64_t lineNo, const std::string& name);
    void single(const TraceLine& l, uint64_t lineNo, const std::string& name);
    void complete(OpenCall& call, const TraceLine& l);
    void unfinished(OpenCall& call);
    void errors(const TraceLine& l, uint64_t lineNo, std::map<std::string, ErrorGroup>& groups, bool liveStream);
    ErrorGroup& group(std::map<std::string, ErrorGroup>& groups, const std::string& category, const std::string& kind,
                      const std::string& sample, const Seen& seen);
    void timelineAdd(const TraceLine& l, int64_t us, bool error, const std::string& label);
    void closeSegment();

    Report& r_;
    std::string file_;
    std::vector<OpenCall> stack_;
    Moment recovery_;  // a lost connection being recovered

    // The current run: its clock for the gaps between calls.
    enum class Clock { unknown, none, counter, date } segClock_ = Clock::unknown;
    int64_t segFirst_ = 0, segLast_ = 0, segInside_ = 0;
    bool segHasCalls_ = false;
    bool runHasLines_ = false;
    double counterOffset_ = 0, lastCounter_ = 0;
    uint64_t callNumber_ = 0;
};

}  // namespace tracereport

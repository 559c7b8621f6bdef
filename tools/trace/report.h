// What the report holds: figures gathered while the trace lines stream past, in memory that
// does not grow with the length of the trace.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tracereport {

// Durations of one export: exact figures, every sample while there are few of them, and a
// fine logarithmic histogram (about 2 % wide buckets) once there are many.
class DurationStats {
public:
    static constexpr size_t kExactSamples = 20000;
    static constexpr int kBucketsPerDoubling = 32;
    static constexpr int kBuckets = 48 * kBucketsPerDoubling;  // up to 2^48 us, about 9 years
    // Coarse buckets for pictures: four per decade from 1 us to 10^5 s.
    static constexpr int kDisplayBuckets = 45;

    void add(int64_t us);
    uint64_t count() const { return count_; }
    int64_t total() const { return total_; }
    int64_t max() const { return max_; }
    int64_t min() const { return count_ ? min_ : 0; }
    int64_t mean() const { return count_ ? total_ / static_cast<int64_t>(count_) : 0; }
    // The q-quantile (0..1) by the nearest-rank rule; exact while every sample is kept, else
    // the upper edge of the bucket that holds it (never above the maximum).
    int64_t percentile(double q) const;
    bool exact() const { return count_ <= kExactSamples; }
    const std::vector<uint64_t>& display() const { return display_; }
    // Lower edge in microseconds of display bucket i.
    static double displayEdge(int i);

private:
    static int bucketOf(int64_t us);
    static int64_t bucketUpper(int b);
    uint64_t count_ = 0;
    int64_t total_ = 0, max_ = 0, min_ = 0;
    std::vector<int64_t> samples_;
    std::vector<uint32_t> buckets_;
    std::vector<uint64_t> display_ = std::vector<uint64_t>(kDisplayBuckets, 0);
};

struct CodeCount {
    uint64_t count = 0;
    std::string text;  // the text the end line gave with the code
};

enum class DurationSource { none, profiler, counter, date };
const char* durationSourceName(DurationSource s);

struct ExportStats {
    std::string name;
    uint64_t calls = 0;
    uint64_t unfinished = 0;      // begin line without an end line
    uint64_t readAheadCalls = 0;  // "optimized" begin lines
    uint64_t singleLine = 0;      // entries written as one line (no begin/end pair)
    std::map<int32_t, CodeCount> codes;
    DurationStats durations;
    uint64_t bySource[4] = {0, 0, 0, 0};
};

struct TableStats {
    std::string name;
    uint64_t calls = 0;
    uint64_t searches = 0, browseSteps = 0, appends = 0, updates = 0, deletes = 0, locks = 0;
    uint64_t browseWithoutStatement = 0;
    uint64_t readAheadSteps = 0;
    uint64_t statements = 0;
};

// Where and when a line was seen: the date column when the file has one, else the file and line.
struct Seen {
    bool hasTime = false;
    int64_t timeUs = 0;
    std::string when;   // the date column, or empty
    std::string where;  // file:line
};

struct ErrorGroup {
    std::string category;  // "result", "server error", "connect error", "recovery", "fault", "library"
    std::string kind;      // shown as the group's title
    std::string sample;    // the first message of the group
    uint64_t count = 0;
    Seen first, last;
    std::map<std::string, uint64_t> exports;  // which exports it happened in (first few)
    // Recoveries: how long they took, when the trace tells.
    uint64_t timed = 0;
    int64_t totalUs = 0, maxUs = 0;
};

struct SlowCall {
    int64_t us = 0;
    DurationSource source = DurationSource::none;
    std::string exportName, table, statement, resultText;
    int32_t numLogico = -1;
    bool hasCode = false;
    int32_t code = 0;
    Seen begin;
};

struct FileInfo {
    std::string path;
    std::string kind;  // "trace", "error file"
    uint64_t bytes = 0, lines = 0, parsed = 0, titles = 0, garbage = 0, overlong = 0;
    std::string layout;                  // as describe() gives it
    std::string layoutSource;            // "title line", "command line", "guessed from the lines"
    std::vector<std::string> problems;   // messages for the operator
    std::vector<uint64_t> garbageLines;  // the first few line numbers
    bool skipped = false;                // not read at all (or given up early)
    int chain = -1, chainPart = 0;
};

// Calls over the run, in a fixed number of bins that widen as the run grows.
struct Timeline {
    static constexpr int kBins = 240;
    static constexpr size_t kMaxMarks = 400;
    std::string axis;  // "date", "gCounter", "call number"
    bool started = false;
    double origin = 0, width = 1;  // in axis units (seconds, or calls)
    struct Bin {
        uint64_t calls = 0, errors = 0;
        int64_t maxUs = 0;
    };
    std::vector<Bin> bins = std::vector<Bin>(kBins);
    struct Mark {
        double x;
        std::string label;
    };
    std::vector<Mark> marks;  // errors, while there are not too many
    uint64_t marksDropped = 0;
    void add(double x, int64_t us, bool error, const std::string& label);
    double end() const { return origin + width * kBins; }

private:
    void widen();
};

struct Report {
    std::vector<FileInfo> files;
    std::map<std::string, ExportStats> exports;
    std::map<std::string, TableStats> tables;
    std::map<std::string, ErrorGroup> errors;           // key: category + kind
    std::map<std::string, ErrorGroup> errorFileGroups;  // from error files, kept apart
    std::vector<SlowCall> slowest;                      // longest first
    size_t top = 20;
    uint64_t calls = 0, unfinished = 0, endsWithoutBegin = 0, statements = 0;
    bool statementsVisible = false;
    std::vector<SlowCall> unfinishedCalls;  // the first few
    // Time inside calls against time between them, over the segments whose clock tells.
    int64_t insideUs = 0, betweenUs = 0;
    bool gapsKnown = false;
    std::string gapClock;
    uint64_t runs = 0;  // segments: one per process run seen
    uint64_t bySource[4] = {0, 0, 0, 0};
    Timeline timeline;
    std::string codePage;
    bool anyDate = false;
    std::string firstDate, lastDate;
    int64_t firstDateUs = 0, lastDateUs = 0;

    // The duration source used for most calls (none when no call had one).
    DurationSource mainSource() const;
    uint64_t readableFiles() const;
};

}  // namespace tracereport

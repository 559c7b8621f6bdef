// The plain-text report.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "render.h"

namespace tracereport {

namespace {

// Pads s to w display columns, counting each byte that is not a UTF-8 continuation byte (10xxxxxx)
// as one column; with right set the spaces go in front, so numbers right-align. A text already w
// columns or wider comes back unchanged, so it overruns its column rather than being cut. Example:
// "caffè" is 6 bytes but 5 columns, so pad("caffè", 8) adds 3 spaces.
std::string pad(std::string s, size_t w, bool right = false) {
    // Width by code points, so converted texts line up.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    if (n >= w) return s;
    return right ? std::string(w - n, ' ') + s : s + std::string(w - n, ' ');
}

// Cuts s to at most n bytes and appends "...".
std::string cutText(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    // s[n] exists here because s is longer than n; stepping k back over continuation bytes makes
    // the cut land on a character's first byte, so a multi-byte character is dropped whole instead
    // of split.
    size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;  // whole characters
    return s.substr(0, k) + "...";
}

// A Seen prints as its date column followed by file:line in parentheses, or as file:line alone
// when the line had no date.
std::string seenText(const Seen& s) { return s.when.empty() ? s.where : s.when + " (" + s.where + ")"; }

}  // namespace

// Gives "-" when the whole is zero or negative, which avoids dividing by zero; otherwise one
// decimal and a percent sign, e.g. 1 of 3 gives "33.3%".
std::string percentText(double part, double whole) {
    if (whole <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * part / whole);
    return buf;
}

std::string exportsDurationNote(const Report& r) {
    std::string s;
    // The names are indexed like bySource, in DurationSource order (none, profiler, counter,
    // date), so they must stay in that order.
    const char* names[4] = {"no duration", "Profiler column", "gCounter column", "Date column"};
    // The timed sources come first and "no duration" comes last; sources with no calls are left
    // out. Example: bySource {2, 5, 0, 0} gives "Profiler column for 5 calls, no duration for 2
    // calls".
    for (int i : {1, 2, 3, 0}) {
        if (!r.bySource[i]) continue;
        if (!s.empty()) s += ", ";
        s +=
            std::string(names[i]) + " for " + std::to_string(r.bySource[i]) + (r.bySource[i] == 1 ? " call" : " calls");
    }
    // The millisecond warning is added only when the Date column is the sole timed source.
    if (r.bySource[3] && !r.bySource[1] && !r.bySource[2]) s += " (millisecond steps: short calls show as 0)";
    return s.empty() ? "no calls" : s;
}

// Gives "-" when the table had no browse steps and "unknown" when the trace shows no statements;
// otherwise a text such as "1/1 100.0%".
std::string readAheadText(const TableStats& t, bool statementsVisible) {
    if (t.browseSteps == 0) return "-";
    if (!statementsVisible) return "unknown";
    return std::to_string(t.browseWithoutStatement) + "/" + std::to_string(t.browseSteps) + " " +
           percentText(static_cast<double>(t.browseWithoutStatement), static_cast<double>(t.browseSteps));
}

// Writes the sections in a fixed order: header, files, per export, slowest calls, errors, per
// table and the time split, then unfinished calls only when there are any. The lambda u converts
// trace text from o.codePage to UTF-8; it is applied to tables, statements, result texts and error
// kinds, but not to export names or paths.
void renderText(const Report& r, std::ostream& out, const RenderOptions& o) {
    auto u = [&](const std::string& s) { return toUtf8(s, o.codePage); };
    out << "pirasql trace report\n====================\n";
    // Line totals include skipped files.
    uint64_t lines = 0, skipped = 0;
    for (const FileInfo& f : r.files) {
        lines += f.lines;
        if (f.skipped) ++skipped;
    }
    out << "Input: " << r.files.size() << (r.files.size() == 1 ? " file" : " files") << ", " << lines << " lines";
    if (skipped) out << ", " << skipped << " skipped";
    out << "; " << r.runs << (r.runs == 1 ? " run" : " runs");
    if (r.anyDate) out << "; from " << r.firstDate << " to " << r.lastDate;
    out << "\n";
    out << "Calls: " << r.calls << "; durations from " << exportsDurationNote(r) << "\n";
    out << "Text columns read as " << codePageName(o.codePage) << "\n\n";

    out << "Files\n";
    for (const FileInfo& f : r.files) {
        out << "  " << f.path << "  [" << f.kind << "] " << f.lines << " lines";
        if (!f.layout.empty()) out << ", columns " << f.layout << " (" << f.layoutSource << ")";
        out << "\n";
        for (const std::string& p : f.problems) out << "    ! " << p << "\n";
    }
    out << "\n";

    out << "Calls per export\n";
    out << "  " << pad("Export", 24) << pad("Calls", 8, true) << pad("Unfin.", 8, true) << pad("Total", 12, true)
        << pad("Mean", 11, true) << pad("p95", 11, true) << pad("Max", 11, true) << "\n";
    std::vector<const ExportStats*> ex;
    for (const auto& [name, e] : r.exports) ex.push_back(&e);
    // Exports with the largest total duration come first, and ties go to the export with more
    // calls; stable_sort keeps the map's name order when both are equal.
    std::stable_sort(ex.begin(), ex.end(), [](const ExportStats* a, const ExportStats* b) {
        return a->durations.total() > b->durations.total() ||
               (a->durations.total() == b->durations.total() && a->calls > b->calls);
    });
    for (const ExportStats* e : ex) {
        const DurationStats& d = e->durations;
        // An export with no known duration shows "-" in every duration column instead of zeros.
        auto dur = [&](int64_t v) { return d.count() ? formatDuration(v) : std::string("-"); };
        // A "~" after p95 marks a value read from the histogram rather than from kept samples.
        out << "  " << pad(e->name, 24) << pad(std::to_string(e->calls), 8, true)
            << pad(std::to_string(e->unfinished), 8, true) << pad(dur(d.total()), 12, true)
            << pad(dur(d.mean()), 11, true) << pad(dur(d.percentile(0.95)) + (d.exact() ? "" : "~"), 11, true)
            << pad(dur(d.max()), 11, true) << "\n";
        std::string codes;
        for (const auto& [code, cc] : e->codes) {
            if (!codes.empty()) codes += "; ";
            codes += std::to_string(code) + " x" + std::to_string(cc.count);
            if (!cc.text.empty()) codes += " '" + u(cc.text) + "'";
        }
        if (!codes.empty()) out << "      results: " << codes << "\n";
        if (e->readAheadCalls) out << "      read-ahead steps: " << e->readAheadCalls << "\n";
        // Finished calls are calls minus unfinished. The note appears only when some, but not all,
        // of them had a duration; e.g. 10 calls, 2 unfinished and 5 durations give "durations
        // known for 5 of the calls".
        if (d.count() && d.count() < e->calls - e->unfinished)
            out << "      durations known for " << d.count() << " of the calls\n";
    }
    // The "~" legend is printed once, after the table, and only if at least one export fell back
    // to the histogram.
    for (const ExportStats* e : ex)
        if (!e->durations.exact()) {
            out << "  (~: from a histogram of the durations, within about 2 %)\n";
            break;
        }
    out << "\n";

    out << "Slowest calls\n";
    if (r.slowest.empty()) out << "  (no call with a known duration)\n";
    int rank = 0;
    for (const SlowCall& s : r.slowest) {
        ++rank;
        // The rank starts at 1 and follows the order of r.slowest. A call without a result code
        // shows "?".
        out << "  " << pad(std::to_string(rank), 3, true) << "  " << pad(formatDuration(s.us), 11, true) << "  "
            << pad(s.exportName, 22) << " table " << (s.table.empty() ? "-" : u(s.table)) << ", no. " << s.numLogico
            << ", result " << (s.hasCode ? std::to_string(s.code) : std::string("?"));
        if (!s.resultText.empty()) out << " '" << u(s.resultText) << "'";
        out << "\n       began " << seenText(s.begin) << "\n";
        // The statement is cut after conversion, so the 300-byte limit falls on whole UTF-8
        // characters.
        if (!s.statement.empty()) out << "       " << cutText(u(s.statement), 300) << "\n";
    }
    out << "\n";

    out << "Errors\n";
    if (r.errors.empty()) out << "  none\n";
    std::vector<const ErrorGroup*> groups;
    for (const auto& [k, g] : r.errors) groups.push_back(&g);
    // Larger groups come first; equal counts keep the map's key order (category + kind).
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ErrorGroup* a, const ErrorGroup* b) { return a->count > b->count; });
    // Trace groups and error-file groups share this printer. "last" appears only for groups seen
    // more than once, and the average is totalUs / timed, printed only when timed is non-zero. A
    // sample line is printed for every category except "result".
    auto printGroups = [&](const std::vector<const ErrorGroup*>& gs) {
        for (const ErrorGroup* g : gs) {
            out << "  " << pad(std::to_string(g->count), 7, true) << "  " << g->category << ": " << u(g->kind) << "\n";
            out << "           first " << seenText(g->first) << "\n";
            if (g->count > 1) out << "           last  " << seenText(g->last) << "\n";
            if (!g->exports.empty()) {
                out << "           in";
                for (const auto& [name, n] : g->exports) out << " " << name << " x" << n;
                out << "\n";
            }
            if (g->timed)
                out << "           took " << formatDuration(g->totalUs / static_cast<int64_t>(g->timed))
                    << " on average, at most " << formatDuration(g->maxUs) << "\n";
            if (g->category != "result") out << "           e.g. " << cutText(u(g->sample), 200) << "\n";
        }
    };
    printGroups(groups);
    if (!r.errorFileGroups.empty()) {
        out << "  From error files (the newest error lines the library kept):\n";
        std::vector<const ErrorGroup*> eg;
        // Error-file groups are printed in key order, without sorting by count.
        for (const auto& [k, g] : r.errorFileGroups) eg.push_back(&g);
        printGroups(eg);
    }
    out << "\n";

    out << "Per table\n";
    if (r.tables.empty()) {
        out << "  no call named a table\n";
    } else {
        out << "  " << pad("Table", 22) << pad("Calls", 7, true) << pad("Search", 8, true) << pad("Browse", 8, true)
            << pad("Append", 8, true) << pad("Update", 8, true) << pad("Delete", 8, true) << pad("Lock", 6, true)
            << "  Browse steps without a statement\n";
        for (const auto& [name, t] : r.tables) {
            // Names are cut to 21 bytes before the "..." is appended.
            out << "  " << pad(cutText(u(name), 21), 22) << pad(std::to_string(t.calls), 7, true)
                << pad(std::to_string(t.searches), 8, true) << pad(std::to_string(t.browseSteps), 8, true)
                << pad(std::to_string(t.appends), 8, true) << pad(std::to_string(t.updates), 8, true)
                << pad(std::to_string(t.deletes), 8, true) << pad(std::to_string(t.locks), 6, true) << "  "
                << readAheadText(t, r.statementsVisible) << "\n";
        }
        if (!r.statementsVisible)
            out << "  (the trace holds no statement lines, level 501: read-ahead hits cannot be told)\n";
    }
    out << "\n";

    out << "Time inside calls and between them\n";
    if (!r.gapsKnown) {
        out << "  unknown: the files have neither a gCounter nor a Date column\n";
    } else {
        // The whole is inside plus between, so the two percentages add up to 100 apart from
        // rounding; both show "-" when the sum is zero.
        const double whole = static_cast<double>(r.insideUs + r.betweenUs);
        out << "  inside calls (library and server): " << pad(formatDuration(r.insideUs), 11, true) << "  "
            << percentText(static_cast<double>(r.insideUs), whole) << "\n";
        out << "  between calls (the program):       " << pad(formatDuration(r.betweenUs), 11, true) << "  "
            << percentText(static_cast<double>(r.betweenUs), whole) << "\n";
        out << "  (run time measured by the " << r.gapClock << ")\n";
    }

    // Only unfinished calls or orphan end lines bring up this section; unfinishedCalls holds just
    // the first few such calls.
    if (r.unfinished || r.endsWithoutBegin) {
        out << "\nUnfinished calls: " << r.unfinished << "; end lines without their begin line: " << r.endsWithoutBegin
            << "\n";
        for (const SlowCall& s : r.unfinishedCalls)
            out << "  " << pad(s.exportName, 22) << " table " << (s.table.empty() ? "-" : u(s.table)) << ", began "
                << seenText(s.begin) << "\n";
    }
}

}  // namespace tracereport

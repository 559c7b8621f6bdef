// Pairing, timing and counting of the trace lines.
#include "analyzer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tracereport {

namespace {

// Once this many calls are open, begin() reports the oldest as unfinished and drops it before
// pushing, so the stack never holds more than this many.
constexpr size_t kMaxDepth = 64;        // deeper nesting only comes from broken input
// cut() truncates a statement to this many bytes before it is kept on an open call, so a slow or
// unfinished call's statement is at most this long.
constexpr size_t kMaxStatement = 4000;  // kept of a statement's text
// Caps the list in r_.unfinishedCalls; calls past the cap still count in r_.unfinished and in
// their export's stats.
constexpr size_t kMaxUnfinishedListed = 20;
// Per error group, at most this many distinct export names get their own count; an export already
// in the group keeps counting after the cap.
constexpr size_t kMaxExportsPerGroup = 8;
// Distinct names kept; a broken or hostile file cannot make the report grow past them.
constexpr size_t kMaxExports = 500;
// Distinct table names; complete() pools any later ones under "(other tables)".
constexpr size_t kMaxTables = 5000;
// Distinct category and kind pairs in one error map; past it, group() folds new pairs into one
// "other" group.
constexpr size_t kMaxGroups = 500;

// Returns the existing entry for key; otherwise inserts key while the map has fewer than limit
// entries, else the shared entry named by other. The map can therefore reach limit real keys plus
// the fallback entry.
template <typename Map>
typename Map::mapped_type& bounded(Map& m, const std::string& key, size_t limit, const char* other) {
    auto it = m.find(key);
    if (it != m.end()) return it->second;
    return m[m.size() < limit ? key : std::string(other)];
}

// substr clamps to the string's end, so a p longer than s simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Exports whose result is a count, a flag or a level rather than a result code.
bool returnsValue(std::string_view e) {
    // For these exports isFailure never reports a failure, whatever the code.
    static const char* const kNames[] = {
        "Sql_get_stato",    "Sql_IsIndexPrimary", "Sql_GetLength",   "Sql_GetLastErrorNumber", "Sql_QueryCacheStatus",
        "Sql_LogLevelInfo", "Sql_TestConnection", "Sql_IsOpenTable", "Sql_LogSqlRead",         "Sql_QueryCacheRead"};
    for (const char* n : kNames)
        if (e == n) return true;
    return false;
}

// For these exports isFailure accepts a few specific non-zero codes as outcomes rather than
// failures.
bool isNavigation(std::string_view e) {
    return e == "Sql_Search" || e == "Sql_SearchOptimized" || e == "Sql_Up" || e == "Sql_Down" ||
           e == "Sql_get_record" || e == "Sql_readfield" || e == "Sql_readfield_str";
}

// Keeps at most n bytes of s.
std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// Reads an optionally signed decimal after leading spaces, stopping at the first non-digit; the
// rest of s is ignored. Example: "  -42)'x'" gives -42; "9999999999" is outside int32 and gives
// false; "abc" gives false with v untouched.
bool parseIntPrefix(std::string_view s, int32_t& v) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    size_t start = i;
    int64_t x = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 10) x = x * 10 + (s[i++] - '0');
    if (i == start) return false;
    x = neg ? -x : x;
    if (x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int32_t>(x);
    return true;
}

}  // namespace

// bounded() stores the name under itself while there is room and under "(other)" once kMaxExports
// names exist; the count test tells which happened, so the entry is named on first use.
ExportStats& Analyzer::exportStats(const std::string& name) {
    ExportStats& e = bounded(r_.exports, name, kMaxExports, "(other)");
    if (e.name.empty()) e.name = r_.exports.count(name) ? name : "(other)";
    return e;
}

// prefix 'b' selects begin lines, 'e' end lines, 0 lines with no prefix (single-line calls).
// Example: "eSql_Up optimized" with 'e' gives "Sql_Up" and readAhead true; "bSql Up" fails the
// character check.
bool Analyzer::exportOf(std::string_view loc, char prefix, std::string& name, bool& readAhead) {
    if (prefix) {
        if (loc.empty() || loc[0] != prefix) return false;
        loc.remove_prefix(1);
    }
    if (!startsWith(loc, "Sql_") && !startsWith(loc, "qv_hash")) return false;
    readAhead = false;
    constexpr std::string_view kOptimized = " optimized";
    // The suffix is stripped before the character check, whose space would otherwise reject the
    // name.
    if (loc.size() > kOptimized.size() && loc.substr(loc.size() - kOptimized.size()) == kOptimized) {
        loc.remove_suffix(kOptimized.size());
        readAhead = true;
    }
    for (char c : loc)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    name.assign(loc);
    return true;
}

bool Analyzer::parseResult(std::string_view m, int32_t& code, std::string& text) {
    // "returned=(%d)'%s'", "returned=(%d)%s", "Function returned=(%d)'%s'", "returned = (%d)",
    // "Scalar Result=%d. Function returned=(%d)'%s'", "return=%d"; Sql_LogToggle's end line
    // says "Level changed, new level=%d" or "error = %d".
    text.clear();
    // code is only meaningful when true is returned; on some false paths it may already have been
    // written.
    size_t p = m.find("returned");
    if (p != std::string_view::npos) {
        // 8 is the length of "returned"; spaces are allowed on both sides of '='.
        std::string_view r = m.substr(p + 8);
        while (!r.empty() && r[0] == ' ') r.remove_prefix(1);
        if (r.empty() || r[0] != '=') return false;
        r.remove_prefix(1);
        while (!r.empty() && r[0] == ' ') r.remove_prefix(1);
        if (r.empty() || r[0] != '(') return false;
        r.remove_prefix(1);
        if (!parseIntPrefix(r, code)) return false;
        // The first ')' after the number closes it. Example: "returned=(-1)'no table'" gives -1
        // and "no table".
        size_t close = r.find(')');
        if (close == std::string_view::npos) return false;
        r.remove_prefix(close + 1);
        if (!r.empty() && r[0] == '\'') {
            r.remove_prefix(1);
            size_t q = r.find('\'');
            // Without a closing quote, npos takes the rest of the message.
            text.assign(r.substr(0, q));
        } else {
            text.assign(r);
        }
        return true;
    }
    if (startsWith(m, "return=")) return parseIntPrefix(m.substr(7), code);
    // A level change carries no code, so it is recorded as 0, a success.
    if (startsWith(m, "Level changed")) {
        code = 0;
        return true;
    }
    if (startsWith(m, "error = ")) return parseIntPrefix(m.substr(8), code);
    return false;
}

// Zero is success for every export. Example: Sql_Up with 78 is an outcome, Sql_Fetch with 5006 is
// an outcome, Sql_Fetch with 78 is a failure.
bool Analyzer::isFailure(std::string_view e, int32_t code) {
    if (code == 0 || returnsValue(e)) return false;
    if (isNavigation(e) && (code == 78 || code == 48 || code == 64 || code == 5563)) return false;
    if (e == "Sql_Fetch" && code == 5006) return false;
    if (e == "qv_hash" && code > 0) return false;  // the digest's length
    return true;
}

// Time only comes from the Date column; where is always set, e.g. "trace.csv:120".
Seen Analyzer::seenOf(const TraceLine& l, uint64_t lineNo) const {
    Seen s;
    if (l.hasDate) {
        s.hasTime = true;
        s.timeUs = l.dateUs;
        s.when.assign(l.dateText);
    }
    s.where = file_ + ":" + std::to_string(lineNo);
    return s;
}

void Analyzer::line(const TraceLine& l, uint64_t lineNo) {
    // This runs before runHasLines_ is set, so the run newRun() counts is the one before this
    // line.
    if (l.codeLocation == "_logInit") newRun();  // a log was opened: a new run of a program
    runHasLines_ = true;
    if (l.hasDate) {
        // Lines may come out of order, so both ends are compared; on equal dates the later line
        // becomes the last date.
        if (!r_.anyDate || l.dateUs < r_.firstDateUs) r_.firstDateUs = l.dateUs, r_.firstDate.assign(l.dateText);
        if (!r_.anyDate || l.dateUs >= r_.lastDateUs) r_.lastDateUs = l.dateUs, r_.lastDate.assign(l.dateText);
        r_.anyDate = true;
    }
    // Kept in seconds so newRun() can add the run's final counter to counterOffset_, keeping the
    // gCounter timeline axis rising across runs.
    if (l.hasCounter) lastCounter_ = static_cast<double>(l.counterUs) / 1e6;

    std::string name;
    bool readAhead = false;
    // Begin and end lines are paired; a plain export location counts only at level 900 or above,
    // as a single-line call.
    if (l.argument == "ZEMOK") {
        if (exportOf(l.codeLocation, 'b', name, readAhead)) {
            begin(l, lineNo, name, readAhead);
        } else if (exportOf(l.codeLocation, 'e', name, readAhead)) {
            end(l, lineNo, name);
        } else if (l.level >= 900 && exportOf(l.codeLocation, 0, name, readAhead)) {
            single(l, lineNo, name);
        }
    } else if (l.level == 501 && l.argument == "QUERY" && l.codeLocation != "MySqlForAbal::RecoverErrorQuery") {
        ++r_.statements;
        r_.statementsVisible = true;
        if (!stack_.empty()) {
            ++stack_.back().statements;
            stack_.back().statement = cut(l.message, kMaxStatement);
        }
    } else if ((l.argument == "SQL.QUERY" || l.argument == "QUERY.START") && !stack_.empty() &&
               stack_.back().statement.empty()) {
        stack_.back().statement = cut(l.message, kMaxStatement);
    }
    // Every line, begin and end lines included, goes through error grouping into the trace
    // section.
    errors(l, lineNo, r_.errors, true);
}

void Analyzer::errorFileLine(const TraceLine& l, uint64_t lineNo) { errors(l, lineNo, r_.errorFileGroups, false); }

void Analyzer::begin(const TraceLine& l, uint64_t lineNo, const std::string& name, bool readAhead) {
    // A begin inside open calls restarts the profiler column, so complete() will not use it for
    // any of them.
    for (OpenCall& c : stack_) c.nested = true;
    if (stack_.size() >= kMaxDepth) {
        unfinished(stack_.front());
        stack_.erase(stack_.begin());
    }
    OpenCall c;
    c.exportName = name;
    c.readAhead = readAhead;
    c.numLogico = l.intValue;
    c.table.assign(l.strValue);
    c.hasCounter = l.hasCounter;
    c.counterUs = l.counterUs;
    c.hasDate = l.hasDate;
    c.dateUs = l.dateUs;
    c.seen = seenOf(l, lineNo);
    // A statement passed by the caller is the call's statement until the back-end traces one.
    if (name == "Sql_Query" || name == "Sql_QueryNoResult" || name == "Sql_QueryScalarResult")
        c.statement = cut(l.message, kMaxStatement);
    // The first outermost begin after closeSegment() fixes the clock for the segment: counter
    // first, then date.
    if (stack_.empty() && segClock_ == Clock::unknown) {
        segClock_ = l.hasCounter ? Clock::counter : l.hasDate ? Clock::date : Clock::none;
    }
    if (stack_.empty() && !segHasCalls_) {
        segHasCalls_ = true;
        // With Clock::none this stores a date that closeSegment() then ignores.
        segFirst_ = segClock_ == Clock::counter ? l.counterUs : l.dateUs;
        segLast_ = segFirst_;
    }
    stack_.push_back(std::move(c));
}

void Analyzer::end(const TraceLine& l, uint64_t lineNo, const std::string& name) {
    (void)lineNo;
    // Matches the nearest open call of that name from the top. Example: stack [Sql_Query,
    // Sql_Fetch, Sql_Up] and an end of Sql_Fetch gives k=2: Sql_Up is reported unfinished and
    // Sql_Fetch is completed.
    size_t k = stack_.size();
    while (k > 0 && stack_[k - 1].exportName != name) --k;
    if (k == 0) {
        // Its begin line is not in the input (a lost predecessor file, or a cut one): the result counts.
        ++r_.endsWithoutBegin;
        // Counted and its code tallied, but untimed and left out of tables, slowest calls and the
        // timeline.
        ExportStats& e = exportStats(name);
        ++e.calls;
        ++r_.calls;
        int32_t code;
        std::string text;
        if (parseResult(l.message, code, text)) {
            CodeCount& cc = e.codes[code];
            ++cc.count;
            if (cc.text.empty()) cc.text = text;
        }
        return;
    }
    while (stack_.size() > k) {
        // Inner calls whose end lines never came are reported unfinished.
        unfinished(stack_.back());
        stack_.pop_back();
    }
    OpenCall call = std::move(stack_.back());
    stack_.pop_back();
    complete(call, l);
}

void Analyzer::single(const TraceLine& l, uint64_t lineNo, const std::string& name) {
    (void)lineNo;
    // A single-line call is counted and its code tallied without text; it has no duration, table,
    // slowest-call or timeline entry.
    ExportStats& e = exportStats(name);
    ++e.calls;
    ++e.singleLine;
    ++r_.calls;
    int32_t code;
    std::string text;
    if (parseResult(l.message, code, text)) ++e.codes[code].count;
}

void Analyzer::complete(OpenCall& call, const TraceLine& l) {
    // The call is already popped, so stack_.empty() below means it was an outermost call.
    ++r_.calls;
    ++callNumber_;
    ExportStats& e = exportStats(call.exportName);
    ++e.calls;
    if (call.readAhead) ++e.readAheadCalls;

    int32_t code = 0;
    std::string text;
    bool hasCode = parseResult(l.message, code, text);
    if (hasCode) {
        CodeCount& cc = e.codes[code];
        ++cc.count;
        if (cc.text.empty()) cc.text = text;
    }
    // A call without a parsable result is never counted as failed.
    const bool failed = hasCode && isFailure(call.exportName, code);

    DurationSource src = DurationSource::none;
    int64_t us = 0;
    // The profiler value is used only for calls with no call begun inside; otherwise the
    // difference of counters, then of dates. Example: counters 1,000,000 and 1,250,000 give
    // 250,000 us.
    if (l.profilerMode == 1 && !call.nested) {
        src = DurationSource::profiler, us = l.profilerUs;
    } else if (call.hasCounter && l.hasCounter) {
        src = DurationSource::counter, us = l.counterUs - call.counterUs;
    } else if (call.hasDate && l.hasDate) {
        src = DurationSource::date, us = l.dateUs - call.dateUs;
    }
    // A clock going backwards gives 0 rather than a negative duration.
    if (us < 0) us = 0;
    // Untimed calls count too, under DurationSource::none, so the report can show how many lacked
    // a clock.
    ++e.bySource[static_cast<int>(src)];
    ++r_.bySource[static_cast<int>(src)];
    if (src != DurationSource::none) e.durations.add(us);

    // Per table.
    const std::string tableKey = call.table.empty() || call.table == "(null)" || call.table == "-" ? "" : call.table;
    if (!tableKey.empty()) {
        TableStats& t = bounded(r_.tables, tableKey, kMaxTables, "(other tables)");
        if (t.name.empty()) t.name = r_.tables.count(tableKey) ? tableKey : "(other tables)";
        ++t.calls;
        t.statements += call.statements;
        const std::string& n = call.exportName;
        // Only these exports get per-kind counts; the rest add only to calls and statements.
        if (n == "Sql_Search" || n == "Sql_SearchOptimized") {
            ++t.searches;
        } else if (n == "Sql_Up" || n == "Sql_Down") {
            ++t.browseSteps;
            if (call.statements == 0) ++t.browseWithoutStatement;
            if (call.readAhead) ++t.readAheadSteps;
        } else if (n == "Sql_Append_Record") {
            ++t.appends;
        } else if (n == "Sql_UpdateRecord") {
            ++t.updates;
        } else if (n == "Sql_DeleteRecord") {
            ++t.deletes;
        } else if (n == "Sql_LockRecord") {
            ++t.locks;
        }
    }

    // The slowest calls.
    if (src != DurationSource::none) {
        const size_t top = r_.top;
        // r_.slowest stays sorted slowest first; a call enters while the list is short, or when
        // strictly slower than its last entry.
        if (top > 0 && (r_.slowest.size() < top || us > r_.slowest.back().us)) {
            SlowCall s;
            s.us = us;
            s.source = src;
            s.exportName = call.exportName;
            s.table = call.table;
            s.numLogico = call.numLogico;
            // Moving is possible because the completed call is discarded after this method.
            s.statement = std::move(call.statement);
            s.hasCode = hasCode;
            s.code = code;
            s.resultText = text;
            s.begin = std::move(call.seen);
            // upper_bound with v > c.us places the call after every entry at least as slow, so
            // equal durations keep arrival order. Example: [900, 500, 200] with top 3 and 500
            // gives [900, 500, 500], dropping 200.
            auto pos = std::upper_bound(r_.slowest.begin(), r_.slowest.end(), us,
                                        [](int64_t v, const SlowCall& c) { return v > c.us; });
            r_.slowest.insert(pos, std::move(s));
            if (r_.slowest.size() > top) r_.slowest.pop_back();
        }
    }

    // Time inside calls, counted on the outermost ones.
    if (stack_.empty() && segHasCalls_) {
        if (src != DurationSource::none) segInside_ += us;
        if (segClock_ == Clock::counter && l.hasCounter) segLast_ = std::max(segLast_, l.counterUs);
        if (segClock_ == Clock::date && l.hasDate) segLast_ = std::max(segLast_, l.dateUs);
    }

    std::string label;
    // Only failures get a label, e.g. "Sql_Search 12 text".
    if (failed) label = call.exportName + " " + std::to_string(code) + (text.empty() ? "" : " " + text);
    timelineAdd(l, us, failed, label);
}

void Analyzer::timelineAdd(const TraceLine& l, int64_t us, bool error, const std::string& label) {
    Timeline& t = r_.timeline;
    // The axis is chosen from the first line added and never changes; later lines lacking that
    // column are left off the timeline.
    if (t.axis.empty()) t.axis = l.hasDate ? "date" : l.hasCounter ? "gCounter" : "call number";
    double x;
    if (t.axis == "date") {
        if (!l.hasDate) return;
        x = static_cast<double>(l.dateUs) / 1e6;
    } else if (t.axis == "gCounter") {
        if (!l.hasCounter) return;
        // counterOffset_ shifts each later run past the end of the earlier ones, since the counter
        // starts again with each run.
        x = counterOffset_ + static_cast<double>(l.counterUs) / 1e6;
    } else {
        x = static_cast<double>(callNumber_);
    }
    t.add(x, us, error, label);
}

void Analyzer::unfinished(OpenCall& call) {
    // Counted every time; listed only while fewer than kMaxUnfinishedListed are listed.
    ++r_.unfinished;
    ExportStats& e = exportStats(call.exportName);
    ++e.unfinished;
    if (r_.unfinishedCalls.size() < kMaxUnfinishedListed) {
        SlowCall s;
        s.exportName = call.exportName;
        s.table = call.table;
        s.numLogico = call.numLogico;
        s.statement = std::move(call.statement);
        s.begin = std::move(call.seen);
        r_.unfinishedCalls.push_back(std::move(s));
    }
}

void Analyzer::closeSegment() {
    // Example: first 1,000,000, last 4,000,000, inside 2,500,000 gives 2.5 s inside and 0.5 s
    // between calls; inside time beyond the span is capped to it.
    if (segHasCalls_ && (segClock_ == Clock::counter || segClock_ == Clock::date) && segLast_ > segFirst_) {
        const int64_t span = segLast_ - segFirst_;
        r_.insideUs += std::min(segInside_, span);
        r_.betweenUs += std::max<int64_t>(0, span - segInside_);
        r_.gapsKnown = true;
        const char* clock = segClock_ == Clock::counter ? "gCounter column" : "Date column";
        // A report mixing segments timed by each column names both.
        if (r_.gapClock.empty()) {
            r_.gapClock = clock;
        } else if (r_.gapClock != clock) {
            r_.gapClock = "gCounter and Date columns";
        }
    }
    segClock_ = Clock::unknown;
    segHasCalls_ = false;
    segFirst_ = segLast_ = segInside_ = 0;
}

void Analyzer::newRun() {
    // Calls still open when a run ends are unfinished; the segment is closed and a pending
    // recovery dropped.
    while (!stack_.empty()) {
        unfinished(stack_.back());
        stack_.pop_back();
    }
    closeSegment();
    recovery_ = Moment{};
    // A run counts only if it had lines, so finish() right after a "_logInit" adds no empty run.
    if (runHasLines_) {
        ++r_.runs;
        counterOffset_ += lastCounter_;
        lastCounter_ = 0;
    }
    runHasLines_ = false;
}

// Closes the last run the same way a new log would.
void Analyzer::finish() { newRun(); }

ErrorGroup& Analyzer::group(std::map<std::string, ErrorGroup>& groups, const std::string& category,
                            const std::string& kind, const std::string& sample, const Seen& seen) {
    // Category and kind are joined with a control character to form one map key.
    std::string key = category + "\x1f" + kind;
    const bool overflow = !groups.count(key) && groups.size() >= kMaxGroups;
    if (overflow) key = "other\x1f(other kinds)";
    ErrorGroup& g = groups[key];
    // A new group takes its category, kind, sample and first and last sightings from this line.
    if (g.count == 0) {
        g.category = overflow ? "other" : category;
        g.kind = overflow ? "(other kinds)" : kind;
        g.sample = sample;
        g.first = seen;
        g.last = seen;
    } else {
        // first moves to an earlier timed sighting; last moves to any sighting not earlier than
        // it, and to any untimed one, so an untimed line always becomes last.
        if (seen.hasTime && (!g.first.hasTime || seen.timeUs < g.first.timeUs)) g.first = seen;
        if (!seen.hasTime || !g.last.hasTime || seen.timeUs >= g.last.timeUs) g.last = seen;
    }
    ++g.count;
    return g;
}

// liveStream is true for trace lines; error-file lines have no matching call stack, so no export
// is credited from it.
void Analyzer::errors(const TraceLine& l, uint64_t lineNo, std::map<std::string, ErrorGroup>& groups, bool liveStream) {
    const std::string_view m = l.message;
    std::string name;
    bool readAhead;
    // Export end lines are handled only here and return even when they are no failure, so their
    // message is never scanned for the patterns below.
    if (l.argument == "ZEMOK" && exportOf(l.codeLocation, 'e', name, readAhead)) {
        int32_t code;
        std::string text;
        if (parseResult(m, code, text) && isFailure(name, code)) {
            std::string kind = std::to_string(code) + (text.empty() ? "" : " " + text);
            ErrorGroup& g = group(groups, "result", kind, cut(m, 300), seenOf(l, lineNo));
            // A new export name is added only under the cap; a name already present keeps
            // counting.
            if (g.exports.size() < kMaxExportsPerGroup || g.exports.count(name)) ++g.exports[name];
        }
        return;
    }
    // The innermost open call is credited with the error, for live trace lines only.
    const std::string_view inExport = !stack_.empty() && liveStream ? std::string_view(stack_.back().exportName) : "";
    auto note = [&](ErrorGroup& g) {
        if (!inExport.empty() && (g.exports.size() < kMaxExportsPerGroup || g.exports.count(std::string(inExport))))
            ++g.exports[std::string(inExport)];
    };
    size_t p;
    if ((p = m.find("ERROR ON SQL QUERY (")) != std::string_view::npos) {
        // 20 is the length of "ERROR ON SQL QUERY ("; a number that does not parse leaves kind
        // "0". The sample is the text after "): " when there is one.
        int32_t n = 0;
        parseIntPrefix(m.substr(p + 20), n);
        size_t colon = m.find("): ", p);
        std::string sample = colon == std::string_view::npos ? cut(m, 300) : cut(m.substr(colon + 3), 300);
        note(group(groups, "server error", std::to_string(n), sample, seenOf(l, lineNo)));
        return;
    }
    if ((p = m.find("MySql Error(")) != std::string_view::npos && l.codeLocation == "MySqlForAbal::init") {
        // 12 is the length of the matched prefix; only lines from the init location count as
        // connect errors.
        int32_t n = 0;
        parseIntPrefix(m.substr(p + 12), n);
        note(group(groups, "connect error", "client error " + std::to_string(n), cut(m, 300), seenOf(l, lineNo)));
        return;
    }
    if (l.codeLocation == "MySqlForAbal::RecoverErrorQuery") {
        // A start line only stores the moment; an outcome line later groups and times it. Other
        // lines from this location are ignored.
        if (startsWith(m, "trying to recover mySql Error 2013")) {
            recovery_.valid = true;
            recovery_.hasCounter = l.hasCounter;
            recovery_.counterUs = l.counterUs;
            recovery_.hasDate = l.hasDate;
            recovery_.dateUs = l.dateUs;
            recovery_.hasProfiler = l.profilerMode == 1;
            recovery_.profilerUs = l.profilerUs;
            return;
        }
        const char* outcome = nullptr;
        if (startsWith(m, "Connection recover attempt#1: now mySql is connected")) {
            outcome = "connection lost (2013), back at the first attempt";
        } else if (startsWith(m, "Connection recover attempt#2: successful")) {
            outcome = "connection lost (2013), back at the second attempt";
        } else if (startsWith(m, "Connection recover attempt#2: failed")) {
            outcome = "connection lost (2013), not recovered";
        }
        if (!outcome) return;
        ErrorGroup& g = group(groups, "recovery", outcome, cut(m, 300), seenOf(l, lineNo));
        note(g);
        // Example: counters 5,000,000 at the start and 7,500,000 at the outcome give 2.5 s;
        // without a shared column the outcome is counted but untimed.
        if (recovery_.valid) {
            int64_t us = -1;
            if (recovery_.hasCounter && l.hasCounter) {
                us = l.counterUs - recovery_.counterUs;
            } else if (recovery_.hasDate && l.hasDate) {
                us = l.dateUs - recovery_.dateUs;
            } else if (recovery_.hasProfiler && l.profilerMode == 1) {
                us = l.profilerUs - recovery_.profilerUs;
            }
            if (us >= 0) {
                ++g.timed;
                g.totalUs += us;
                g.maxUs = std::max(g.maxUs, us);
            }
        }
        // Cleared so a later outcome without a new start line is not timed from an old one.
        recovery_ = Moment{};
        return;
    }
    if (m.find("ERRORE GPF") != std::string_view::npos) {
        // Faults are grouped per code location.
        note(group(groups, "fault", "fault caught in " + std::string(l.codeLocation), cut(m, 300), seenOf(l, lineNo)));
        return;
    }
    if (l.level >= 200 && (startsWith(m, "ERRORE") || startsWith(m, "Errore") || startsWith(m, " ERRORE"))) {
        // The kind without the numbers and quoted texts that vary from line to line.
        std::string kind(l.argument);
        kind += ": ";
        std::string_view k = m;
        while (!k.empty() && k[0] == ' ') k.remove_prefix(1);
        // Cut at the first digit, quote or '='. Example: argument "SQL" and " ERRORE reading
        // record 15 of 'x'" give kind "SQL: ERRORE reading record".
        size_t stop = k.find_first_of("0123456789'=");
        kind += cut(k.substr(0, stop), 60);
        while (!kind.empty() && kind.back() == ' ') kind.pop_back();
        note(group(groups, "library", kind, cut(m, 300), seenOf(l, lineNo)));
    }
}

}  // namespace tracereport

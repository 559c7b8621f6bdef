// The HTML report: one page with its styles, pictures (inline SVG) and a small script inside;
// it loads nothing from anywhere.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render.h"

namespace tracereport {

namespace {

// Escapes the five characters special in HTML, so trace text can go into element content and
// quoted attributes. All other bytes pass unchanged, which is why text columns go through toUtf8
// first (see u in renderHtml).
std::string esc(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                o += "&amp;";
                break;
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '"':
                o += "&quot;";
                break;
            case '\'':
                o += "&#39;";
                break;
            default:
                o += c;
        }
    }
    return o;
}

// "%.*f" takes its precision from the decimals argument; num(12.345) gives "12.3", used for SVG
// coordinates.
std::string num(double v, int decimals = 1) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Gives the time followed by the dimmed place, or only the place when no time was recorded.
std::string seenHtml(const Seen& s) {
    return s.when.empty() ? esc(s.where) : esc(s.when) + " <span class=dim>" + esc(s.where) + "</span>";
}

// Seconds since 1970 (local clock of the trace) as the Date column writes it, to the second.
std::string dateText(double seconds) {
    // floor before the cast sends negative fractions to the earlier second: -0.5 becomes -1, where
    // a plain cast would give 0.
    int64_t t = static_cast<int64_t>(std::floor(seconds));
    // C++ division truncates toward zero, so negative t is shifted to divide downward. For t = -1:
    // days = -1 and rem = 86399, that is 23:59:59 on the day before. rem always stays within
    // 0..86399.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t rem = t - days * 86400;
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // mp counts months from March, so January and February belong to the next calendar year.
    if (m <= 2) ++y;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld/%02lld/%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
    return buf;
}

// Labels a position on the timeline according to its axis. Date positions become date text.
// gCounter positions become the time since origin: the difference is multiplied by 1e6 for
// formatDuration, which elsewhere here takes microseconds. Any other axis is labelled as a call
// number.
std::string axisText(const Timeline& t, double x) {
    if (t.axis == "date") return dateText(x);
    if (t.axis == "gCounter") return formatDuration(static_cast<int64_t>((x - t.origin) * 1e6));
    return "call " + std::to_string(static_cast<int64_t>(x));
}

// Draws only the buckets from the first to the last non-empty one, widened by one bucket on each
// side so the ends show. For example, counts in buckets 5 and 8 give lo = 4, hi = 9, n = 6 bars of
// 320/6 ≈ 53.3 px.
void histogram(std::ostream& out, const DurationStats& d) {
    const auto& b = d.display();
    int lo = -1, hi = -1;
    for (int i = 0; i < DurationStats::kDisplayBuckets; ++i)
        if (b[static_cast<size_t>(i)]) {
            if (lo < 0) lo = i;
            hi = i;
        }
    if (lo < 0) {
        out << "<p class=dim>no durations</p>";
        return;
    }
    lo = std::max(0, lo - 1);
    hi = std::min(DurationStats::kDisplayBuckets - 1, hi + 1);
    // peak starts at 1, so the scaling below never divides by zero. The tallest bar gets h - top =
    // 84 px, and any non-empty bucket gets at least 1 px so a lone call stays visible.
    uint64_t peak = 1;
    for (int i = lo; i <= hi; ++i) peak = std::max(peak, b[static_cast<size_t>(i)]);
    const int n = hi - lo + 1, w = 320, h = 90, top = 6, bottom = 18;
    const double bw = static_cast<double>(w) / n;
    out << "<svg class=hist width=" << w << " height=" << h + bottom << " viewBox=\"0 0 " << w << " " << h + bottom
        << "\" role=img>";
    for (int i = lo; i <= hi; ++i) {
        const uint64_t c = b[static_cast<size_t>(i)];
        const double bh = c ? std::max(1.0, (h - top) * static_cast<double>(c) / static_cast<double>(peak)) : 0;
        const int64_t from = static_cast<int64_t>(DurationStats::displayEdge(i)),
                      to = static_cast<int64_t>(DurationStats::displayEdge(i + 1));
        // The +1 offset and the width bw - 2 leave a 2 px gap between bars; y is h - bh because
        // SVG y grows downward.
        out << "<rect x=\"" << num((i - lo) * bw + 1) << "\" y=\"" << num(h - bh) << "\" width=\"" << num(bw - 2)
            << "\" height=\"" << num(bh) << "\" class=bar><title>" << esc(formatDuration(from)) << " to "
            << esc(formatDuration(to)) << ": " << c << (c == 1 ? " call" : " calls") << "</title></rect>";
    }
    out << "<line x1=0 y1=" << h << " x2=" << w << " y2=" << h << " class=axis />";
    // The axis is labelled with the lower edge of bucket lo and the upper edge of bucket hi.
    out << "<text x=0 y=" << h + 14 << " class=lbl>"
        << esc(formatDuration(static_cast<int64_t>(DurationStats::displayEdge(lo)))) << "</text><text x=" << w
        << " y=" << h + 14 << " class=lbl text-anchor=end>"
        << esc(formatDuration(static_cast<int64_t>(DurationStats::displayEdge(hi + 1)))) << "</text></svg>";
}

// Bars run from bin 0 to the last bin with calls. Empty bins draw nothing but keep their place.
// For example, last = 47 gives n = 48 and bw = 960/48 = 20 px.
void timeline(std::ostream& out, const Report& r, const RenderOptions& o) {
    const Timeline& t = r.timeline;
    if (!t.started) {
        out << "<p class=dim>no calls</p>";
        return;
    }
    int last = 0;
    uint64_t peak = 1;
    for (int i = 0; i < Timeline::kBins; ++i) {
        const auto& b = t.bins[static_cast<size_t>(i)];
        if (b.calls) last = i;
        peak = std::max(peak, b.calls);
    }
    const int n = last + 1, w = 960, h = 150, bottom = 20, top = 14;
    const double bw = static_cast<double>(w) / n;
    out << "<svg id=timeline width=" << w << " height=" << h + bottom << " viewBox=\"0 0 " << w << " " << h + bottom
        << "\" role=img>";
    for (int i = 0; i < n; ++i) {
        const auto& b = t.bins[static_cast<size_t>(i)];
        if (!b.calls) continue;
        const double bh = std::max(1.0, (h - top) * static_cast<double>(b.calls) / static_cast<double>(peak));
        // The width bw - 0.5 leaves a hairline between bins, and the floor of 0.5 px keeps bars
        // drawable when there are very many bins.
        out << "<rect x=\"" << num(i * bw) << "\" y=\"" << num(h - bh) << "\" width=\"" << num(std::max(bw - 0.5, 0.5))
            << "\" height=\"" << num(bh) << "\" class=\"" << (b.errors ? "bar errbin" : "bar") << "\"><title>"
            << esc(axisText(t, t.origin + i * t.width)) << ": " << b.calls << " calls, " << b.errors
            << " failed, longest " << esc(formatDuration(b.maxUs)) << "</title></rect>";
    }
    // span is the axis length covered by the n shown bins, and marks are placed in proportion to
    // it: a mark at origin + span/2 lands at x = 480. The clamp keeps marks beyond either end
    // inside 1..959 so their dots stay whole.
    const double span = t.width * n;
    for (const Timeline::Mark& m : t.marks) {
        const double x = std::clamp((m.x - t.origin) / span * w, 1.0, w - 1.0);
        out << "<g class=mark><line x1=\"" << num(x) << "\" y1=2 x2=\"" << num(x) << "\" y2=" << h << " /><circle cx=\""
            << num(x) << "\" cy=6 r=4 /><title>" << esc(axisText(t, m.x)) << ": " << esc(toUtf8(m.label, o.codePage))
            << "</title></g>";
    }
    out << "<line x1=0 y1=" << h << " x2=" << w << " y2=" << h << " class=axis />";
    out << "<text x=0 y=" << h + 15 << " class=lbl>" << esc(axisText(t, t.origin)) << "</text><text x=" << w
        << " y=" << h + 15 << " class=lbl text-anchor=end>" << esc(axisText(t, t.origin + span)) << "</text></svg>";
    // When marksDropped is set, the note states how many marks are shown.
    out << "<p class=dim>Axis: " << esc(t.axis) << ". Bars: calls begun in each slice; red: slices with failed calls, "
        << "marked above with a dot per failure"
        << (t.marksDropped ? " (the first " + std::to_string(t.marks.size()) + ")" : "") << ".</p>";
}

// Bars are scaled against the first entry's duration, with 1 as the floor so a zero does not
// divide. Bars may fill 960 - 330 - 90 = 540 px, leaving room for the duration text. For example,
// a peak of 2 s and a call of 0.5 s give a 135 px bar.
void slowChart(std::ostream& out, const Report& r) {
    if (r.slowest.empty()) return;
    const int w = 960, rowH = 18, labelW = 330;
    const int h = static_cast<int>(r.slowest.size()) * rowH + 4;
    const double peak = static_cast<double>(std::max<int64_t>(1, r.slowest.front().us));
    out << "<svg id=slowchart width=" << w << " height=" << h << " viewBox=\"0 0 " << w << " " << h << "\" role=img>";
    int i = 0;
    for (const SlowCall& s : r.slowest) {
        const double bw = std::max(1.0, (w - labelW - 90) * static_cast<double>(s.us) / peak);
        const int y = i * rowH + 2;
        out << "<text x=" << labelW - 6 << " y=" << y + 13 << " class=lbl text-anchor=end>" << i + 1 << ". "
            << esc(s.exportName) << "</text><rect x=" << labelW << " y=" << y + 2 << " width=\"" << num(bw)
            << "\" height=" << rowH - 5 << " class=\"" << (s.hasCode && s.code ? "bar errbin" : "bar") << "\" />"
            << "<text x=\"" << num(labelW + bw + 6) << "\" y=" << y + 13 << " class=lbl>" << esc(formatDuration(s.us))
            << "</text>";
        ++i;
    }
    out << "</svg>";
}

// The styles sit inside the page because its Content-Security-Policy forbids loading any from
// elsewhere.
const char* kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#222;max-width:1100px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ddd}
table{border-collapse:collapse;margin:6px 0}th,td{padding:3px 8px;border-bottom:1px solid #eee;text-align:left;vertical-align:top}
th{background:#f4f4f4;cursor:pointer;user-select:none}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.dim{color:#777;font-size:12px}.warn{color:#a40}.sql{font-family:monospace;font-size:12px;color:#345;word-break:break-all}
.bar{fill:#4a7fb5}.errbin{fill:#c33}.axis{stroke:#999}.lbl{font-size:11px;fill:#444}.mark line{stroke:#c33;stroke-width:1}
.mark circle{fill:#c33}.hists{display:flex;flex-wrap:wrap;gap:14px}.hists div{border:1px solid #eee;padding:6px}
#status{font-size:12px;color:#383}
)";

// Makes each table.sort sortable by clicking a header. Cells compare by data-v when present (raw
// microseconds), else by their text. The comparison is numeric when both values parse as numbers,
// else by localeCompare, and data-asc flips the direction on each click. It then sums the Calls
// column of #exports into #status and sets data-ready=yes, so a page still reading "has not run"
// shows the script failed.
const char* kScript = R"(
(function(){
  function sortable(t){
    var ths=t.querySelectorAll('th');
    ths.forEach(function(th,i){th.addEventListener('click',function(){
      var body=t.tBodies[0],rows=Array.prototype.slice.call(body.rows),asc=th.dataset.asc!=='1';
      rows.sort(function(a,b){var x=a.cells[i].dataset.v||a.cells[i].textContent,y=b.cells[i].dataset.v||b.cells[i].textContent;
        var nx=parseFloat(x),ny=parseFloat(y);var c=(!isNaN(nx)&&!isNaN(ny))?nx-ny:x.localeCompare(y);return asc?c:-c;});
      rows.forEach(function(r){body.appendChild(r);});th.dataset.asc=asc?'1':'0';});});
  }
  document.querySelectorAll('table.sort').forEach(sortable);
  var calls=0,exps=0;
  document.querySelectorAll('#exports tbody tr').forEach(function(r){calls+=parseInt(r.cells[1].textContent,10)||0;exps++;});
  document.getElementById('status').textContent='Report loaded: '+calls+' calls in '+exps+' exports.';
  document.body.setAttribute('data-ready','yes');
})();
)";

}  // namespace

void renderHtml(const Report& r, std::ostream& out, const RenderOptions& o) {
    // Text columns from the traces are converted from the chosen code page to UTF-8 before
    // escaping, matching the page's utf-8 charset. Names such as exports and paths are only
    // escaped.
    auto u = [&](const std::string& s) { return esc(toUtf8(s, o.codePage)); };
    // default-src 'none' blocks every load; only inline styles and scripts may run. The early
    // error listener records any script error message in data-error on the html element.
    out << "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8>"
        << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src 'unsafe-inline'\">"
        << "<title>pirasql trace report</title><style>" << kStyle << "</style>"
        << "<script>window.addEventListener('error',function(e){document.documentElement.setAttribute('data-error',"
           "String(e.message));});</script></head>\n<body data-ready=no>\n";
    out << "<h1>pirasql trace report</h1><p id=status>The page script has not run.</p>\n";

    // Lines are summed over every entry in r.files, skipped files included.
    uint64_t lines = 0;
    for (const FileInfo& f : r.files) lines += f.lines;
    out << "<p id=summary><b id=total-calls>" << r.calls << "</b> calls in " << r.files.size()
        << (r.files.size() == 1 ? " file" : " files") << " (" << lines << " lines, " << r.runs
        << (r.runs == 1 ? " run" : " runs") << ")";
    if (r.anyDate) out << ", from " << esc(r.firstDate) << " to " << esc(r.lastDate);
    out << ". Durations from " << esc(exportsDurationNote(r)) << ". Text columns read as " << codePageName(o.codePage)
        << ".</p>\n";

    out << "<h2>Files</h2><table id=files><thead><tr><th>File<th>Kind<th class=n>Lines<th>Columns<th>Notes"
           "</thead><tbody>";
    for (const FileInfo& f : r.files) {
        out << "<tr><td>" << esc(f.path) << "<td>" << esc(f.kind) << "<td class=n>" << f.lines << "<td>"
            << esc(f.layout) << (f.layoutSource.empty() ? "" : " <span class=dim>(" + esc(f.layoutSource) + ")</span>")
            << "<td class=warn>";
        // Cells and rows are left unclosed, which HTML allows; the next <tr> or </tbody> ends
        // them.
        for (const std::string& p : f.problems) out << esc(p) << "<br>";
    }
    out << "</tbody></table>\n";

    out << "<h2>Calls per export</h2><table id=exports class=sort><thead><tr><th>Export<th class=n>Calls"
           "<th class=n>Unfinished<th class=n>Total<th class=n>Mean<th class=n>p95<th class=n>Max<th>Results"
           "</thead><tbody>";
    // Points into r.exports and orders by total duration descending, then by call count.
    // stable_sort keeps the map's name order for exports that tie on both.
    std::vector<const ExportStats*> ex;
    for (const auto& [name, e] : r.exports) ex.push_back(&e);
    std::stable_sort(ex.begin(), ex.end(), [](const ExportStats* a, const ExportStats* b) {
        return a->durations.total() > b->durations.total() ||
               (a->durations.total() == b->durations.total() && a->calls > b->calls);
    });
    for (const ExportStats* e : ex) {
        const DurationStats& d = e->durations;
        // data-v carries raw microseconds so the sort script orders durations numerically. The
        // cell shows "-" when the export has no measured durations.
        auto cell = [&](const char* cls, int64_t v) {
            out << "<td class=\"n " << cls << "\" data-v=" << v << ">" << (d.count() ? esc(formatDuration(v)) : "-");
        };
        out << "<tr data-export=\"" << esc(e->name) << "\"><td>" << esc(e->name) << "<td class=\"n calls\">" << e->calls
            << "<td class=\"n unfinished\">" << e->unfinished;
        cell("total", d.total());
        cell("mean", d.mean());
        cell("p95", d.percentile(0.95));
        cell("max", d.max());
        out << "<td class=codes>";
        for (const auto& [code, cc] : e->codes)
            out << "<span data-code=" << code << ">" << code << " &times;" << cc.count
                << (cc.text.empty() ? "" : " <span class=dim>" + u(cc.text) + "</span>") << "</span><br>";
    }
    out << "</tbody></table>\n";

    out << "<h2>Durations per export</h2><div class=hists>";
    for (const ExportStats* e : ex) {
        // Exports without a single measured duration get no histogram.
        if (!e->durations.count()) continue;
        out << "<div><b>" << esc(e->name) << "</b> <span class=dim>" << e->durations.count() << " calls</span><br>";
        histogram(out, e->durations);
        out << "</div>";
    }
    out << "</div>\n";

    out << "<h2>Calls over the run</h2>";
    timeline(out, r, o);

    out << "<h2>Slowest calls</h2>";
    slowChart(out, r);
    out << "<table id=slowest><thead><tr><th class=n>#<th class=n>Duration<th>Export<th>Table<th class=n>No."
           "<th>Result<th>Began<th>Statement</thead><tbody>";
    int rank = 0;
    for (const SlowCall& s : r.slowest) {
        // data-us keeps the exact microseconds beside the formatted text.
        out << "<tr><td class=n>" << ++rank << "<td class=\"n dur\" data-us=" << s.us << ">"
            << esc(formatDuration(s.us)) << "<td class=export>" << esc(s.exportName) << "<td>" << u(s.table)
            << "<td class=n>" << s.numLogico << "<td>" << (s.hasCode ? std::to_string(s.code) : "?")
            << (s.resultText.empty() ? "" : " <span class=dim>" + u(s.resultText) + "</span>") << "<td>"
            << seenHtml(s.begin) << "<td class=sql>" << u(s.statement.substr(0, 2000));
    }
    out << "</tbody></table>\n";

    // Shared by the error groups and the error-file groups; id tells the two tables apart. Rows
    // start in map key order until a header is clicked.
    auto groupTable = [&](const std::map<std::string, ErrorGroup>& groups, const char* id) {
        out << "<table id=" << id
            << " class=sort><thead><tr><th class=n>Count<th>Kind<th>First seen<th>Last seen"
               "<th>In<th>Example</thead><tbody>";
        for (const auto& [k, g] : groups) {
            out << "<tr><td class=\"n count\">" << g.count << "<td class=kind>" << esc(g.category) << ": " << u(g.kind)
                << "<td>" << seenHtml(g.first) << "<td>" << seenHtml(g.last) << "<td>";
            for (const auto& [name, n] : g.exports) out << esc(name) << " &times;" << n << "<br>";
            out << "<td class=sql>" << u(g.sample);
            // The average is totalUs divided by timed, written only when timed is non-zero. For
            // example, 3 timed calls totalling 900000 µs average 300000 µs.
            if (g.timed)
                out << "<br>took " << esc(formatDuration(g.totalUs / static_cast<int64_t>(g.timed)))
                    << " on average, at most " << esc(formatDuration(g.maxUs));
        }
        out << "</tbody></table>\n";
    };
    out << "<h2>Errors</h2>";
    if (r.errors.empty()) {
        out << "<p>None.</p>";
    } else {
        groupTable(r.errors, "errors");
    }
    if (!r.errorFileGroups.empty()) {
        out << "<h3>From error files</h3>";
        groupTable(r.errorFileGroups, "errorfile");
    }

    out << "<h2>Per table</h2>";
    if (r.tables.empty()) {
        out << "<p>No call named a table.</p>";
    } else {
        out << "<table id=tables class=sort><thead><tr><th>Table<th class=n>Calls<th class=n>Searches"
               "<th class=n>Browse steps<th class=n>Appends<th class=n>Updates<th class=n>Deletes<th class=n>Locks"
               "<th class=n>Browse steps without a statement</thead><tbody>";
        // Table names come from text columns, so they go through u both in the attribute and in
        // the cell.
        for (const auto& [name, t] : r.tables) {
            out << "<tr data-table=\"" << u(name) << "\"><td>" << u(name) << "<td class=n>" << t.calls << "<td class=n>"
                << t.searches << "<td class=n>" << t.browseSteps << "<td class=n>" << t.appends << "<td class=n>"
                << t.updates << "<td class=n>" << t.deletes << "<td class=n>" << t.locks << "<td class=n>"
                << esc(readAheadText(t, r.statementsVisible));
        }
        out << "</tbody></table>";
    }

    out << "<h2>Time inside calls and between them</h2>";
    if (!r.gapsKnown) {
        out << "<p>Unknown: the files have neither a gCounter nor a Date column.</p>";
    } else {
        // whole is inside plus between time. inside is the fraction spent in calls, 0 when whole
        // is 0 so the bar is all grey. For example, 3 s inside and 1 s between give 450 px blue
        // and 150 px grey.
        const double whole = static_cast<double>(r.insideUs + r.betweenUs);
        const double inside = whole > 0 ? static_cast<double>(r.insideUs) / whole : 0;
        out << "<svg width=600 height=26 viewBox=\"0 0 600 26\" role=img><rect x=0 y=2 width=\"" << num(600 * inside)
            << "\" height=22 class=bar><title>inside calls</title></rect><rect x=\"" << num(600 * inside)
            << "\" y=2 width=\"" << num(600 * (1 - inside)) << "\" height=22 fill=\"#ccc\"><title>between calls"
            << "</title></rect></svg>";
        out << "<p id=gaps>Inside calls (library and server): <b>" << esc(formatDuration(r.insideUs)) << "</b> ("
            << percentText(static_cast<double>(r.insideUs), whole) << "); between calls (the program): <b>"
            << esc(formatDuration(r.betweenUs)) << "</b> (" << percentText(static_cast<double>(r.betweenUs), whole)
            << "). Measured by the " << esc(r.gapClock) << ".</p>";
    }
    // The section appears only when some call lacks its end line or some end line lacks its begin.
    if (r.unfinished || r.endsWithoutBegin) {
        out << "<h2>Unfinished calls</h2><p>" << r.unfinished << " begun without an end line; " << r.endsWithoutBegin
            << " end lines without their begin line.</p><ul>";
        for (const SlowCall& s : r.unfinishedCalls)
            out << "<li>" << esc(s.exportName) << " on " << u(s.table.empty() ? "-" : s.table) << ", began "
                << seenHtml(s.begin) << "</li>";
        out << "</ul>";
    }
    // The script comes last so every table exists when it runs; it runs at once without waiting
    // for a load event.
    out << "\n<script>" << kScript << "</script>\n</body></html>\n";
}

}  // namespace tracereport

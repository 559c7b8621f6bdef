// Reading single trace lines: the optional leading columns, the fixed ones, the clock values
// they carry, and the code page of the text columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tracereport {

// The optional columns in front of Level, in the order the writer puts them.
struct Layout {
    bool logId = false;
    bool date = false;
    bool counter = false;
    bool profiler = false;

    bool operator==(const Layout&) const = default;
    // "logID,Date,gCounter,Profiler" for the columns present, "none" without any.
    std::string describe() const;
    // From the log flags value (the column bits; every other bit is ignored).
    static Layout fromFlags(uint32_t flags);
    // From a list as describe() writes it (case does not matter); false with a message otherwise.
    static bool fromList(std::string_view list, Layout& out, std::string& error);
    // All sixteen layouts, fewest columns first.
    static Layout byIndex(int i);
};

// A column-title line ("...Level;Argument;CodeLocation;intValue;strValue;Message"); fills the
// layout it announces.
bool parseTitle(std::string_view line, char sep, Layout& out);

struct TraceLine {
    int64_t logId = 0;
    bool hasDate = false;
    int64_t dateUs = 0;  // local time, microseconds since 1970-01-01 00:00
    bool hasCounter = false;
    int64_t counterUs = 0;
    int profilerMode = -1;  // 0 restart, 1 or 2 elapsed; -1 for an empty or missing column
    int64_t profilerUs = 0;
    int32_t level = 0;
    std::string_view argument, codeLocation, strValue, message;
    int32_t intValue = 0;
    std::string_view dateText;  // as written, for showing when something happened
};

// Splits one line (without its line end) by the layout. False when it is not a trace line of
// that layout. The views point into line.
bool parseLine(std::string_view line, const Layout& layout, char sep, TraceLine& out);

// Column parsers, exposed for the tests.
bool parseDate(std::string_view s, int64_t& us);                 // 2009/10/05 14:03:07.123
bool parseElapsed(std::string_view s, int64_t& us);              // 0:02:17.044'912
bool parseProfiler(std::string_view s, int& mode, int64_t& us);  // (1) 0:00:00.012'345, (0) Counter=0, empty
bool parseInt(std::string_view s, int64_t& v);

enum class CodePage { cp1252, cp850, latin1, utf8 };
bool parseCodePage(std::string_view name, CodePage& out);
const char* codePageName(CodePage cp);
// Converts a text column to UTF-8. UTF-8 input keeps its valid sequences; a broken byte
// becomes U+FFFD. Control characters other than tab become U+FFFD too, so no output can
// steer a terminal.
std::string toUtf8(std::string_view text, CodePage cp);

// "1.234 s", "12.3 ms", "850 us".
std::string formatDuration(int64_t us);

}  // namespace tracereport

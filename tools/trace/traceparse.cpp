// Reading single trace lines.
#include "traceparse.h"

#include <cstdio>
#include <vector>

namespace tracereport {

namespace {

// Folds only ASCII A-Z, so bytes at 0x80 and above compare exactly and the result does not depend
// on the locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Strips only spaces and tabs at both ends; other whitespace such as CR is kept.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Requires exactly n decimal digits starting at pos; for example "0915" at pos 0 with n 2 gives 9.
// On failure v may be partly written.
bool digits(std::string_view s, size_t pos, size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int y, int m, int d) {
    // January and February count as months of the previous year. Traced for 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Takes the next column up to the separator; false when there is no separator left.
bool nextColumn(std::string_view& rest, char sep, std::string_view& col) {
    // On false, neither rest nor col is changed. The text after the last separator is never
    // returned as a column, which is why parseLine finds the message with rfind.
    size_t p = rest.find(sep);
    if (p == std::string_view::npos) return false;
    col = rest.substr(0, p);
    rest.remove_prefix(p + 1);
    return true;
}

// Indexed by the byte minus 0x80 in toUtf8; each entry is the code point handed to putUtf8.
const uint16_t kCp1252[128] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

const uint16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Picks the encoding length from the code point's size; for example 0xE9 becomes C3 A9. Callers
// pass only values up to 0x10FFFF.
void putUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of a valid UTF-8 sequence at s[i] with its code point; 0 when invalid.
size_t utf8Sequence(std::string_view s, size_t i, uint32_t& c) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t min;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above would exceed
    // U+10FFFF, so they are rejected along with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates; for example E0 80 80 decodes to
    // 0, which is below 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string Layout::describe() const {
    std::string s;
    // Appends each present column's name with a comma between, always in the order logID, Date,
    // gCounter, Profiler.
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!s.empty()) s += ',';
        s += name;
    };
    add(logId, "logID");
    add(date, "Date");
    add(counter, "gCounter");
    add(profiler, "Profiler");
    return s.empty() ? "none" : s;
}

Layout Layout::fromFlags(uint32_t flags) {
    Layout l;
    l.logId = flags & 0x40000;
    l.date = flags & 0x10000;
    l.counter = flags & 0x200000;
    l.profiler = flags & 0x80000;
    return l;
}

// Bit 0 selects logID, bit 1 Date, bit 2 gCounter and bit 3 Profiler; for example i = 5 gives
// "logID,gCounter". Only these four bits are read.
Layout Layout::byIndex(int i) {
    Layout l;
    l.logId = i & 1;
    l.date = i & 2;
    l.counter = i & 4;
    l.profiler = i & 8;
    return l;
}

bool Layout::fromList(std::string_view list, Layout& out, std::string& error) {
    Layout l;
    list = trim(list);
    // "none" is accepted only on its own; "none,Date" fails as an unknown column.
    if (iequals(list, "none") || list.empty()) {
        out = l;
        return true;
    }
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        // The last item leaves the list empty. A trailing comma is accepted this way, but an empty
        // item between two commas reaches the unknown-column error.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (iequals(item, "logID") || iequals(item, "id")) {
            l.logId = true;
        } else if (iequals(item, "Date")) {
            l.date = true;
        } else if (iequals(item, "gCounter") || iequals(item, "counter")) {
            l.counter = true;
        } else if (iequals(item, "Profiler")) {
            l.profiler = true;
        } else {
            // On error, out is left untouched and error holds the message.
            error = "unknown column '" + std::string(item) + "' (known: logID, Date, gCounter, Profiler, none)";
            return false;
        }
    }
    out = l;
    return true;
}

bool parseTitle(std::string_view line, char sep, Layout& out) {
    Layout l;
    std::string_view col;
    std::string_view rest = line;
    // The optional columns, each at most once and in the writer's order.
    int stage = 0;
    // Optional titles must come in order and at most once. For example, "Date;logID;Level..." sets
    // Date, then logID falls to the fixed-column check, which fails.
    while (nextColumn(rest, sep, col)) {
        if (stage < 1 && col == "logID") {
            l.logId = true, stage = 1;
        } else if (stage < 2 && col == "Date") {
            l.date = true, stage = 2;
        } else if (stage < 3 && col == "gCounter(h:m:s.mmm'uuu)") {
            l.counter = true, stage = 3;
        } else if (stage < 4 && col == "Profiler(h:m:s.mmm'uuu)") {
            l.profiler = true, stage = 4;
        } else {
            // The fixed columns must follow, exactly.
            std::string fixed(col);
            fixed += sep;
            fixed += rest;
            // The comparison is exact, so a different case or trailing characters such as a
            // leftover CR make the title fail.
            std::string want = std::string("Level") + sep + "Argument" + sep + "CodeLocation" + sep + "intValue" + sep +
                               "strValue" + sep + "Message";
            if (fixed != want) return false;
            out = l;
            return true;
        }
    }
    // Reached when the separators run out before the fixed columns, for example on an empty line.
    return false;
}

// Accepts an optional leading minus followed by digits only. A plus sign, spaces or a lone "-" are
// rejected.
bool parseInt(std::string_view s, int64_t& v) {
    if (s.empty() || s.size() > 19) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-') neg = true, i = 1;
    if (i == s.size()) return false;
    int64_t x = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        x = x * 10 + (s[i] - '0');
    }
    v = neg ? -x : x;
    return true;
}

bool parseDate(std::string_view s, int64_t& us) {
    // 2009/10/05 14:03:07.123
    int y, mo, d, h, mi, se, ms;
    // The format is fixed-width and zero-padded, with separators at known offsets, so every field
    // has an exact position.
    if (s.size() != 23 || s[4] != '/' || s[7] != '/' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != '.')
        return false;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
        !digits(s, 14, 2, mi) || !digits(s, 17, 2, se) || !digits(s, 20, 3, ms))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
    // Worked example: 1970/01/02 00:00:01.005 gives 1 day, so (86400 + 1) * 1000 + 5 = 86401005
    // ms, which is 86401005000 us.
    us = ((daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se) * 1000 + ms) * 1000;
    return true;
}

bool parseElapsed(std::string_view s, int64_t& us) {
    // hours without padding, then :mm:ss.mmm'uuu (14 characters)
    if (s.size() < 15 || s.size() > 25) return false;
    // The last 14 characters are fixed, and whatever precedes them is the hours. Lengths 15 to 25
    // allow 1 to 11 hour digits; for example "0:02:17.044'912" has h = 1 and yields 137044912 us.
    const size_t h = s.size() - 14;
    int64_t hours;
    int mi, se, ms, u;
    // parseInt accepts "-1", but negative hours are rejected here.
    if (!parseInt(s.substr(0, h), hours) || hours < 0) return false;
    std::string_view t = s.substr(h);
    if (t[0] != ':' || t[3] != ':' || t[6] != '.' || t[10] != '\'') return false;
    if (!digits(t, 1, 2, mi) || !digits(t, 4, 2, se) || !digits(t, 7, 3, ms) || !digits(t, 11, 3, u)) return false;
    us = ((hours * 3600 + mi * 60 + se) * 1000 + ms) * 1000 + u;
    return true;
}

// Accepts an empty column (mode -1), exactly "(0) Counter=0" (mode 0), or "(1) " or "(2) "
// followed by an elapsed time. Anything else fails.
bool parseProfiler(std::string_view s, int& mode, int64_t& us) {
    us = 0;
    if (s.empty()) {
        mode = -1;
        return true;
    }
    if (s == "(0) Counter=0") {
        mode = 0;
        return true;
    }
    if (s.size() > 4 && s[0] == '(' && (s[1] == '1' || s[1] == '2') && s[2] == ')' && s[3] == ' ') {
        mode = s[1] - '0';
        return parseElapsed(s.substr(4), us);
    }
    return false;
}

bool parseLine(std::string_view line, const Layout& layout, char sep, TraceLine& out) {
    std::string_view rest = line;
    std::string_view col;
    // Resetting first keeps the defaults, such as profilerMode -1, for columns the layout lacks.
    out = TraceLine{};
    // Optional columns are consumed in the same order parseTitle requires: logID, Date, gCounter,
    // Profiler.
    if (layout.logId) {
        if (!nextColumn(rest, sep, col) || !parseInt(col, out.logId)) return false;
    }
    if (layout.date) {
        if (!nextColumn(rest, sep, col) || !parseDate(col, out.dateUs)) return false;
        out.hasDate = true;
        out.dateText = col;
    }
    if (layout.counter) {
        if (!nextColumn(rest, sep, col) || !parseElapsed(col, out.counterUs)) return false;
        out.hasCounter = true;
    }
    if (layout.profiler) {
        if (!nextColumn(rest, sep, col) || !parseProfiler(col, out.profilerMode, out.profilerUs)) return false;
    }
    int64_t v;
    // Values are parsed as 64-bit and then range-checked, because level and intValue are stored as
    // int32.
    if (!nextColumn(rest, sep, col) || !parseInt(col, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out.level = static_cast<int32_t>(v);
    if (!nextColumn(rest, sep, out.argument)) return false;
    if (!nextColumn(rest, sep, out.codeLocation)) return false;
    if (!nextColumn(rest, sep, col) || !parseInt(col, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out.intValue = static_cast<int32_t>(v);
    // The message never holds the separator (the writer replaces it); the str value may, so
    // the message is what follows the last separator.
    size_t last = rest.rfind(sep);
    // For a remainder of "x;y;Hi", strValue is "x;y" and the message is "Hi". With no separator
    // left, the message column is missing and the line is rejected.
    if (last == std::string_view::npos) return false;
    out.strValue = rest.substr(0, last);
    out.message = rest.substr(last + 1);
    return true;
}

// Names are matched case-insensitively but are not trimmed.
bool parseCodePage(std::string_view name, CodePage& out) {
    if (iequals(name, "1252") || iequals(name, "cp1252") || iequals(name, "windows-1252")) {
        out = CodePage::cp1252;
    } else if (iequals(name, "850") || iequals(name, "cp850") || iequals(name, "ibm850")) {
        out = CodePage::cp850;
    } else if (iequals(name, "latin1") || iequals(name, "iso-8859-1") || iequals(name, "28591")) {
        out = CodePage::latin1;
    } else if (iequals(name, "utf-8") || iequals(name, "utf8") || iequals(name, "65001")) {
        out = CodePage::utf8;
    } else {
        return false;
    }
    return true;
}

const char* codePageName(CodePage cp) {
    switch (cp) {
        case CodePage::cp1252:
            return "Windows-1252";
        case CodePage::cp850:
            return "DOS 850";
        case CodePage::latin1:
            return "ISO-8859-1";
        case CodePage::utf8:
            return "UTF-8";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string toUtf8(std::string_view text, CodePage cp) {
    std::string out;
    // Reserving the input size is only a lower bound, because each byte at 0x80 and above may grow
    // to two or three output bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 && b != '\t') {
                putUtf8(out, 0xFFFD);
            } else if (b == 0x7F) {
                putUtf8(out, 0xFFFD);
            } else {
                out += static_cast<char>(b);
            }
            continue;
        }
        uint32_t c = 0xFFFD;
        switch (cp) {
            case CodePage::cp1252:
                c = kCp1252[b - 0x80];
                break;
            case CodePage::cp850:
                c = kCp850[b - 0x80];
                break;
            case CodePage::latin1:
                // In Latin-1, bytes from 0xA0 up map to the same code point, while 0x80 to 0x9F
                // are C1 controls and are replaced.
                c = b < 0xA0 ? 0xFFFD : b;
                break;
            case CodePage::utf8: {
                size_t n = utf8Sequence(text, i, c);
                // A bad byte becomes one U+FFFD, and decoding resumes at the next byte. A valid
                // sequence advances i past its continuation bytes.
                if (n == 0) {
                    c = 0xFFFD;
                } else {
                    i += n - 1;
                }
                if (c >= 0x80 && c < 0xA0) c = 0xFFFD;  // C1 controls
                break;
            }
        }
        putUtf8(out, c);
    }
    return out;
}

// Negative values are clamped to 0. Values under 1000 print as whole microseconds and values under
// 1000000 as milliseconds with one decimal; larger values print as seconds with three decimals.
// For example, 850 gives "850 us", 12345 gives "12.3 ms" and 1234000 gives "1.234 s".
std::string formatDuration(int64_t us) {
    char buf[48];
    if (us < 0) us = 0;
    if (us < 1000) {
        std::snprintf(buf, sizeof buf, "%lld us", static_cast<long long>(us));
    } else if (us < 1000000) {
        std::snprintf(buf, sizeof buf, "%.1f ms", static_cast<double>(us) / 1000.0);
    } else {
        std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(us) / 1e6);
    }
    return buf;
}

}  // namespace tracereport

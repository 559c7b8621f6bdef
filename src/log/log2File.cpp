// The trace log writer. Lines are composed in fixed buffers without allocation; only the copy
// kept in the error history may allocate, and only until its ring slot has grown.
#include "log/log2File.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "log/lazyformat.h"
#include "log/stopwatch.h"
#include "platform/platform.h"
#include "util/namepool.h"

namespace {

constexpr int kDumpTitleSize = 100;
constexpr int64_t kFileTimePerDay = 864000000000LL;  // 100-ns units in 24 hours

// ---- Bounded appends -------------------------------------------------------------------

inline void put(char*& p, char* end, char c) {
    if (p < end) *p++ = c;
}

inline void putBytes(char*& p, char* end, const char* s, size_t n) {
    size_t room = static_cast<size_t>(end - p);
    if (n > room) n = room;
    lazyformat::copyBytes(p, s, n);
    p += n;
}

inline void putText(char*& p, char* end, const char* s) { putBytes(p, end, s, std::strlen(s)); }

// The digits of 0 to 999, and their count in the last byte.
struct SmallNumbers {
    char text[1000][4];
    constexpr SmallNumbers() : text() {
        for (int v = 0; v < 1000; ++v) {
            char* t = text[v];
            int n = 0;
            if (v >= 100) t[n++] = static_cast<char>('0' + v / 100);
            if (v >= 10) t[n++] = static_cast<char>('0' + v / 10 % 10);
            t[n++] = static_cast<char>('0' + v % 10);
            t[3] = static_cast<char>(n);
        }
    }
};
constexpr SmallNumbers kSmallNumbers;

[[gnu::noinline]] void putLargeInt(char*& p, char* end, int64_t v) {
    char tmp[24];
    char* t = tmp + sizeof tmp;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--t = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--t = '-';
    // A few bytes: copied one by one rather than through a call.
    while (t < tmp + sizeof tmp && p < end) *p++ = *t++;
}

inline void putInt(char*& p, char* end, int64_t v) {
    // Levels and most numbers of a line have a few digits: four bytes written, the digits kept.
    if (v > -1000 && v < 1000 && end - p >= 5) {
        if (v < 0) {
            *p++ = '-';
            v = -v;
        }
        const char* digits = kSmallNumbers.text[v];
        std::memcpy(p, digits, 4);
        p += digits[3];
        return;
    }
    putLargeInt(p, end, v);
}

// ---- Cleaned texts ---------------------------------------------------------------------------
// A column's text must not hold the separator or a line break, which would forge columns or
// lines: each such byte is written as '^'.

constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Sixteen bytes at a time (the compiler's vector types: plain words where the processor has no
// vector registers).
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Has any of the sixteen bytes at src to be looked at: the separator (repeated in sep), or a
// byte below 14 (CR, LF, a zero, and a few other control bytes that are then looked at one by
// one)?
inline bool anySpecial(const char* src, Bytes16 sep) {
    Bytes16 x;
    std::memcpy(&x, src, 16);
    const auto hits = (x == sep) | (x < 14);
    uint64_t words[2];
    std::memcpy(words, &hits, 16);
    return (words[0] | words[1]) != 0;
}

// The same for the eight bytes of x.
inline bool anySpecial(uint64_t x, uint64_t sep) {
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    const uint64_t s = x ^ sep;
    return (((x - kOnes * 14) & ~x) | ((s - kOnes) & ~s)) & kHighs;
}

// Copies n bytes of src to dst (which may be src itself) through map (a byte as itself, the
// separator, CR and LF as '^', a zero as 0: the end of the text); sixteen bytes at a time while
// none of them needs a look, the last sixteen overlapping those before. sep: the separator in
// every byte. Returns the bytes written.
size_t copyCleaned(char* dst, const char* src, size_t n, const char* map, uint64_t sepWord) {
    size_t i = 0;
    if (n >= 16) {
        Bytes16 sep;
        std::memcpy(&sep, &sepWord, 8);
        std::memcpy(reinterpret_cast<char*>(&sep) + 8, &sepWord, 8);
        Bytes16 x;
        for (; i + 16 <= n; i += 16) {
            if (anySpecial(src + i, sep)) goto bytes;
            std::memcpy(&x, src + i, 16);
            std::memcpy(dst + i, &x, 16);
        }
        if (i == n) return n;
        if (!anySpecial(src + n - 16, sep)) {
            std::memcpy(&x, src + n - 16, 16);
            std::memcpy(dst + n - 16, &x, 16);
            return n;
        }
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        if (!anySpecial(a, sepWord) && !anySpecial(b, sepWord)) {
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + n - 8, &b, 8);
            return n;
        }
    }
bytes:
    for (; i < n; ++i) {
        const char c = map[static_cast<unsigned char>(src[i])];
        if (c == '\0') break;
        dst[i] = c;
    }
    return i;
}

// Zero-padded to width digits, as "%0<width>d" prints a non-negative value.
void putPadded(char*& p, char* end, int v, int width) {
    if (v < 0) {
        putInt(p, end, v);
        return;
    }
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n > 0 && p < end) *p++ = tmp[--n];
}

// "%d:%02d:%02d.%03d'%03d" of an elapsed time.
void putElapsed(char*& p, char* end, const stopwatch::Elapsed& e) {
    putInt(p, end, e.hours);
    put(p, end, ':');
    putPadded(p, end, e.minutes, 2);
    put(p, end, ':');
    putPadded(p, end, e.seconds, 2);
    put(p, end, '.');
    putPadded(p, end, e.milliseconds, 3);
    put(p, end, '\'');
    putPadded(p, end, e.microseconds, 3);
}

inline const char* orEmpty(const char* s) { return s ? s : ""; }

// Splits a path at its last "/" (or "\") and the last "." of the file-name part.
struct PathParts {
    std::string dir;  // with its trailing separator, or empty
    std::string name;
    std::string ext;  // with its dot, or empty
};

PathParts splitPath(const std::string& path) {
    PathParts parts;
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, nameStart);
    std::string file = path.substr(nameStart);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.ext = file.substr(dot);
    }
    return parts;
}

// ---- Names the library makes ------------------------------------------------------------
// A trace or error file name: the stem ("PiraSqlLog" with or without a caller's "<prefix>_",
// "PiraSqlErr", or the stem of the log's own path), up to two "_<digits>" groups (time stamp,
// process id), an optional free-name letter ("a" to "z", or "{"), the extension, and for a
// rotated file "-1.csv" after it.

bool isLibraryStem(std::string_view n, std::string_view ownStem) {
    constexpr std::string_view kLog = "PiraSqlLog";
    if (n == ownStem || n == "PiraSqlErr") return true;
    return n.ends_with(kLog) && (n.size() == kLog.size() || n[n.size() - kLog.size() - 1] == '_');
}

bool isStemWithNumbers(std::string_view n, std::string_view ownStem) {
    for (int groups = 0;; ++groups) {
        if (isLibraryStem(n, ownStem)) return true;
        if (groups == 2) return false;
        size_t i = n.size();
        while (i > 0 && n[i - 1] >= '0' && n[i - 1] <= '9') --i;
        if (i == n.size() || i < 2 || n[i - 1] != '_') return false;
        n = n.substr(0, i - 1);
    }
}

}  // namespace

bool log2File::isLibraryFileName(std::string_view name, std::string_view ownStem, std::string_view ext) {
    constexpr std::string_view kRotated = "-1.csv";
    if (name.ends_with(kRotated) && name.substr(0, name.size() - kRotated.size()).ends_with(ext))
        name.remove_suffix(kRotated.size());
    if (ext.empty() || !name.ends_with(ext)) return false;
    name.remove_suffix(ext.size());
    if (isStemWithNumbers(name, ownStem)) return true;
    if (name.empty()) return false;
    char letter = name.back();
    return ((letter >= 'a' && letter <= 'z') || letter == 'z' + 1) &&
           isStemWithNumbers(name.substr(0, name.size() - 1), ownStem);
}

log2File::log2File() {
    platform::AddressRange ranges[platform::kMaxConstantRanges];
    const int n = platform::imageConstantRanges(ranges);
    for (int i = 0; i < n; ++i) constants_.add(ranges[i].begin, ranges[i].end);
    stopwatch::TimerResetAll();
    stopwatch::TimerStart(1);  // the gCounter column counts from the object's creation
    Settle();
}

void log2File::Settle() noexcept {
    for (int c = 0; c < 256; ++c) cleanMap_[c] = static_cast<char>(c);
    cleanMap_[static_cast<unsigned char>(separator_ ? separator_ : '\r')] = '^';
    cleanMap_[static_cast<unsigned char>('\r')] = '^';
    cleanMap_[static_cast<unsigned char>('\n')] = '^';
    cleanPattern_ = kOnes * static_cast<unsigned char>(separator_ ? separator_ : '\r');
    for (LiteralText& e : literals_) e = LiteralText{};
    for (LineHead& h : heads_) h.length = 0;
    historyFrom_ = errLevel_ >= 0 ? errLevel_ : INT64_MAX;
    fileFrom_ = IsOpen() && (flags_ & kEnabled) ? minLevel_ : INT64_MAX;
    takesFrom_ = std::min(historyFrom_, fileFrom_);
    // A column that reads a counter when the line is written: nothing can be kept for later.
    shortBelow_ = (flags_ & kColumnsReadAtOnce) ? INT64_MIN : fileFrom_;
}

log2File::~log2File() { Close(); }

void log2File::Close() {
    if (!IsOpen()) return;
    FlushOut();
    platform::closeAppend(file_);
    file_ = platform::kNoHandle;
    Settle();
}

int32_t log2File::SetLevel(int32_t level) {
    minLevel_ = level;
    Settle();
    return minLevel_;
}

const char* log2File::GetLatestError(int i) {
    if (i < 0 || i >= errHistorySize_ || i >= kMaxHistory || static_cast<uint64_t>(i) >= keptLines_ - historyFromLine_)
        return nullptr;
    const uint64_t line = keptLines_ - 1 - static_cast<uint64_t>(i);
    HistoryEntry& e = errHistory_[line & (kRingSlots - 1)];
    if (e.state == HistoryEntry::kParts) return ComposeParts(e, line);
    if (e.state == HistoryEntry::kComposedInline) return e.bytes;
    return e.text.c_str();
}

// ---- Opening, naming, rotation, purge ------------------------------------------------------

int log2File::Open(const char* directory, const char* baseName, int32_t minLevel, int32_t errLevel, int32_t flags,
                   int32_t keepDays, int32_t maxLines, int32_t errHistorySize, char separator) {
    // Directory from the first argument, name and extension from the base name.
    std::string path = orEmpty(directory);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    PathParts base = splitPath(orEmpty(baseName));
    path += base.name;
    path += base.ext.empty() ? std::string(".csv") : base.ext;

    errLevel_ = errLevel;
    minLevel_ = minLevel;
    StampSettings();
    flags_ = flags < 0 ? kDefaultFlags : static_cast<uint32_t>(flags);
    keepDays_ = keepDays < 0 ? 16 : keepDays;
    maxLines_ = maxLines < 0 ? 32 : maxLines;
    separator_ = separator;
    // Lines a smaller history could no longer show are gone, also when it grows again.
    const int32_t historySize = (errHistorySize < 1 || errHistorySize > kMaxHistory) ? 50 : errHistorySize;
    const auto stillShown = static_cast<uint64_t>(std::min(errHistorySize_, historySize));
    historyFromLine_ = std::max(historyFromLine_, keptLines_ - std::min(keptLines_, stillShown));
    errHistorySize_ = historySize;
    Settle();

    if (!(flags_ & kEnabled)) return 0;
    if (flags_ & kPurge) PurgeOldFiles(path, keepDays_);
    Close();
    MakeUniqueName(path, false);
    fileName_ = path;
    rotatedName_ = path + "-1.csv";
    linesSinceRotation_ = 0;
    file_ = platform::openAppend(fileName_);
    cutLineLeft_ = false;
    Settle();
    if (!IsOpen()) return 1;
    WriteHeader();
    return 0;
}

void log2File::MakeUniqueName(std::string& path, bool forceSearch) const {
    if (!(flags_ & (kNameStamp | kNamePid | kNameDaily))) return;
    PathParts parts = splitPath(path);
    std::string stamped = parts.name + "_";
    bool stampAdded = false;
    if (flags_ & (kNameStamp | kNameDaily)) {
        platform::LocalTime t = platform::localTime();
        char buf[32];
        char* p = buf;
        char* end = buf + sizeof buf;
        putPadded(p, end, t.year, 4);
        putPadded(p, end, t.month, 2);
        if (flags_ & kNameStamp) {
            putPadded(p, end, t.day, 2);
            if (!(flags_ & kNameDaily)) {
                putPadded(p, end, t.hour, 2);
                putPadded(p, end, t.minute, 2);
                putPadded(p, end, t.second, 2);
            }
        }
        stamped.append(buf, static_cast<size_t>(p - buf));
        stampAdded = true;
    }
    if (flags_ & kNamePid) {
        if (stampAdded) stamped += '_';
        stamped += std::to_string(platform::processId());
    }
    std::string candidate = parts.dir + stamped + parts.ext;
    if (forceSearch || !(flags_ & kKeepName)) {
        // The stamped name, then "a" to "z": 27 checks. The character after "z" is taken unchecked.
        for (char letter = 'a'; platform::fileExists(candidate); ++letter) {
            candidate = parts.dir + stamped + letter + parts.ext;
            if (letter == 'z' + 1) break;
        }
    }
    path = candidate;
}

void log2File::PurgeOldFiles(const std::string& path, int32_t keepDays) {
    PathParts parts = splitPath(path);
    std::string dir = parts.dir;
    if (dir.size() > 1) dir.pop_back();  // listDirectory wants it without the trailing "/"
    int64_t now = platform::systemTimeAsFileTime();
    // A keep time reaching back before the file-time epoch keeps everything (and must not overflow);
    // a negative one never comes from Open, which replaces it, and deletes nothing either.
    if (keepDays < 0 || keepDays > now / kFileTimePerDay) return;
    int64_t threshold = now - static_cast<int64_t>(keepDays) * kFileTimePerDay;
    for (const platform::DirEntry& e : platform::listDirectory(dir, parts.ext)) {
        // An entry that could not be dated (time 0) is left alone rather than taken as ancient.
        if (e.isDirectory || e.creationTime == 0 || e.creationTime >= threshold) continue;
        // Only names this library makes, and only files that no program holds open.
        std::string_view file(e.path);
        file.remove_prefix(e.path.find_last_of("/\\") + 1);  // the whole path when it has no separator
        if (isLibraryFileName(file, parts.name, parts.ext)) platform::removeFileIfUnused(e.path);
    }
}

size_t log2File::ComposeHeader(char (&out)[kHeaderSize]) const {
    char* p = out;
    char* const end = out + kHeaderSize;
    auto column = [&](const char* name) {
        putText(p, end, name);
        put(p, end, separator_);
    };
    if (flags_ & kColLogId) column("logID");
    if (flags_ & kColDate) column("Date");
    if (flags_ & kColCounter) column("gCounter(h:m:s.mmm'uuu)");
    if (flags_ & kColProfiler) column("Profiler(h:m:s.mmm'uuu)");
    for (const char* name : {"Level", "Argument", "CodeLocation", "intValue", "strValue"}) column(name);
    putText(p, end, "Message\r\n");
    return static_cast<size_t>(p - out);
}

std::string log2File::HeaderLine() const {
    char h[kHeaderSize];
    return std::string(h, ComposeHeader(h));
}

void log2File::WriteHeader() {
    if (!IsOpen() || !(flags_ & kHeader)) return;
    // Composed without allocation: a rotation runs inside trace calls, which must never throw.
    char h[kHeaderSize];
    if (Put(h, ComposeHeader(h)) && (flags_ & kFlushEachLine)) FlushOut();
}

void log2File::RotateIfFull() {
    if (linesSinceRotation_ < maxLines_) return;
    Close();
    platform::removeFile(rotatedName_);
    bool renamed = platform::renameFile(fileName_, rotatedName_);
    file_ = platform::openAppend(fileName_);
    cutLineLeft_ = false;
    Settle();
    if (!renamed) return;  // the counter stays at the limit: the next line tries again
    WriteHeader();
    linesSinceRotation_ = 0;
}

// ---- Lines ---------------------------------------------------------------------------------

void log2File::PutCleaned(Cursor& c, const char* text, const char* cleanSet) {
    while (*text && c.p < c.end) {
        size_t n = std::strcspn(text, cleanSet);
        putBytes(c.p, c.end, text, n);
        text += n;
        if (!*text) break;
        put(c.p, c.end, '^');
        ++text;
    }
}

void log2File::PutDate(Cursor& c, int64_t milliseconds) {
    // Many lines fall in the same millisecond: its text is kept whole.
    if (milliseconds != dateMs_ || dateTextLength_ == 0) MakeDateText(milliseconds);
    putBytes(c.p, c.end, dateText_, dateTextLength_);
}

void log2File::MakeDateText(int64_t milliseconds) noexcept {
    int64_t ms = milliseconds % 1000;
    if (ms < 0) ms += 1000;
    const int64_t second = (milliseconds - ms) / 1000;
    // Local time changes only from one second to the next: converted once per second.
    if (second != dateSecond_ || dateLength_ == 0) {
        platform::LocalTime t = platform::localTimeOf(milliseconds);
        char* p = datePrefix_;
        char* const end = datePrefix_ + sizeof datePrefix_;
        putPadded(p, end, t.year, 4);
        put(p, end, '/');
        putPadded(p, end, t.month, 2);
        put(p, end, '/');
        putPadded(p, end, t.day, 2);
        put(p, end, ' ');
        putPadded(p, end, t.hour, 2);
        put(p, end, ':');
        putPadded(p, end, t.minute, 2);
        put(p, end, ':');
        putPadded(p, end, t.second, 2);
        put(p, end, '.');
        dateLength_ = static_cast<size_t>(p - datePrefix_);
        dateSecond_ = second;
    }
    std::memcpy(dateText_, datePrefix_, dateLength_);
    char* p = dateText_ + dateLength_;
    putPadded(p, dateText_ + sizeof dateText_, static_cast<int>(ms), 3);
    dateTextLength_ = static_cast<size_t>(p - dateText_);
    dateMs_ = milliseconds;
}

size_t log2File::ComposeLine(const LineParts& l, char* out, size_t capacity) {
    // Two bytes stay reserved for the CR LF, so a cut line still ends like every other.
    Cursor c{out, out + capacity - 2};
    const char sep = l.separator;
    const char cleanSet[4] = {sep ? sep : '\r', '\r', '\n', 0};
    PutLeadColumns(c, l);
    putInt(c.p, c.end, l.level);
    put(c.p, c.end, sep);
    PutCleaned(c, l.argument, cleanSet);
    put(c.p, c.end, sep);
    if (l.locationPrefix) {
        const char prefix[2] = {l.locationPrefix, 0};
        PutCleaned(c, prefix, cleanSet);
    }
    PutCleaned(c, l.codeLocation, cleanSet);
    put(c.p, c.end, sep);
    putInt(c.p, c.end, l.intValue);
    put(c.p, c.end, sep);
    PutCleaned(c, l.strValue, cleanSet);  // a name holding the separator or a line break must not forge lines
    put(c.p, c.end, sep);
    PutCleaned(c, l.message, cleanSet);
    *c.p++ = '\r';
    *c.p++ = '\n';
    return static_cast<size_t>(c.p - out);
}

const log2File::LiteralText* log2File::LookAtLiteral(LiteralText& e, const char* text) noexcept {
    if (!LivesOn(text)) return nullptr;
    const size_t n = std::strlen(text);
    if (n > UINT32_MAX) return nullptr;
    bool clean = true;
    for (size_t i = 0; i < n && clean; ++i) clean = cleanMap_[static_cast<unsigned char>(text[i])] == text[i];
    e = LiteralText{text, static_cast<uint32_t>(n), clean};
    return &e;
}

const lazyformat::Compiled* log2File::CompileFormat(FormatSlot& e, const char* format) noexcept {
    if (!constants_.contains(format)) return nullptr;
    e.usable = lazyformat::compile(format, e.compiled);
    return e.usable ? &e.compiled : nullptr;
}

void log2File::PutLeadColumns(Cursor& c, const LineParts& l) {
    const char sep = l.separator;
    if (l.flags & kColLogId) {
        putInt(c.p, c.end, lineId_);
        put(c.p, c.end, sep);
    }
    if (l.flags & kColDate) {
        PutDate(c, l.timeMs);
        put(c.p, c.end, sep);
    }
    if (l.flags & kColCounter) {
        stopwatch::Elapsed e{};
        stopwatch::TimerMark(1);
        stopwatch::TimerElapsed(1, e);
        putElapsed(c.p, c.end, e);
        put(c.p, c.end, sep);
    }
    if (l.flags & kColProfiler) {
        if (l.mode == 0) {
            stopwatch::TimerStart(0);
            putText(c.p, c.end, "(0) Counter=0");
        } else if (l.mode == 1 || l.mode == 2) {
            if (l.mode == 1)
                stopwatch::TimerMark(0);
            else
                stopwatch::TimerLap(0);
            stopwatch::Elapsed e{};
            stopwatch::TimerElapsed(0, e);
            put(c.p, c.end, '(');
            putInt(c.p, c.end, l.mode);
            putText(c.p, c.end, ") ");
            putElapsed(c.p, c.end, e);
        }
        put(c.p, c.end, sep);
    }
}

template <typename Message>
size_t log2File::ComposeInPlace(const LineParts& l, const Message& message, char* out, size_t capacity) {
    // Room for the CR LF stays, as in ComposeLine; a line that would be cut is not composed here.
    static_assert(sizeof dateText_ + 1 < 64, "the date column fits in every line composed here");
    if (capacity < 64 || l.separator != separator_) return 0;
    Cursor c{out, out + capacity - 2};
    const char sep = l.separator;
    // The only column before the level here: the others read counters (kColumnsReadAtOnce).
    if (l.flags & kColDate) {
        if (l.timeMs != dateMs_ || dateTextLength_ == 0) MakeDateText(l.timeMs);
        lazyformat::copyBytes(c.p, dateText_, dateTextLength_);
        c.p += dateTextLength_;
        *c.p++ = sep;
    }
    // A text, cleaned, and with room for one more byte after it.
    const auto cleanText = [&](const char* text, size_t n) {
        if (n >= static_cast<size_t>(c.end - c.p)) return false;
        c.p += copyCleaned(c.p, text, n, cleanMap_, cleanPattern_);
        return true;
    };
    // The library's literals and pooled names as they were looked at the first time; lasting
    // tells whether text was one.
    bool lasting = false;
    const auto literalText = [&](const char* text) {
        const LiteralText* t = LiteralOf(text);
        lasting = t != nullptr;
        if (!t) return cleanText(text, std::strlen(text));
        if (!t->clean || t->length >= static_cast<size_t>(c.end - c.p)) return cleanText(text, t->length);
        lazyformat::copyBytes(c.p, text, t->length);
        c.p += t->length;
        return true;
    };
    LineHead& head = HeadSlotOf(l.level, l.argument, l.locationPrefix, l.codeLocation);
    if (head.location == l.codeLocation && head.argument == l.argument && head.level == l.level &&
        head.locationPrefix == l.locationPrefix && head.length != 0 && head.length < static_cast<size_t>(c.end - c.p)) {
        lazyformat::copyBytes(c.p, head.bytes, head.length);
        c.p += head.length;
    } else {
        char* const headFrom = c.p;
        putInt(c.p, c.end, l.level);
        put(c.p, c.end, sep);
        if (!literalText(l.argument)) return 0;
        bool headLasts = lasting;
        *c.p++ = sep;
        if (l.locationPrefix) {
            if (c.p >= c.end) return 0;
            *c.p++ = cleanMap_[static_cast<unsigned char>(l.locationPrefix)];
        }
        if (!literalText(l.codeLocation)) return 0;
        headLasts = headLasts && lasting;
        *c.p++ = sep;
        const auto length = static_cast<size_t>(c.p - headFrom);
        if (headLasts && length <= kHeadBytes) {
            head.argument = l.argument;
            head.location = l.codeLocation;
            head.level = l.level;
            head.locationPrefix = l.locationPrefix;
            head.length = length;
            std::memcpy(head.bytes, headFrom, length);
        }
    }
    putInt(c.p, c.end, l.intValue);
    put(c.p, c.end, sep);
    // Most lines have no str value.
    if (*l.strValue == '\0' ? c.p >= c.end : !literalText(l.strValue)) return 0;
    *c.p++ = sep;
    if (c.p >= c.end) return 0;
    if constexpr (std::is_same_v<Message, PlainMessage>) {
        // A plain text is cleaned as it is copied.
        if (!literalText(message.message)) return 0;
    } else {
        lazyformat::Sink m{c.p, c.end};
        if (!message.render(m, *this) || m.overflow) return 0;
        c.p += copyCleaned(c.p, c.p, static_cast<size_t>(m.p - c.p), cleanMap_, cleanPattern_);
    }
    *c.p++ = '\r';
    *c.p++ = '\n';
    return static_cast<size_t>(c.p - out);
}

// ---- The file, written in whole lines --------------------------------------------------------

namespace {
size_t lineEnds(const char* data, size_t n) { return static_cast<size_t>(std::count(data, data + n, '\n')); }
}  // namespace

bool log2File::Put(const char* data, size_t n) {
    // The lines waiting leave first; whatever becomes of them, this one still has its turn.
    if (n > kOutSize - outUsed_) FlushOut();
    if (n > kOutSize) return WriteWhole(data, n);
    std::memcpy(out_ + outUsed_, data, n);
    outUsed_ += n;
    return true;
}

bool log2File::FlushOut() {
    if (outUsed_ == 0) return true;
    const bool written = WriteWhole(out_, outUsed_);
    outUsed_ = 0;
    return written;
}

bool log2File::WriteWhole(const char* data, size_t n) {
    auto lose = [this](const char* from, size_t count) {
        const size_t lost = lineEnds(from, count);
        linesLost_ = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(linesLost_) + lost, INT32_MAX));
        return false;
    };
    // After a loss, nothing follows in the file before the line that marks the gap.
    if ((linesLost_ > 0 || cutLineLeft_) && !WriteGapMark()) return lose(data, n);
    const size_t written = platform::appendBytes(file_, data, n);
    if (written == n) return true;
    // The whole lines that got there stay; the cut one is taken back, or ended by the next mark.
    size_t whole = written;
    while (whole > 0 && data[whole - 1] != '\n') --whole;
    if (written > whole && !platform::takeBack(file_, written - whole)) cutLineLeft_ = true;
    return lose(data + whole, n - whole);
}

bool log2File::WriteGapMark() {
    char message[48];
    char* p = message;
    putInt(p, message + sizeof message - 1, linesLost_);
    putText(p, message + sizeof message - 1, " lines lost");
    *p = 0;
    char mark[kHeaderSize + 256];
    size_t n = 0;
    if (cutLineLeft_) {
        mark[n++] = '\r';
        mark[n++] = '\n';
    }
    const int64_t now = (flags_ & kColDate) ? platform::wallClockMillisecondsNow() : 0;
    n += ComposeLine(
        LineParts{200, -1, "LOG.LOST", 0, "log2File::WriteLine", linesLost_, "", message, now, flags_, separator_},
        mark + n, sizeof mark - n);
    const size_t written = platform::appendBytes(file_, mark, n);
    if (written == n) {
        linesLost_ = 0;
        cutLineLeft_ = false;
        return true;
    }
    if (written > 0 && !platform::takeBack(file_, written)) cutLineLeft_ = true;
    return false;
}

void log2File::PushLongHistory(const char* line, size_t length) noexcept {
    try {
        HistoryEntry& e = SpareSlot();
        e.text.assign(line, length);
        e.state = HistoryEntry::kComposed;
        AdvanceHistory();
    } catch (...) {
        // Out of memory: the line is not kept; tracing never fails the traced operation.
    }
}

// ---- Kinds of message ------------------------------------------------------------------------
// keep() writes the message into a history slot's bytes and gives a bound of its formatted
// length (false: it cannot be kept, the line is composed now); text() formats it now into the
// message buffer (null: refused, nothing is written).

struct log2File::PlainMessage {
    const char* message;
    bool keep(lazyformat::Sink& s, HistoryEntry& e, size_t& bound, const lazyformat::ConstantTexts& constants) const {
        e.messageKind = HistoryEntry::kPlainText;
        if (constants.contains(message)) {
            // The library's own literals are far shorter than a line.
            e.message = message;
            bound = 0;
            return true;
        }
        const char* start = s.p;
        s.putText(message);
        bound = static_cast<size_t>(s.p - start);  // past the end only when it did not fit
        e.message = nullptr;
        return true;
    }
    const char* text(char*) const { return message; }
    bool render(lazyformat::Sink& s, log2File&) const {
        s.put(message, std::strlen(message));
        return true;
    }
};

struct log2File::VaMessage {
    const char* format;
    va_list& args;
    bool keep(lazyformat::Sink& s, HistoryEntry& e, size_t& bound, const lazyformat::ConstantTexts& constants) const {
        va_list copy;
        va_copy(copy, args);
        bool ok;
        if (constants.contains(format)) {
            ok = lazyformat::captureValues(s, format, copy, bound, &constants);
            e.messageKind = HistoryEntry::kLiteralFormat;
            e.format = format;
        } else {
            ok = lazyformat::capture(s, format, copy, bound, &constants);
            e.messageKind = HistoryEntry::kCopiedFormat;
        }
        va_end(copy);
        return ok;
    }
    const char* text(char* buffer) const {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer, kLineBufferSize, format, copy);
        va_end(copy);
        // Unformattable, or more than 39999 characters: nothing is written.
        return n < 0 || n >= kLineBufferSize ? nullptr : buffer;
    }
    // False for a format with conversions that only the C library formats.
    bool render(lazyformat::Sink& s, log2File& log) const {
        if (const lazyformat::Compiled* c = log.CompiledOf(format)) {
            lazyformat::renderV(s, *c, args);
            return true;
        }
        return lazyformat::renderV(s, format, args);
    }
};

struct log2File::ValuesMessage {
    const lazyformat::Values& values;
    bool cutLong;
    bool keep(lazyformat::Sink& s, HistoryEntry& e, size_t& bound, const lazyformat::ConstantTexts& constants) const {
        // (A message of numbers and literals only is usually kept the short way, KeepShort.)
        bound = values.bound + lazyformat::keep(s, values, &constants);
        e.messageKind = HistoryEntry::kLiteralFormat;
        e.format = values.format;
        return true;
    }
    const char* text(char* buffer) const {
        lazyformat::Sink m{buffer, buffer + kLineBufferSize - 1};
        lazyformat::render(m, values);
        *m.p = 0;
        return m.overflow && !cutLong ? nullptr : buffer;
    }
    bool render(lazyformat::Sink& s, log2File& log) const {
        if (const lazyformat::Compiled* c = log.CompiledOf(values.format))
            lazyformat::render(s, *c, values);
        else
            lazyformat::render(s, values);
        return true;
    }
};

template <typename Message>
bool log2File::KeepParts(int32_t level, const LineTexts& t, Message& message) {
    // Only the date column can be kept for later: the others read counters at the moment.
    if (flags_ & kColumnsReadAtOnce) return false;
    // Written into the spare slot: the oldest line stays whole until this one is complete.
    HistoryEntry& e = SpareSlot();
    lazyformat::Sink s{e.bytes, e.bytes + HistoryEntry::kInlineBytes};
    const bool argumentByAddress = t.argumentIsLiteral || constants_.contains(t.argument);
    const bool locationByAddress = t.locationIsLiteral || constants_.contains(t.location);
    const bool strValueByAddress = LivesOn(t.strValue);
    if (!argumentByAddress) s.putText(t.argument);
    if (!locationByAddress) s.putText(t.location);
    if (!strValueByAddress) s.putText(t.strValue);
    size_t bound = 0;
    if (s.overflow || !message.keep(s, e, bound, constants_) || s.overflow ||
        bound >= static_cast<size_t>(kLineBufferSize))
        return false;
    e.strValue = strValueByAddress ? t.strValue : nullptr;
    FinishParts(e, level, t.intValue, t.locationPrefix, argumentByAddress ? t.argument : nullptr,
                locationByAddress ? t.location : nullptr);
    return true;
}

int log2File::LogLiteralNames(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                              const char* strValue, const char* message) {
    if (!TakesShort(level)) return LogGeneral(level, mode, argument, codeLocation, intValue, strValue, message);
    if (!strValue) strValue = "";
    if (!message) message = "";
    // The usual line: an empty or pooled table name and a literal message, kept by address.
    if (!((*strValue == '\0' || namepool::contains(strValue)) && constants_.contains(message)))
        return LogLiteralNamesCopying(level, mode, argument, codeLocation, intValue, strValue, message);
    HistoryEntry& e = SpareSlot();
    e.strValue = *strValue ? strValue : "";
    e.message = message;
    e.messageKind = HistoryEntry::kPlainText;
    e.state = HistoryEntry::kParts;
    e.level = level;
    e.intValue = intValue;
    e.locationPrefix = 0;
    e.argument = argument;
    e.location = codeLocation;
    AdvanceHistory();
    int64_t ms = 0;
    if ((flags_ & kColDate) && !platform::wallClockMillisecondsShortcut(ms)) return StampFromClock(e);
    e.timeMs = ms;
    return kProceed;
}

int log2File::StampFromClock(HistoryEntry& e) noexcept {
    e.timeMs = platform::wallClockMilliseconds();
    return kProceed;
}

int log2File::LogLiteralNamesCopying(int32_t level, int mode, const char* argument, const char* codeLocation,
                                     int32_t intValue, const char* strValue, const char* message) {
    HistoryEntry& e = SpareSlot();
    size_t used = 0;
    if (!KeepShortStrValue(e, strValue, used))
        return LogGeneral(level, mode, argument, codeLocation, intValue, strValue, message);
    if (constants_.contains(message)) {
        e.message = message;
    } else {
        if (!CopyIntoSlot(e, message, used))
            return LogGeneral(level, mode, argument, codeLocation, intValue, strValue, message);
        e.message = nullptr;
    }
    e.messageKind = HistoryEntry::kPlainText;
    FinishParts(e, level, intValue, 0, argument, codeLocation);
    return kProceed;
}

void log2File::StampSettings() noexcept {
    // Lines older than the ring holds are gone, and those kept before settingsFrom_ have theirs.
    const uint64_t from =
        std::max(settingsFrom_, keptLines_ > static_cast<uint64_t>(kRingSlots) ? keptLines_ - kRingSlots : 0);
    for (uint64_t line = from; line < keptLines_; ++line) {
        HistoryEntry& e = errHistory_[line & (kRingSlots - 1)];
        e.flags = flags_;
        e.separator = separator_;
    }
    settingsFrom_ = keptLines_;
}

const char* log2File::ComposeParts(HistoryEntry& e, uint64_t line) {
    const bool ownSettings = line >= settingsFrom_;
    const uint32_t flags = ownSettings ? flags_ : e.flags;
    const char separator = ownSettings ? separator_ : static_cast<char>(e.separator);
    const char* p = e.bytes;
    auto nextText = [&p] {
        const char* t = p;
        p += std::strlen(p) + 1;
        return t;
    };
    const char* argument = e.argument ? e.argument : nextText();
    const char* codeLocation = e.location ? e.location : nextText();
    const char* strValue = e.strValue ? e.strValue : nextText();
    // The dump buffer is free outside Dump: the message is formatted there.
    const char* message = e.messageKind == HistoryEntry::kPlainText && e.message ? e.message : p;
    if (e.messageKind != HistoryEntry::kPlainText) {
        lazyformat::Sink m{dump_, dump_ + kLineBufferSize - 1};
        if (e.messageKind == HistoryEntry::kLiteralValues)
            lazyformat::render(m, lazyformat::Values(lazyformat::Values::Kept{}, e.format, e.textMask, e.codeMask,
                                                     e.textOf, e.valueCount, e.values));
        else if (e.messageKind == HistoryEntry::kLiteralFormat)
            lazyformat::renderKept(m, e.format, p);
        else
            lazyformat::render(m, p);
        *m.p = 0;
        message = dump_;
    }
    size_t n = ComposeLine(LineParts{e.level, 1, argument, static_cast<char>(e.locationPrefix), codeLocation,
                                     e.intValue, strValue, message, e.timeMs, flags, separator});
    line_[n] = 0;
    try {
        e.text.assign(line_, n);
        e.state = HistoryEntry::kComposed;
        return e.text.c_str();
    } catch (...) {
        return line_;  // valid until the next line; the entry stays as its parts
    }
}

int log2File::WriteLine(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                        const char* strValue, const char* message) {
    PlainMessage m{orEmpty(message)};
    return WriteLineAs(
        level, mode, LineTexts{orEmpty(argument), false, 0, orEmpty(codeLocation), false, intValue, orEmpty(strValue)},
        m);
}

template <typename Message>
int log2File::WriteLineAs(int32_t level, int mode, const LineTexts& t, Message& message) {
    bool toFile = ToFile(level);
    if (toFile) {
        // A process that logs for years may pass 2^31 lines: the counters wrap, as int32 counters do.
        linesSinceRotation_ = static_cast<int32_t>(static_cast<uint32_t>(linesSinceRotation_) + 1u);
        lineId_ = static_cast<int32_t>(static_cast<uint32_t>(lineId_) + 1u);
        if ((flags_ & kRotate) && linesSinceRotation_ >= maxLines_) {
            RotateIfFull();
            toFile = IsOpen();  // a failed reopen leaves no file
        }
    }
    bool toHistory = ToHistory(level);
    if (!toFile && !toHistory) return kProceed;
    // A line only kept in the history is composed when it is read, not now.
    if (!toFile && KeepParts(level, t, message)) return kProceed;

    if (toFile && !(flags_ & kColumnsReadAtOnce)) {
        // The usual line is composed straight into the bytes waiting for the file, when it fits
        // there whole; the others take the way below, which gives them the same bytes. (A line
        // with columns that read counters takes that way at once: a second try would read them
        // again.)
        char* const at = out_ + outUsed_;
        const int64_t now = (flags_ & kColDate) ? platform::wallClockMillisecondsNow() : 0;
        const size_t length = ComposeInPlace(LineParts{level, mode, t.argument, t.locationPrefix, t.location,
                                                       t.intValue, t.strValue, nullptr, now, flags_, separator_},
                                             message, at, kOutSize - outUsed_);
        if (length != 0) {
            outUsed_ += length;
            if ((flags_ & kFlushEachLine) && !FlushOut()) return kShortWrite;
            if (toHistory) PushHistory(at, length);
            return kProceed;
        }
    }
    const char* text = message.text(message_);
    if (!text) return kFormatError;
    const int64_t now = (flags_ & kColDate) ? platform::wallClockMillisecondsNow() : 0;
    size_t length = ComposeLine(LineParts{level, mode, t.argument, t.locationPrefix, t.location, t.intValue, t.strValue,
                                          text, now, flags_, separator_});
    // A line that did not reach the file is dropped whole and counted (4), and not kept in the
    // history either.
    if (toFile && !(Put(line_, length) && (!(flags_ & kFlushEachLine) || FlushOut()))) return kShortWrite;
    if (toHistory) PushHistory(line_, length);
    return kProceed;
}

int log2File::LogGeneral(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                         const char* strValue, const char* message) {
    int check = CheckLevel(level);
    if (check == kSkip) return 0;
    if (check == kNoFile) return kNoFile;
    PlainMessage m{orEmpty(message)};
    const LineTexts t{orEmpty(argument), false, 0, orEmpty(codeLocation), false, intValue, orEmpty(strValue)};
    if (!ToFile(level) && KeepParts(level, t, m)) return kProceed;
    return WriteLineAs(level, mode, t, m);
}

int log2File::LogF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* strValue, const char* format, ...) {
    int check = CheckLevel(level);
    if (check == kSkip) return 0;
    if (check == kNoFile) return kNoFile;
    va_list args;
    va_start(args, format);
    int r = LogV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    va_end(args);
    return r;
}

int log2File::LogV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* strValue, const char* format, va_list args) {
    int check = CheckLevel(level);
    if (check == kSkip) return 0;
    if (check == kNoFile) return kNoFile;
    if (!format) return kFormatError;
    va_list own;
    va_copy(own, args);
    VaMessage m{format, own};
    int r = WriteLineAs(
        level, mode, LineTexts{orEmpty(argument), false, 0, orEmpty(codeLocation), false, intValue, orEmpty(strValue)},
        m);
    va_end(own);
    return r;
}

int log2File::LogValuesGeneral(int32_t level, int mode, const char* argument, char locationPrefix, const char* location,
                               int32_t intValue, const char* strValue, const lazyformat::Values& message,
                               bool cutLong) {
    int check = CheckLevel(level);
    if (check == kSkip) return 0;
    if (check == kNoFile) return kNoFile;
    ValuesMessage m{message, cutLong};
    const LineTexts t{orEmpty(argument), argument != nullptr, locationPrefix, orEmpty(location), location != nullptr,
                      intValue,          orEmpty(strValue)};
    if (!ToFile(level) && KeepParts(level, t, m)) return kProceed;
    return WriteLineAs(level, mode, t, m);
}

int log2File::Dump(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* title, const void* data, int32_t length) {
    int check = CheckLevel(level);
    if (check == kSkip) return 0;
    if (check == kNoFile) return kNoFile;
    if (!(flags_ & kDumps)) return 0;

    char strValue[kDumpTitleSize];
    std::snprintf(strValue, sizeof strValue, "%s, memory dump (%d bytes)", orEmpty(title), length);
    if (!FormatDump(data, length)) {
        // The failed dump leaves a line naming the failure in its place, so its absence shows.
        WriteLine(level, mode, argument, codeLocation, intValue, strValue, "log2File::Dump()");
        return kFormatError;
    }
    return WriteLine(level, mode, argument, codeLocation, intValue, strValue, dump_);
}

bool log2File::FormatDump(const void* data, int32_t length) {
    if (length < 0 || (length > 0 && !data)) return false;
    // The text may not reach kLineBufferSize characters: room for its terminating zero stays.
    char* p = dump_;
    char* const end = dump_ + kLineBufferSize - 1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    static const char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < length; ++i) {
        if (i % 10 == 0) {
            char label[40];
            int n = std::snprintf(label, sizeof label, "[da %d a %d]=", i + 1, i + 10);
            if (n > end - p) return false;
            std::memcpy(p, label, static_cast<size_t>(n));
            p += n;
        }
        if (end - p < 6) return false;
        unsigned char b = bytes[i];
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
        if (b >= 33 && b <= 126) {
            *p++ = '(';
            *p++ = static_cast<char>(b);
            *p++ = ')';
        } else {
            *p++ = ' ';
            *p++ = ' ';
            *p++ = ' ';
        }
        *p++ = ' ';
    }
    *p = 0;
    return true;
}

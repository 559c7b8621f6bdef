// The trace log: semicolon-separated lines, optional leading columns, rotation, purge, memory
// dumps and an in-memory history of the newest error lines.
#pragma once

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "log/lazyformat.h"
#include "platform/platform.h"
#include "util/namepool.h"
#include "util/printf_format.h"

class log2File {
public:
    // Option bits of flags.
    static constexpr uint32_t kEnabled = 0x00000001;
    static constexpr uint32_t kNameStamp = 0x00000002;
    static constexpr uint32_t kNamePid = 0x00000004;
    static constexpr uint32_t kFlushEachLine = 0x00000008;
    static constexpr uint32_t kPurge = 0x00000010;
    static constexpr uint32_t kRotate = 0x00000020;
    static constexpr uint32_t kAutoOff = 0x00000040;
    static constexpr uint32_t kNameDaily = 0x00000080;
    static constexpr uint32_t kKeepName = 0x00000100;
    static constexpr uint32_t kColDate = 0x00010000;
    static constexpr uint32_t kHeader = 0x00020000;
    static constexpr uint32_t kColLogId = 0x00040000;
    static constexpr uint32_t kColProfiler = 0x00080000;
    static constexpr uint32_t kDumps = 0x00100000;
    static constexpr uint32_t kColCounter = 0x00200000;
    static constexpr uint32_t kDefaultFlags = 0x30076;

    // CheckLevel results.
    static constexpr int kProceed = 0;
    static constexpr int kNoFile = 2;
    static constexpr int kShortWrite = 4;
    static constexpr int kFormatError = 5;
    static constexpr int kSkip = 6;

    static constexpr int kLineBufferSize = 40000;
    static constexpr int kMaxHistory = 100;

    log2File();
    ~log2File();
    log2File(const log2File&) = delete;
    log2File& operator=(const log2File&) = delete;

    int Open(const char* directory, const char* baseName, int32_t minLevel, int32_t errLevel, int32_t flags,
             int32_t keepDays, int32_t maxLines, int32_t errHistorySize, char separator);
    void Close();
    bool IsOpen() const { return file_ != platform::kNoHandle; }
    int32_t GetLevel() const { return minLevel_; }
    int32_t SetLevel(int32_t level);
    const char* GetFileName() const { return fileName_.empty() ? nullptr : fileName_.c_str(); }
    // Composes the line now if it was kept for later; the text stays valid until the next line.
    const char* GetLatestError(int i);
    uint32_t GetFlags() const { return flags_; }
    int32_t GetKeepDays() const { return keepDays_; }
    int32_t GetErrLevel() const { return errLevel_; }

    // Would a line at this level be processed (CheckLevel gives kProceed)? One comparison.
    bool Takes(int32_t level) const { return level >= takesFrom_; }
    // Cheap enough to call before formatting anything.
    int CheckLevel(int32_t level) const {
        if (errLevel_ >= 0 && level >= errLevel_) return kProceed;
        if (file_ == platform::kNoHandle) return kNoFile;
        if (!(flags_ & kEnabled)) return kSkip;
        if (level < minLevel_) return kSkip;
        return kProceed;
    }

    int WriteLine(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                  const char* strValue, const char* message);
    // A line that only the error history takes (the default settings) is kept the short way
    // when its texts allow it, otherwise it takes the general path.
    int Log(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
            const char* strValue, const char* message) {
        if (argument && codeLocation && constants_.contains(argument) && constants_.contains(codeLocation))
            return LogLiteralNames(level, mode, argument, codeLocation, intValue, strValue, message);
        return LogGeneral(level, mode, argument, codeLocation, intValue, strValue, message);
    }
    // Log for a line whose argument and location are the library's literals, as the caller's
    // types prove: they are not checked again. Its usual way, a literal message kept by address,
    // calls nothing but on its way out.
    int LogLiteralNames(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                        const char* strValue, const char* message);
    int LogF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
             const char* strValue, const char* format, ...) PIRASQL_PRINTF_FORMAT(8, 9);
    int LogV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
             const char* strValue, const char* format, va_list args) PIRASQL_PRINTF_FORMAT(8, 0);
    // A line whose argument and code location (locationPrefix, when not 0, then location) are
    // literals, kept by pointer, and whose message is a literal format with its values: a line
    // that only goes to the error history is kept without being formatted. A message longer
    // than a line is cut when cutLong is set, and refused (5) otherwise, as LogF refuses it.
    int LogValues(int32_t level, int mode, const char* argument, char locationPrefix, const char* location,
                  int32_t intValue, const char* strValue, const lazyformat::Values& message, bool cutLong) {
        // Argument and location are literals whenever they are given.
        if (argument && location && TakesShort(level) &&
            KeepShort(level, argument, locationPrefix, location, intValue, strValue, message))
            return kProceed;
        return LogValuesGeneral(level, mode, argument, locationPrefix, location, intValue, strValue, message, cutLong);
    }
    // The short way of LogValues alone, inline at the caller, so that its constant format and
    // values fold: the line was kept, is not taken at all, or LogValues must take it.
    enum ShortWay { kKeptShort, kNotTaken, kTakeGeneral };
    [[gnu::always_inline]] ShortWay KeepValuesShort(int32_t level, const char* argument, char locationPrefix,
                                                    const char* location, int32_t intValue, const char* strValue,
                                                    const lazyformat::Values& message) noexcept {
        // A line the short way takes is one the log takes.
        if (TakesShort(level))
            return KeepShort(level, argument, locationPrefix, location, intValue, strValue, message) ? kKeptShort
                                                                                                     : kTakeGeneral;
        return Takes(level) ? kTakeGeneral : kNotTaken;
    }
    int Dump(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
             const char* title, const void* data, int32_t length);

    // Applies the file-naming rules (stamp, process id, free-name search) to path.
    // forceSearch: search for a free name whenever a naming bit is set, whatever kKeepName says.
    void MakeUniqueName(std::string& path, bool forceSearch) const;
    // Deletes the old trace and error files in path's directory that no program holds open.
    static void PurgeOldFiles(const std::string& path, int32_t keepDays);
    // Is name (without directory) one that the library gives its trace and error files?
    // ownStem and ext are those of the log's path before naming ("PiraSqlLog", ".csv").
    static bool isLibraryFileName(std::string_view name, std::string_view ownStem, std::string_view ext);
    // The column-title line for the current flags, with its CR LF.
    std::string HeaderLine() const;

    int32_t GetErrHistorySize() const { return errHistorySize_; }
    int32_t GetMaxLines() const { return maxLines_; }
    int32_t GetLineId() const { return lineId_; }

private:
    // Bounded writer into one of the fixed buffers; text past the end is cut.
    struct Cursor {
        char* p;
        char* end;
    };

    // Room for the longest column-title line (every optional column) with its CR LF.
    static constexpr size_t kHeaderSize = 128;
    size_t ComposeHeader(char (&out)[kHeaderSize]) const;
    void WriteHeader();
    void RotateIfFull();
    // From the levels that Settle keeps in step with the settings and the file.
    bool ToFile(int32_t level) const { return level >= fileFrom_; }
    bool ToHistory(int32_t level) const { return level >= historyFrom_; }
    // Columns that read a counter when the line is written: such a line cannot be kept for later.
    static constexpr uint32_t kColumnsReadAtOnce = kColLogId | kColCounter | kColProfiler;
    // A history line: composed, or kept as its parts and composed when first read. Texts that
    // are literals are kept by pointer, the others in bytes (or, when too long, the line is
    // composed at once).
    struct HistoryEntry {
        static constexpr size_t kInlineBytes = 1016;
        // kComposedInline: composed, in bytes.
        enum State : uint32_t { kComposed, kComposedInline, kParts };
        // kLiteralValues: a literal format with its values, texts by address (a literal, or a
        // copy in the slot's own bytes).
        enum MessageKind : uint32_t { kPlainText, kLiteralFormat, kCopiedFormat, kLiteralValues };
        static constexpr int kKeptValues = 8;
        // What a line kept as its parts writes. No field is a single byte: a byte written may
        // be any object to the compiler, which would then read the log's own members again.
        State state = kComposed;
        MessageKind messageKind = kPlainText;
        int32_t level = 0;
        int32_t intValue = 0;
        // The columns and separator of a line kept as its parts, written only when the settings
        // change after it was kept (StampSettings): until then they are the log's own.
        uint32_t flags = 0;
        int32_t separator = ';';
        int32_t locationPrefix = 0;
        uint32_t valueCount = 0;  // kLiteralValues: the values and which are texts
        uint32_t textMask = 0;
        uint32_t codeMask = 0;
        const char* (*textOf)(int32_t) = nullptr;
        int64_t timeMs = 0;
        const char* argument = nullptr;  // a literal, or null: the first text in bytes
        const char* location = nullptr;  // a literal, or null: the next text in bytes
        const char* strValue = nullptr;  // a literal or a pooled name, or null: the next text in bytes
        const char* message = nullptr;   // kPlainText: a literal, or null: the text in bytes
        const char* format = nullptr;    // kLiteralFormat: the format; the values are in bytes
        uint64_t values[kKeptValues];
        std::string text;  // the composed line
        // Argument and location unless literals, the str value, then the message: plain text,
        // the values of a literal format, or a copied format and its values.
        char bytes[kInlineBytes];
    };
    // The texts of a line; argument and location may be literals (kept by pointer).
    struct LineTexts {
        const char* argument;
        bool argumentIsLiteral;
        char locationPrefix;
        const char* location;
        bool locationIsLiteral;
        int32_t intValue;
        const char* strValue;
    };
    struct LineParts {
        int32_t level;
        int mode;
        const char* argument;
        char locationPrefix;  // 0: none
        const char* codeLocation;
        int32_t intValue;
        const char* strValue;
        const char* message;
        int64_t timeMs;  // for the date column
        uint32_t flags;  // the columns
        char separator;
    };

    // The slot after the newest line: lines are written there, and only then join the history,
    // so that a line is whole whenever it can be read.
    HistoryEntry& SpareSlot() { return errHistory_[keptLines_ & (kRingSlots - 1)]; }
    void AdvanceHistory() { ++keptLines_; }
    // Keeps a composed line in the history: the usual short line in the spare slot's bytes, at
    // the caller.
    void PushHistory(const char* line, size_t length) noexcept {
        if (length >= HistoryEntry::kInlineBytes) return PushLongHistory(line, length);
        HistoryEntry& e = SpareSlot();
        lazyformat::copyBytes(e.bytes, line, length);
        e.bytes[length] = '\0';
        e.state = HistoryEntry::kComposedInline;
        AdvanceHistory();
    }
    [[gnu::noinline]] void PushLongHistory(const char* line, size_t length) noexcept;
    // ---- The short way for the usual line -------------------------------------------------
    // With the default settings nearly every line goes to the error history only. Such a line
    // whose argument and location are literals is kept as pointers, values and a few copied
    // bytes, once TakesShort has said yes: two comparisons against levels kept in step with
    // the settings and the file (Settle).
    bool TakesShort(int32_t level) const noexcept { return level >= historyFrom_ && level < shortBelow_; }
    // Recomputes the levels of Takes and TakesShort after the settings or the file changed.
    void Settle() noexcept;
    // The message is a literal format with its values. A text value that is not a literal (the
    // caller's) is copied into the slot's bytes and kept by the copy's address; so is the str
    // value unless it is a literal or a pooled name. The clock is read only once the line is
    // sure to be kept. False: nothing was kept, and the general path takes the line. Inline, so
    // that a caller's constant format and values fold into the few stores they need.
    [[gnu::always_inline]] bool KeepShort(int32_t level, const char* argument, char locationPrefix,
                                          const char* location, int32_t intValue, const char* strValue,
                                          const lazyformat::Values& values) noexcept {
        const unsigned count = values.count;
        // A "*" width may make the message longer than a line.
        if (count > static_cast<unsigned>(HistoryEntry::kKeptValues) ||
            values.bound >= static_cast<size_t>(kLineBufferSize - HistoryEntry::kInlineBytes))
            return false;
        HistoryEntry& e = SpareSlot();
        size_t used = 0;
        if (!KeepShortStrValue(e, strValue ? strValue : "", used)) return false;
            // Unrolled: a caller's constant masks leave only the work its own values need.
#pragma GCC unroll 12
        for (unsigned i = 0; i < count; ++i) {
            uint64_t v = values.v[i];
            // Null is printed as "(null)"; the library's own literals are far shorter than a line.
            if ((values.textMask & (1u << i)) && !(values.codeMask & (1u << i)))
                if (const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(v)); t) {
                    const bool bounded = values.boundedMask & (1u << i);
                    if (bounded || !constants_.contains(t)) {
                        const char* copy = e.bytes + used;
                        if (!CopyIntoSlot(e, t, bounded ? strnlen(t, values.limit[i]) : std::strlen(t), used))
                            return false;
                        v = reinterpret_cast<uintptr_t>(copy);
                    }
                }
            e.values[i] = v;
        }
        e.valueCount = count;
        e.textMask = values.textMask;
        e.codeMask = values.codeMask;
        e.textOf = values.textOf;
        e.messageKind = HistoryEntry::kLiteralValues;
        e.format = values.format;
        FinishParts(e, level, intValue, locationPrefix, argument, location);
        return true;
    }
    // LogLiteralNames for a line whose str value or message must be copied into the slot.
    [[gnu::noinline]] int LogLiteralNamesCopying(int32_t level, int mode, const char* argument,
                                                 const char* codeLocation, int32_t intValue, const char* strValue,
                                                 const char* message);
    // The date of a kept line from the clock itself, when the counter's shortcut does not hold.
    [[gnu::noinline]] int StampFromClock(HistoryEntry& e) noexcept;

    // The general path of Log and LogValues.
    [[gnu::noinline]] int LogGeneral(int32_t level, int mode, const char* argument, const char* codeLocation,
                                     int32_t intValue, const char* strValue, const char* message);
    [[gnu::noinline]] int LogValuesGeneral(int32_t level, int mode, const char* argument, char locationPrefix,
                                           const char* location, int32_t intValue, const char* strValue,
                                           const lazyformat::Values& message, bool cutLong);
    // Keeps a history-only line as its parts; false when it must be composed now.
    template <typename Message>
    bool KeepParts(int32_t level, const LineTexts& t, Message& message);
    // Is text a literal or a pooled name, which a kept line may point to for ever?
    bool LivesOn(const char* text) const noexcept { return namepool::contains(text) || constants_.contains(text); }
    // The str value of a line kept the short way: by address when a literal or a pooled name,
    // otherwise copied into the slot's bytes (false when it does not fit).
    // used: the bytes of the slot taken so far, and after it.
    [[gnu::always_inline]] bool KeepShortStrValue(HistoryEntry& e, const char* strValue, size_t& used) noexcept {
        if (*strValue == '\0') {
            e.strValue = "";
            return true;
        }
        if (LivesOn(strValue)) {
            e.strValue = strValue;
            return true;
        }
        e.strValue = nullptr;
        return CopyIntoSlot(e, strValue, used);
    }
    // Copies text with its zero into the slot's bytes after used; false when it does not fit.
    static bool CopyIntoSlot(HistoryEntry& e, const char* text, size_t& used) noexcept {
        return CopyIntoSlot(e, text, std::strlen(text), used);
    }
    // The same for the n bytes of text, and a zero after them.
    static bool CopyIntoSlot(HistoryEntry& e, const char* text, size_t n, size_t& used) noexcept {
        if (n >= HistoryEntry::kInlineBytes - used) return false;
        lazyformat::copyBytes(e.bytes + used, text, n);
        e.bytes[used + n] = '\0';
        used += n + 1;
        return true;
    }
    // The columns every kept line has; the line joins the history, and then takes its time
    // (calls come one at a time, so nobody reads the line in between).
    [[gnu::always_inline]] void FinishParts(HistoryEntry& e, int32_t level, int32_t intValue, char locationPrefix,
                                            const char* argument, const char* location) noexcept {
        e.state = HistoryEntry::kParts;
        e.level = level;
        e.intValue = intValue;
        e.locationPrefix = locationPrefix;
        e.argument = argument;
        e.location = location;
        AdvanceHistory();
        e.timeMs = (flags_ & kColDate) ? platform::wallClockMillisecondsNow() : 0;
    }
    // Composes the line kept as its parts in e, the line numbered line among those ever kept.
    const char* ComposeParts(HistoryEntry& e, uint64_t line);
    // Before the columns or the separator change: the lines kept as their parts under the
    // settings that end take them into their own slots.
    void StampSettings() noexcept;
    // The kinds of message: plain text, a printf format with a va_list, a literal format with its
    // values. Each can keep itself in a history slot and format itself now.
    struct PlainMessage;
    struct VaMessage;
    struct ValuesMessage;
    // The line path shared by every kind of message.
    template <typename Message>
    [[gnu::always_inline]] inline int WriteLineAs(int32_t level, int mode, const LineTexts& t, Message& message);
    // Writes the line's columns into out (room for capacity bytes, CR LF included); returns the
    // length.
    size_t ComposeLine(const LineParts& parts, char* out, size_t capacity);
    size_t ComposeLine(const LineParts& parts) { return ComposeLine(parts, line_, kLineBufferSize); }
    // The columns before the level: counters and date as the flags choose.
    void PutLeadColumns(Cursor& c, const LineParts& parts);
    // ComposeLine with the message formatted straight into out, for a line that fits whole in
    // capacity bytes: 0 when it does not, or when the message cannot be formatted this way.
    // Only for a line without columns that read counters (kColumnsReadAtOnce).
    template <typename Message>
    [[gnu::always_inline]] inline size_t ComposeInPlace(const LineParts& parts, const Message& message, char* out,
                                                        size_t capacity);
    // ---- The file, written in whole lines ----------------------------------------------------
    // Lines wait in out_ and reach the file together. A write that the file system cuts short
    // (a full disk) keeps the whole lines that got there, takes the cut one back and counts the
    // others as lost; the next write that gets through starts with a line saying how many.
    // Put and FlushOut return false when the given bytes were dropped.
    bool Put(const char* data, size_t n);
    bool FlushOut();
    bool WriteWhole(const char* data, size_t n);
    bool WriteGapMark();
    static void PutCleaned(Cursor& c, const char* text, const char* cleanSet);
    void PutDate(Cursor& c, int64_t milliseconds);
    // Makes the date column of that millisecond in dateText_.
    [[gnu::noinline]] void MakeDateText(int64_t milliseconds) noexcept;
    // The dump text of length bytes into dump_; false when it would reach kLineBufferSize.
    bool FormatDump(const void* data, int32_t length);

    // Where the library's own literals live: texts there are kept in the history by address.
    lazyformat::ConstantTexts constants_;

    platform::FileHandle file_ = platform::kNoHandle;
    int32_t minLevel_ = 0;
    int32_t errLevel_ = 0;
    uint32_t flags_ = 0;
    char separator_ = ';';
    std::string fileName_;
    std::string rotatedName_;
    int32_t linesSinceRotation_ = 0;
    int32_t maxLines_ = 1000;
    int32_t keepDays_ = 21;
    int32_t lineId_ = 0;
    int32_t errHistorySize_ = 100;
    // The levels behind Takes and TakesShort (Settle): lines from historyFrom_ go to the history,
    // from fileFrom_ to the file; INT64_MAX for none. Lines from historyFrom_ up to below
    // shortBelow_ go to the history only and can be kept as their parts.
    int64_t historyFrom_ = 0;
    int64_t fileFrom_ = INT64_MAX;
    int64_t takesFrom_ = 0;
    int64_t shortBelow_ = INT64_MAX;

    // Error history as a ring of slots, the newest line in the slot before keptLines_ (lines ever
    // kept) and older ones before it. The ring has more slots than the history can show, so that
    // the slot a line is written into never holds a line that can be read. Slots keep their
    // capacity, so keeping a line costs no allocation once warm.
    static constexpr int kRingSlots = 128;
    static_assert(kRingSlots > kMaxHistory && (kRingSlots & (kRingSlots - 1)) == 0);
    HistoryEntry errHistory_[kRingSlots];
    uint64_t keptLines_ = 0;
    // The first line kept under the current flags and separator: the lines from it on take the
    // log's own, older ones those their slots were given (StampSettings).
    uint64_t settingsFrom_ = 0;
    // The oldest line that is still there: only the errHistorySize_ newest from it on can be
    // read, and a smaller history forgets the others for good.
    uint64_t historyFromLine_ = 0;

    // Fixed buffers, so the common path allocates nothing; they live inside the object, so that
    // a nothrow creation of the log covers them too.
    // The "YYYY/MM/DD hh:mm:ss." of the second last shown.
    int64_t dateSecond_ = 0;
    size_t dateLength_ = 0;
    char datePrefix_[32];
    // How the texts of a line are written (Settle): each byte as itself, the separator, CR and LF
    // as '^', a zero as the end; and the separator in every byte of a word.
    char cleanMap_[256];
    uint64_t cleanPattern_ = 0;
    // The library's literal texts and pooled names met in lines (texts that never change), by
    // address: their length and whether they are written as they are (Settle forgets them).
    struct LiteralText {
        const char* text = nullptr;
        uint32_t length = 0;
        bool clean = false;
    };
    static constexpr size_t kLiteralSlots = 1024;
    LiteralText literals_[kLiteralSlots];
    // The entry of text when it is one of the library's literals or a pooled name, else null.
    const LiteralText* LiteralOf(const char* text) noexcept {
        const auto a = reinterpret_cast<uintptr_t>(text);
        LiteralText& e = literals_[((a >> 3) ^ (a >> 11)) & (kLiteralSlots - 1)];
        return e.text == text ? &e : LookAtLiteral(e, text);
    }
    // LiteralOf for a text not in its slot e: the slot takes it when it is one.
    [[gnu::noinline]] const LiteralText* LookAtLiteral(LiteralText& e, const char* text) noexcept;
    // The columns from the level to the code location, with the separator after each, as they
    // are written for a level, argument, location prefix and location that are the library's
    // literals or pooled names (texts that never change), by address: composed once and then
    // copied whole (Settle forgets them).
    static constexpr size_t kHeadBytes = 96;
    struct LineHead {
        const char* argument = nullptr;
        const char* location = nullptr;
        int32_t level = 0;
        int32_t locationPrefix = 0;
        size_t length = 0;  // 0: none kept
        char bytes[kHeadBytes];
    };
    static constexpr size_t kHeadSlots = 512;
    LineHead heads_[kHeadSlots];
    LineHead& HeadSlotOf(int32_t level, const char* argument, char locationPrefix, const char* location) noexcept {
        const auto a = reinterpret_cast<uintptr_t>(argument);
        const auto l = reinterpret_cast<uintptr_t>(location);
        const uintptr_t h = (l >> 3) ^ (l >> 10) ^ (a >> 2) ^ (static_cast<uint32_t>(level) * 5u) ^
                            static_cast<unsigned char>(locationPrefix);
        return heads_[h & (kHeadSlots - 1)];
    }
    // The library's literal formats met in lines, by address, read once (a slot whose format
    // render cannot take is marked so).
    struct FormatSlot {
        lazyformat::Compiled compiled;
        bool usable = false;
    };
    static constexpr size_t kFormatSlots = 64;
    FormatSlot formats_[kFormatSlots];
    // The format read once when it is one of the library's literals that render takes, else null.
    const lazyformat::Compiled* CompiledOf(const char* format) noexcept {
        const auto a = reinterpret_cast<uintptr_t>(format);
        FormatSlot& e = formats_[((a >> 3) ^ (a >> 11)) & (kFormatSlots - 1)];
        if (e.compiled.format == format) return e.usable ? &e.compiled : nullptr;
        return CompileFormat(e, format);
    }
    // CompiledOf for a format not in its slot e: the slot takes it when it is a literal.
    [[gnu::noinline]] const lazyformat::Compiled* CompileFormat(FormatSlot& e, const char* format) noexcept;
    // The whole date column of the millisecond last shown.
    int64_t dateMs_ = 0;
    size_t dateTextLength_ = 0;
    char dateText_[40];

    // Lines not yet written, and those lost since the last write that got through; a cut line
    // that could not be taken back must be ended before the next one.
    static constexpr size_t kOutSize = 8192;
    size_t outUsed_ = 0;
    int32_t linesLost_ = 0;
    bool cutLineLeft_ = false;
    char out_[kOutSize];

    char line_[kLineBufferSize + 1];  // room for a terminating zero after a composed line
    char message_[kLineBufferSize];
    char dump_[kLineBufferSize];
};

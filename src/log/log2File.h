// The trace log: semicolon-separated lines, optional leading columns, rotation, purge, memory
// dumps and an in-memory history of the newest error lines.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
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
    // types prove: they are not checked again.
    int LogLiteralNames(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                        const char* strValue, const char* message) {
        if (KeepLiteralLine(level, argument, 0, codeLocation, intValue, strValue, nullptr, message ? message : ""))
            return kProceed;
        return LogGeneral(level, mode, argument, codeLocation, intValue, strValue, message);
    }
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
        if (argument && location &&
            KeepLiteralLine(level, argument, locationPrefix, location, intValue, strValue, &message, nullptr))
            return kProceed;
        return LogValuesGeneral(level, mode, argument, locationPrefix, location, intValue, strValue, message, cutLong);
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
    bool ToFile(int32_t level) const { return IsOpen() && (flags_ & kEnabled) && level >= minLevel_; }
    bool ToHistory(int32_t level) const { return errLevel_ >= 0 && level >= errLevel_; }
    // Columns that read a counter when the line is written: such a line cannot be kept for later.
    static constexpr uint32_t kColumnsReadAtOnce = kColLogId | kColCounter | kColProfiler;
    // A history line: composed, or kept as its parts and composed when first read. Texts that
    // are literals are kept by pointer, the others in bytes (or, when too long, the line is
    // composed at once).
    struct HistoryEntry {
        static constexpr size_t kInlineBytes = 232;
        enum State : uint8_t { kComposed, kParts };
        // kLiteralValues: a literal format whose values are all numbers or literals, kept as
        // they are in values.
        enum MessageKind : uint8_t { kPlainText, kLiteralFormat, kCopiedFormat, kLiteralValues };
        static constexpr int kKeptValues = 4;
        State state = kComposed;
        MessageKind messageKind = kPlainText;
        char separator = ';';
        char locationPrefix = 0;
        int32_t level = 0;
        int32_t intValue = 0;
        uint32_t flags = 0;
        int64_t timeMs = 0;
        const char* argument = nullptr;  // a literal, or null: the first text in bytes
        const char* location = nullptr;  // a literal, or null: the next text in bytes
        const char* strValue = nullptr;  // a literal or a pooled name, or null: the next text in bytes
        const char* message = nullptr;   // kPlainText: a literal, or null: the text in bytes
        const char* format = nullptr;    // kLiteralFormat: the format; the values are in bytes
        uint8_t valueCount = 0;          // kLiteralValues: the values and which are texts
        uint32_t textMask = 0;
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

    // The free slot in front of the newest line: lines are written there, so that the oldest
    // line stays whole until the new one is complete.
    HistoryEntry& SpareSlot() { return errHistory_[historyHead_ == 0 ? ringSlots_ - 1 : historyHead_ - 1]; }
    void AdvanceHistory() {
        historyHead_ = historyHead_ == 0 ? ringSlots_ - 1 : historyHead_ - 1;
        if (historyCount_ < ringSlots_ - 1) ++historyCount_;
    }
    // Uses the first slots lines plus the spare one of the ring, newest line first.
    void ResizeHistory(int slots);
    void PushHistory(const char* line, size_t length);
    // ---- The short way for the usual line -------------------------------------------------
    // With the default settings nearly every line goes to the error history only. Such a line
    // whose argument and location are literals is kept as pointers and values with KeepShort,
    // once TakesShort has said yes.
    bool TakesShort(int32_t level) const noexcept {
        return ToHistory(level) && !ToFile(level) && !(flags_ & kColumnsReadAtOnce);
    }
    // The message is plain or a literal format with its values; plain text and text values must
    // be literals, and are checked here. The str value is kept by address when a literal or a
    // pooled name, copied otherwise. The clock is read only once the line is sure to be kept.
    // False: nothing was kept, and the general path takes the line.
    bool KeepShort(int32_t level, const char* argument, char locationPrefix, const char* location, int32_t intValue,
                   const char* strValue, const lazyformat::Values& values) noexcept;
    bool KeepShort(int32_t level, const char* argument, const char* location, int32_t intValue, const char* strValue,
                   const char* plain) noexcept;

    // The general path of Log and LogValues.
    int LogGeneral(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* strValue, const char* message);
    int LogValuesGeneral(int32_t level, int mode, const char* argument, char locationPrefix, const char* location,
                         int32_t intValue, const char* strValue, const lazyformat::Values& message, bool cutLong);
    // Keeps a history-only line as its parts; false when it must be composed now.
    template <typename Message>
    bool KeepParts(int32_t level, const LineTexts& t, Message& message);
    // KeepShort for a line whose argument and location are literals, when TakesShort says yes.
    bool KeepLiteralLine(int32_t level, const char* argument, char locationPrefix, const char* location,
                         int32_t intValue, const char* strValue, const lazyformat::Values* values, const char* plain) {
        return TakesShort(level) &&
               (values ? KeepShort(level, argument, locationPrefix, location, intValue, strValue, *values)
                       : KeepShort(level, argument, location, intValue, strValue, plain));
    }
    // Is text a literal or a pooled name, which a kept line may point to for ever?
    bool LivesOn(const char* text) const noexcept { return namepool::contains(text) || constants_.contains(text); }
    // The str value of a line kept the short way: by address when a literal or a pooled name,
    // otherwise copied into the slot's bytes (false when it does not fit).
    bool KeepShortStrValue(HistoryEntry& e, const char* strValue) noexcept {
        if (LivesOn(strValue)) {
            e.strValue = strValue;
            return true;
        }
        return CopyShortStrValue(e, strValue);
    }
    bool CopyShortStrValue(HistoryEntry& e, const char* strValue) noexcept;
    // The columns every kept line has; the line joins the history, and then takes its time
    // (calls come one at a time, so nobody reads the line in between).
    void FinishParts(HistoryEntry& e, int32_t level, int32_t intValue, char locationPrefix, const char* argument,
                     const char* location) noexcept {
        e.state = HistoryEntry::kParts;
        e.level = level;
        e.intValue = intValue;
        e.flags = flags_;
        e.separator = separator_;
        e.locationPrefix = locationPrefix;
        e.argument = argument;
        e.location = location;
        AdvanceHistory();
        e.timeMs = (e.flags & kColDate) ? platform::wallClockMilliseconds() : 0;
    }
    const char* ComposeParts(HistoryEntry& e);
    // The kinds of message: plain text, a printf format with a va_list, a literal format with its
    // values. Each can keep itself in a history slot and format itself now.
    struct PlainMessage;
    struct VaMessage;
    struct ValuesMessage;
    // The line path shared by every kind of message.
    template <typename Message>
    int WriteLineAs(int32_t level, int mode, const LineTexts& t, Message& message);
    // Writes the line's columns into out (room for capacity bytes, CR LF included); returns the
    // length.
    size_t ComposeLine(const LineParts& parts, char* out, size_t capacity);
    size_t ComposeLine(const LineParts& parts) { return ComposeLine(parts, line_, kLineBufferSize); }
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

    // Error history as a ring of slots: the newest line at historyHead_, older ones after it,
    // and always one spare slot. Slots keep their capacity, so keeping a line costs no
    // allocation once warm.
    static constexpr int kHistorySlots = kMaxHistory + 1;
    HistoryEntry errHistory_[kHistorySlots];
    // Only the errHistorySize_ newest lines can ever be read: the ring turns over that many slots
    // and the spare one, so that a small history stays in the processor's nearest cache.
    int ringSlots_ = kHistorySlots;
    int historyHead_ = 0;
    int historyCount_ = 0;

    // Fixed buffers, so the common path allocates nothing; they live inside the object, so that
    // a nothrow creation of the log covers them too.
    // The "YYYY/MM/DD hh:mm:ss." of the second last shown.
    int64_t dateSecond_ = 0;
    size_t dateLength_ = 0;
    char datePrefix_[32];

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

// The library's only door to the operating system. Everything here has a POSIX implementation
// under posix/ and a Windows one under win32/; the build takes one of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SqlServerProvider;

namespace platform {

// ---- Registry, current user -------------------------------------------------------------
// Windows error codes as the registry functions return them.
constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;  // key or value missing
constexpr long kErrorBadFormat = 11;    // value of the wrong type or size
constexpr long kErrorMoreData = 234;    // buffer too small

// Registry value types (REG_*).
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Reads a text value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) into buffer; size is in/out in
// bytes, terminating zero included. Other types give kErrorBadFormat.
long regReadString(const char* keyPath, const char* valueName, char* buffer, uint32_t* size);
// Reads a REG_DWORD of exactly four bytes; anything else gives kErrorBadFormat.
long regReadDword(const char* keyPath, const char* valueName, int32_t* value);
// Writes a value of the given type. With create, the key is created when missing; without it
// the key must exist (kErrorFileNotFound otherwise).
long regWrite(const char* keyPath, const char* valueName, uint32_t type, const void* data, uint32_t size, bool create);
long regWriteDword(const char* keyPath, const char* valueName, int32_t value, bool create);
// Where the current user's registry file lives (for tests and diagnostics).
std::string registryFilePath();

#if defined(_WIN32)
// Tests on Windows work on the real registry: they start from an empty key and read back what
// the library wrote there.
struct RegValue {
    std::string name;
    uint32_t type;
    std::string data;
};
long regDeleteKey(const char* keyPath);  // a missing key is fine
std::vector<RegValue> regListValues(const char* keyPath);
#endif

// ---- Code pages -------------------------------------------------------------------------
// The system's ANSI (Windows) code page number, for example 1252.
int defaultAnsiCodePage();
// In-place conversion of len bytes between the DOS (OEM) page and the Windows (ANSI) page.
// Bytes without a counterpart get the best fit that Windows gives them; both builds hold the
// same tables for DOS 850 and Windows 1252.
void oemToAnsi(char* buffer, uint32_t len);
void ansiToOem(char* buffer, uint32_t len);

// ---- Files and directories --------------------------------------------------------------
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
bool currentDirectory(std::string& out);
bool programFileName(std::string& out);  // full path of the running program
bool absolutePath(const std::string& path, std::string& out);
// One level, readable by owner and group only (0750); an existing directory is fine.
bool makeDirectory(const std::string& path);
bool fileExists(const std::string& path);  // a symbolic link counts, whatever it points to
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
// Opens for appending (or truncating with truncate) in binary mode; other processes may read
// and write the same file meanwhile. A new file is readable by owner and group only (0640); a
// symbolic link is refused. While the stream is open the file counts as in use (a shared
// advisory lock), so that removeFileIfUnused of any process leaves it alone.
std::FILE* openShared(const std::string& path, bool truncate);
// The trace file, opened for appending as openShared opens it, and written without a stream's
// buffering: the caller keeps its own, so that it knows which lines reached the file. The handle
// is a descriptor or a Windows handle; kNoHandle when the file could not be opened.
using FileHandle = intptr_t;
constexpr FileHandle kNoHandle = -1;
FileHandle openAppend(const std::string& path);
// Appends n bytes at the end of the file; returns how many got there (fewer when the file system
// is full or fails).
size_t appendBytes(FileHandle file, const char* data, size_t n);
// Takes back the last n bytes that this handle appended, when nothing was written after them;
// false when it cannot (the bytes then stay).
bool takeBack(FileHandle file, size_t n);
void closeAppend(FileHandle file);
// Deletes a regular file that no process holds open through openShared (the guarantee that
// Windows gives for open files); false when it is in use, a link, or cannot be deleted.
bool removeFileIfUnused(const std::string& path);

// The last resort for the trace directory, when neither the current directory nor the
// program's file name is known: a directory on the user's home drive where there are drive
// letters; false elsewhere.
bool driveFallbackDirectory(std::string& out);

struct DirEntry {
    std::string path;
    bool isDirectory;
    int64_t creationTime;  // 100-ns units since 1601-01-01 (Windows file time)
};
// Entries of directory dir whose names end in suffix ("" for all).
std::vector<DirEntry> listDirectory(const std::string& dir, const std::string& suffix);
// With on, creationTime comes from the modification time, as on filesystems that record no
// birth time. Tests use it to age files, since a birth time cannot be set.
void setCreationTimeFromModification(bool on);

// ---- Clock ------------------------------------------------------------------------------
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime localTime();
// Now as milliseconds since 1970-01-01 UTC, and such a moment as local time: reading the clock
// is cheap, the conversion to local time is done only when a date is shown.
int64_t wallClockMilliseconds();
#if !defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
// The trace log dates every line it keeps, often many lines within one millisecond: the
// processor's time-stamp counter tells whether the millisecond last read can have ended, and
// only then is the clock read (wallClockMilliseconds).
struct MillisecondShortcut {
    int64_t ms = 0;       // the millisecond last read
    uint64_t readAt = 0;  // the counter then
    // Counter values from readAt up to below readAt + span still fall in that millisecond (one
    // subtraction and comparison, a counter below readAt wrapping far beyond); 0: unknown.
    uint64_t span = 0;
};
extern MillisecondShortcut millisecondShortcut;
// The shortcut alone: true, with the millisecond, while the counter says it still holds.
inline bool wallClockMillisecondsShortcut(int64_t& ms) {
    const uint64_t t = __builtin_ia32_rdtsc();
    const MillisecondShortcut& c = millisecondShortcut;
    ms = c.ms;
    return t - c.readAt < c.span;
}
#else
inline bool wallClockMillisecondsShortcut(int64_t&) { return false; }
#endif
inline int64_t wallClockMillisecondsNow() {
    int64_t ms;
    return wallClockMillisecondsShortcut(ms) ? ms : wallClockMilliseconds();
}
LocalTime localTimeOf(int64_t milliseconds);
int64_t systemTimeAsFileTime();  // now, 100-ns units since 1601-01-01
bool performanceCounter(int64_t& ticks);
bool performanceFrequency(int64_t& ticksPerSecond);

// ---- Process and machine ----------------------------------------------------------------
uint32_t processId();
std::string computerName();
std::string environmentVariable(const char* name);  // "" when unset

// ---- Sleep ------------------------------------------------------------------------------
void sleepMilliseconds(uint32_t ms);
// Tests replace the sleep (the connection-recovery wait lasts 500 seconds); nullptr restores it.
void setSleepHook(std::function<void(uint32_t)> hook);
// The system's own wait, behind the hook (one per platform).
void systemSleep(uint32_t ms);

// ---- Libraries --------------------------------------------------------------------------
// Loading a shared library at run time (tests load the built library this way).
void* loadLibrary(const std::string& path);
void* librarySymbol(void* library, const char* name);
bool unloadLibrary(void* library);
std::string libraryError();  // why the last load or look-up failed

// Where the library's own image keeps what never changes while it is loaded (code, literals):
// a text there can be kept by its address instead of copied. Up to kMaxConstantRanges ranges,
// each [begin, end); none when the image cannot be read, and then every text is copied.
struct AddressRange {
    uintptr_t begin, end;
};
constexpr int kMaxConstantRanges = 4;
int imageConstantRanges(AddressRange (&out)[kMaxConstantRanges]);

// ---- OLE DB -----------------------------------------------------------------------------
// The SQL Server back-end's data source: the OLE DB provider of the class
// {85ECAFCC-BDD9-4B03-97A8-FA65CBE3859B}, created in process once COM is initialised for the
// calling thread. Null when it cannot be created, and always where there is no COM (POSIX);
// failure then says why.
std::unique_ptr<SqlServerProvider> createOleDbProvider(std::string& failure);

// ---- Digests ----------------------------------------------------------------------------
enum class DigestAlgorithm { Sha1, Md5 };
// The digest of the parts one after another into out (room for 20 bytes); length gets its size.
bool digest(DigestAlgorithm algorithm, const std::vector<std::string_view>& parts, unsigned char* out,
            uint32_t& length);

}  // namespace platform

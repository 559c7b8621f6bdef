// Placeholder; replaced by the trace log writer.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "log/log2File.h"

log2File::log2File() {}
log2File::~log2File() {}
int log2File::Open(const char* directory, const char* baseName, int32_t minLevel, int32_t errLevel, int32_t flags,
                   int32_t keepDays, int32_t maxLines, int32_t errHistorySize, char separator) {
    return 1;
}
void log2File::Close() {}
int32_t log2File::SetLevel(int32_t level) { return minLevel_ = level; }
const char* log2File::GetLatestError(int i) const { return nullptr; }
int log2File::WriteLine(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                        const char* strValue, const char* message) {
    return 0;
}
int log2File::Log(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                  const char* strValue, const char* message) {
    return 0;
}
int log2File::LogF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* strValue, const char* format, ...) {
    return 0;
}
int log2File::LogV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* strValue, const char* format, va_list args) {
    return 0;
}
int log2File::Dump(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
                   const char* title, const void* data, int32_t length) {
    return 0;
}
void log2File::MakeUniqueName(std::string& path, bool forceSearch) const {}
void log2File::PurgeOldFiles(const std::string& path, int32_t keepDays) {}
std::string log2File::HeaderLine() const { return ""; }
void log2File::WriteHeader() {}
void log2File::RotateIfFull() {}

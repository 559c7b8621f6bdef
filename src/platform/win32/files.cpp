#include <windows.h>
// The C run-time's bridge from a Windows handle to a stream.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>

#include "platform/platform.h"

namespace platform {

bool currentDirectory(std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    if (n == 0 || n >= sizeof buf) return false;
    out.assign(buf, n);
    return true;
}

bool programFileName(std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return false;
    out.assign(buf, n);
    return true;
}

bool absolutePath(const std::string& path, std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    if (n == 0 || n >= sizeof buf) return false;
    out.assign(buf, n);
    // Like the POSIX layer: no trailing separator except on a drive's root ("C:\").
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    return true;
}

bool makeDirectory(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

// MoveFile refuses to replace an existing target, which the trace rotation relies on.
bool renameFile(const std::string& from, const std::string& to) { return MoveFileA(from.c_str(), to.c_str()) != 0; }

namespace {

// The handle behind openShared and openAppend; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openSharedHandle(const std::string& path, bool truncate) {
    // Others may read and write the file meanwhile; without FILE_SHARE_DELETE nobody can delete
    // or rename it while it is open here. The name itself is opened, not what a link or junction
    // planted there points to, and anything but a plain file is refused.
    HANDLE h =
        CreateFileA(path.c_str(), truncate ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    // Truncated only once checked, so that a refused name is never emptied.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        (truncate && !SetEndOfFile(h))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

std::FILE* openShared(const std::string& path, bool truncate) {
    HANDLE h = openSharedHandle(path, truncate);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (truncate ? 0 : _O_APPEND) | _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, truncate ? "wb" : "ab");
    if (!f) _close(fd);  // closes the handle too
    return f;
}

FileHandle openAppend(const std::string& path) {
    // INVALID_HANDLE_VALUE is kNoHandle.
    return reinterpret_cast<FileHandle>(openSharedHandle(path, false));
}

size_t appendBytes(FileHandle file, const char* data, size_t n) {
    size_t done = 0;
    while (file != kNoHandle && done < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(file), data + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    return done;
}

// A handle that may only append cannot cut the file: the bytes stay, and the caller ends the cut
// line before its next one.
bool takeBack(FileHandle, size_t) { return false; }

void closeAppend(FileHandle file) {
    if (file != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool removeFileIfUnused(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    // Windows refuses to delete a file that openShared holds in any process (no FILE_SHARE_DELETE).
    return DeleteFileA(path.c_str()) != 0;
}

namespace {
bool creationFromModification = false;

int64_t fileTime(const FILETIME& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool endsWithNoCase(const std::string& name, const std::string& suffix) {
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}
}  // namespace

void setCreationTimeFromModification(bool on) { creationFromModification = on; }

std::vector<DirEntry> listDirectory(const std::string& dir, const std::string& suffix) {
    std::vector<DirEntry> out;
    std::string pattern = (dir.empty() ? std::string(".") : dir) + "\\*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        // Matched here rather than in the pattern: a pattern also matches the short 8.3 names.
        if (!suffix.empty() && !endsWithNoCase(name, suffix)) continue;
        DirEntry e{dir.empty() ? name : dir + "\\" + name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   fileTime(creationFromModification ? fd.ftLastWriteTime : fd.ftCreationTime)};
        out.push_back(std::move(e));
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}

bool driveFallbackDirectory(std::string& out) {
    std::string drive = environmentVariable("HOMEDRIVE");
    char letter = !drive.empty() && std::isalpha(static_cast<unsigned char>(drive[0])) ? drive[0] : 'C';
    out = std::string(1, letter) + ":\\Pira";
    return true;
}

}  // namespace platform

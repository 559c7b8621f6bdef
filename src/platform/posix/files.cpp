#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace platform {

bool currentDirectory(std::string& out) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return false;
    out = buf;
    return true;
}

bool programFileName(std::string& out) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = '\0';
    out = buf;
    return true;
}

bool absolutePath(const std::string& path, std::string& out) {
    if (!path.empty() && path[0] == '/') {
        out = path;
    } else {
        std::string cwd;
        if (!currentDirectory(cwd)) return false;
        out = cwd;
        if (out.empty() || out.back() != '/') out += '/';
        std::string rest = path;
        while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
        if (rest == ".") rest.clear();
        out += rest;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.size() < 260;
}

bool makeDirectory(const std::string& path) {
    // Trace files hold every statement a program ran, customer data included.
    if (::mkdir(path.c_str(), 0750) == 0) return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
    // Windows MoveFile refuses to replace an existing target; keep that behaviour.
    if (fileExists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Does fd still stand for the file named path (not deleted or replaced meanwhile)?
bool stillNamed(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A purge holds its exclusive lock only while it deletes one file: wait a little for it.
bool lockWithRetries(int fd, int operation) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        struct timespec pause {
            0, 1000000
        };  // 1 ms
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// The descriptor behind openShared and openAppend; -1 when the file cannot be opened.
int openSharedDescriptor(const std::string& path, bool truncate) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? 0 : O_APPEND);
    // A purge in another process may delete the name between our open and our lock; the file
    // we hold is then gone, and the name is opened afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), flags, 0640);
        if (fd < 0) return -1;
        // Without the lock the file is still written; it only loses the purge's protection.
        lockWithRetries(fd, LOCK_SH);
        if (!stillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        // Truncated only once held, so that a file in use elsewhere is never emptied unlocked.
        if (truncate && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

}  // namespace

std::FILE* openShared(const std::string& path, bool truncate) {
    const int fd = openSharedDescriptor(path, truncate);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, truncate ? "wb" : "ab");
    if (!f) ::close(fd);
    return f;
}

FileHandle openAppend(const std::string& path) {
    const int fd = openSharedDescriptor(path, false);
    return fd < 0 ? kNoHandle : fd;
}

size_t appendBytes(FileHandle file, const char* data, size_t n) {
    size_t done = 0;
    while (file != kNoHandle && done < n) {
        const ssize_t w = ::write(static_cast<int>(file), data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    return done;
}

bool takeBack(FileHandle file, size_t n) {
    if (file == kNoHandle) return false;
    const int fd = static_cast<int>(file);
    // Appending leaves the offset at the end of what this handle wrote; when the file still ends
    // there, no other writer came after, and the bytes are ours to cut.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (end < 0 || static_cast<size_t>(end) < n || ::fstat(fd, &st) != 0 || st.st_size != end) return false;
    return ::ftruncate(fd, end - static_cast<off_t>(n)) == 0;
}

void closeAppend(FileHandle file) {
    if (file != kNoHandle) ::close(static_cast<int>(file));
}

bool removeFileIfUnused(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && stillNamed(fd, path))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);  // releases the lock
    return removed;
}

namespace {
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
int64_t toFileTime(int64_t sec, int64_t nsec) { return kUnixEpochAsFileTime + sec * 10000000LL + nsec / 100; }
bool creationFromModification = false;
}  // namespace

void setCreationTimeFromModification(bool on) { creationFromModification = on; }

std::vector<DirEntry> listDirectory(const std::string& dir, const std::string& suffix) {
    std::vector<DirEntry> out;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!suffix.empty() &&
            (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
            continue;
        std::string full = dir.empty() ? name : dir + "/" + name;
        DirEntry de{full, false, 0};
        struct statx sx;
        if (::statx(AT_FDCWD, full.c_str(), 0, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) == 0) {
            de.isDirectory = S_ISDIR(sx.stx_mode);
            if ((sx.stx_mask & STATX_BTIME) && !creationFromModification)
                de.creationTime = toFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
            else
                de.creationTime = toFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        }
        out.push_back(std::move(de));
    }
    ::closedir(d);
    return out;
}

// No drive letters here: without a current directory or a program name the log cannot start.
bool driveFallbackDirectory(std::string&) { return false; }

}  // namespace platform

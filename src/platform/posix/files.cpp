#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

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
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
    // Windows MoveFile refuses to replace an existing target; keep that behaviour.
    if (fileExists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::FILE* openShared(const std::string& path, bool truncate) {
    return std::fopen(path.c_str(), truncate ? "wb" : "ab");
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

}  // namespace platform

namespace platform {

// No drive letters here: without a current directory or a program name the log cannot start.
bool driveFallbackDirectory(std::string&) { return false; }

}  // namespace platform

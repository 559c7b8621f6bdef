// Helpers shared by the trace report's tests: writing fixture files and running the report.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer.h"
#include "input.h"
#include "render.h"
#include "report.h"

namespace tracetest {

// A fresh directory named after the running test, below the working directory.
inline std::string testDir() {
    // The directory is named after the current test and emptied with remove_all first, so files
    // left by an earlier run of the same test cannot leak into this one.
    std::string d = std::string("work_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

inline std::string writeFile(const std::string& path, const std::string& content) {
    // Binary mode writes the CR LF endings from crlf unchanged, and trunc replaces any file
    // already at the path.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    return path;
}

// Lines joined with CR LF, as the library ends its lines.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Builds a Report with the given top value and an Analyzer constructed on it, then feeds the files
// through readInputs. The Analyzer goes out of scope when this returns, and the filled report is
// returned by value.
inline tracereport::Report analyse(const std::vector<std::string>& files, tracereport::InputOptions options = {},
                                   size_t top = 20) {
    tracereport::Report r;
    r.top = top;
    tracereport::Analyzer a(r);
    tracereport::readInputs(files, options, r, a);
    return r;
}

inline std::string textOf(const tracereport::Report& r) {
    std::ostringstream o;
    // Renders with default-constructed options, so the text reflects only what the report holds.
    tracereport::renderText(r, o, {});
    return o.str();
}

// Returns the first file whose path ends with the given suffix, so tests can name a fixture
// without its directory. The pointer points into r.files and is valid only while r lives
// unchanged; it is nullptr when nothing matches.
inline const tracereport::FileInfo* fileInfo(const tracereport::Report& r, const std::string& endsWith) {
    for (const auto& f : r.files)
        if (f.path.size() >= endsWith.size() &&
            f.path.compare(f.path.size() - endsWith.size(), endsWith.size(), endsWith) == 0)
            return &f;
    return nullptr;
}

inline bool hasProblem(const tracereport::FileInfo* f, const std::string& part) {
    // A null file gives false, so a call can take fileInfo's result directly.
    if (!f) return false;
    for (const auto& p : f->problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// Returns 0 both when the export or code is absent and when its count is zero; a test cannot tell
// these apart.
inline uint64_t codeCount(const tracereport::Report& r, const std::string& exportName, int32_t code) {
    auto e = r.exports.find(exportName);
    if (e == r.exports.end()) return 0;
    auto c = e->second.codes.find(code);
    return c == e->second.codes.end() ? 0 : c->second.count;
}

inline const tracereport::ErrorGroup* errorGroup(const std::map<std::string, tracereport::ErrorGroup>& groups,
                                                 const std::string& category, const std::string& kind) {
    // Linear search on each group's category and kind; the map keys are not consulted.
    for (const auto& [k, g] : groups)
        if (g.category == category && g.kind == kind) return &g;
    return nullptr;
}

// Runs a command, returning its standard output; the exit status goes to status.
inline std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // -1 covers both a failed popen and a child that did not exit normally, for example one killed
    // by a signal.
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace tracetest

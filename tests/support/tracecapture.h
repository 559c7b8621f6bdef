// A private trace log for one test, read back split into its columns.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "testsupport.h"

namespace testsupport {

struct TraceLine {
    std::string level, argument, location, intValue, strValue, message;
};

// The lines of a trace file written without date, id, profiler and counter columns, split
// into their columns.
inline std::vector<TraceLine> readTraceLines(const std::string& file) {
    std::vector<TraceLine> out;
    for (const std::string& raw : readLines(file)) {
        std::vector<std::string> cols;
        size_t pos = 0;
        for (int i = 0; i < 5; ++i) {
            size_t e = raw.find(';', pos);
            if (e == std::string::npos) break;
            cols.push_back(raw.substr(pos, e - pos));
            pos = e + 1;
        }
        if (cols.size() == 5) out.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], raw.substr(pos)});
    }
    return out;
}

class TraceCapture {
public:
    explicit TraceCapture(int32_t minLevel = 0) {
        dir_ = std::string("logs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        removeTree(dir_);
        std::filesystem::create_directories(dir_);
        EXPECT_EQ(SqlForAbal::OpenLog(dir_.c_str(), "PiraSqlLog", minLevel, -1,
                                      log2File::kEnabled | log2File::kFlushEachLine, 21, 100000, 50),
                  0);
        file_ = gTraceLog && gTraceLog->GetFileName() ? gTraceLog->GetFileName() : "";
    }
    ~TraceCapture() {
        delete gTraceLog;
        gTraceLog = nullptr;
        removeTree(dir_);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceLine> lines() const { return readTraceLines(file_); }
    // A line with this level, argument tag and message.
    bool has(const std::string& level, const std::string& argument, const std::string& message) const {
        for (const TraceLine& l : lines())
            if (l.level == level && l.argument == argument && l.message == message) return true;
        return false;
    }
    // A line with this level, code location and message.
    bool hasAt(const std::string& level, const std::string& location, const std::string& message) const {
        for (const TraceLine& l : lines())
            if (l.level == level && l.location == location && l.message == message) return true;
        return false;
    }
    // The first line with this code location and argument tag; null when there is none.
    const TraceLine* find(const std::string& location, const std::string& argument) const {
        for (const TraceLine& l : lines())
            if (l.location == location && l.argument == argument) return &(found_ = l);
        return nullptr;
    }
    std::string dump() const { return readFile(file_); }

private:
    std::string dir_, file_;
    mutable TraceLine found_;
};

}  // namespace testsupport

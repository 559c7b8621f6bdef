// The trace log on a file system that fills up. Each test mounts a small tmpfs of its own (16 KiB)
// in a mount namespace of this process, fills it with a filler file so that the disk runs out in
// the middle of the trace file's last page (a real short write), and frees it again. Mounting
// needs root; elsewhere the tests are skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using testsupport::readLines;

namespace {

// The namespace is entered once; its mounts go with the process.
std::string enterPrivateMounts() {
    static std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    return failure;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        releaseProcessState();
        dir = std::string("full_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        testsupport::removeTree(dir);
        fs::create_directories(dir);
        const std::string failure = enterPrivateMounts();
        if (!failure.empty()) GTEST_SKIP() << "no file system of our own (" << failure << ")";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,mode=0750") != 0)
            GTEST_SKIP() << "no file system of our own (mount: " << std::strerror(errno) << ")";
        mounted = true;
    }
    void TearDown() override {
        log.reset();
        releaseProcessState();
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
        testsupport::removeTree(dir);
    }

    // Takes every free byte of the file system; false when the filler could not be written.
    bool fill() {
        std::FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
        if (!f) return false;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(512, 'F');
        size_t total = 0;
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) total += block.size();
        std::fclose(f);
        return total > 0;
    }
    void freeRoom() { fs::remove(dir + "/filler"); }

    static std::string line(int i) { return "m" + std::to_string(i) + std::string(80, 'x'); }
    void write(log2File& l, int from, int to) {
        for (int i = from; i <= to; ++i) l.Log(100, 1, "ARG", "LOC", i, "", line(i).c_str());
    }

    std::string dir;
    bool mounted = false;
    std::unique_ptr<log2File> log;
};

// Every line in the file is whole, and every line missing is counted by the mark that follows
// its gap. (A mark short enough for the room left on a full disk may come in the middle of a
// longer gap; the next one counts the rest.)
void expectWholeLinesAndOneMarkedGap(const std::vector<std::string>& lines, int last, bool someLost) {
    const std::regex traced(R"(100;ARG;LOC;(\d+);;m(\d+)x{80})");
    const std::regex mark(R"(200;LOG\.LOST;log2File::WriteLine;(\d+);;(\d+) lines lost)");
    int expected = 1, marks = 0;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, mark)) {
            ++marks;
            EXPECT_EQ(m[1], m[2]) << l;
            expected += std::stoi(m[1]);
            continue;
        }
        ASSERT_TRUE(std::regex_match(l, m, traced)) << "cut or glued line: " << l;
        EXPECT_EQ(m[1], m[2]) << l;
        EXPECT_EQ(std::stoi(m[1]), expected) << "a line missing without a mark before " << l;
        expected = std::stoi(m[1]) + 1;
    }
    EXPECT_EQ(expected, last + 1);
    EXPECT_EQ(marks > 0, someLost);
}

TEST_F(FullDisk, LinesAreDroppedWholeAndTheGapIsMarkedOnceThereIsRoom) {
    for (const bool eachLine : {true, false}) {
        SCOPED_TRACE(eachLine ? "flushed after each line" : "buffered");
        const uint32_t flags = log2File::kEnabled | (eachLine ? log2File::kFlushEachLine : 0);
        const std::string path = dir + "/PiraSqlLog.csv";
        fs::remove(path);
        // A first part of the file takes a page of its own, partly used.
        log = std::make_unique<log2File>();
        ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, static_cast<int32_t>(flags), 21, 1000000, 50, ';'), 0);
        write(*log, 1, 5);
        log->Close();
        ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, static_cast<int32_t>(flags), 21, 1000000, 50, ';'), 0);
        ASSERT_TRUE(fill());
        // The rest of that page takes some lines; the write that reaches its end is cut short,
        // and nothing more fits.
        write(*log, 6, 300);
        freeRoom();
        write(*log, 301, 310);
        log->Close();
        const std::vector<std::string> lines = readLines(path);
        expectWholeLinesAndOneMarkedGap(lines, 310, true);
        // Some lines after the first part reached the file before the disk was full.
        ASSERT_GT(lines.size(), 6u);
        EXPECT_EQ(lines[5].substr(0, 14), "100;ARG;LOC;6;");
    }
}

TEST_F(FullDisk, AppendedLinesDoNotFailTheCallerOnAFullDisk) {
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 0, 200, log2File::kEnabled | log2File::kFlushEachLine, 21,
                                  1000000, 50),
              0);
    char first[] = "first";
    ASSERT_EQ(Sql_LogAppend(999, "where", -1, first), 0);
    ASSERT_TRUE(fill());
    for (int i = 0; i < 100; ++i) {
        std::string text = "while full " + std::to_string(i) + std::string(60, 'y');
        EXPECT_EQ(Sql_LogAppend(999, "where", -1, text.data()), 0) << i;
    }
    freeRoom();
    char after[] = "after";
    EXPECT_EQ(Sql_LogAppend(999, "where", -1, after), 0);
    gTraceLog->Close();
    const std::vector<std::string> lines = readLines(dir + "/PiraSqlLog.csv");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "999;FromABAL;where;-1;(null);first");
    EXPECT_EQ(lines.back(), "999;FromABAL;where;-1;(null);after");
    const std::regex kept(R"(999;FromABAL;where;-1;\(null\);while full (\d+)y{60})");
    const std::regex mark(R"(200;LOG\.LOST;log2File::WriteLine;(\d+);;\d+ lines lost)");
    int next = 0, marks = 0;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, mark)) {
            ++marks;
            next += std::stoi(m[1]);
        } else {
            ASSERT_TRUE(std::regex_match(lines[i], m, kept)) << lines[i];
            EXPECT_EQ(std::stoi(m[1]), next) << "a line missing without a mark before " << lines[i];
            ++next;
        }
    }
    EXPECT_EQ(next, 100);
    EXPECT_GE(marks, 1);
    // The last gap is marked once there is room, before the next line.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], mark)) << lines[lines.size() - 2];
}

TEST_F(FullDisk, TheErrorFileIsNotLeftBehindWhenItCannotBeWritten) {
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 1000, 200, log2File::kEnabled | log2File::kHeader, 21,
                                  1000000, 50),
              0);
    for (int i = 0; i < 3; ++i) gTraceLog->Log(200, 1, "ERR", "LOC", i, "", "an error line");
    ASSERT_TRUE(fill());
    char path[256] = "untouched";
    EXPECT_EQ(Sql_GetLatestLogFile(path, sizeof path), 5105);
    EXPECT_STREQ(path, "untouched");
    for (const std::string& f : testsupport::filesIn(dir, ""))
        EXPECT_EQ(fs::path(f).filename().string().find("PiraSqlErr"), std::string::npos) << f;

    freeRoom();
    ASSERT_EQ(Sql_GetLatestLogFile(path, sizeof path), 0);
    const std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Level;Argument;CodeLocation;intValue;strValue;Message");
    EXPECT_EQ(lines[1], "200;ERR;LOC;2;;an error line");
}

}  // namespace

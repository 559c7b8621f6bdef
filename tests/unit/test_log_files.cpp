// The trace and error files as files on disk: a purge spares files in use (in this process and
// in others) and names the library does not make; links are refused; modes keep other users out.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "platform/platform.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::readLines;

namespace {

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        releaseProcessState();
        dir = fs::absolute(std::string("files_") + ::testing::UnitTest::GetInstance()->current_test_info()->name())
                  .string();
        testsupport::removeTree(dir);
        fs::create_directories(dir);
        // Birth times cannot be set, so files are aged by their modification time.
        platform::setCreationTimeFromModification(true);
    }
    void TearDown() override {
        platform::setCreationTimeFromModification(false);
        releaseProcessState();
        testsupport::removeTree(dir);
    }
    static void age(const std::string& path, int days) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
    }
    std::string oldFile(const std::string& name, int days = 30) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "old";
        age(path, days);
        return path;
    }
#if !defined(_WIN32)
    static unsigned modeOf(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
#endif

    std::string dir;
};

TEST_F(LogFiles, PurgeDeletesOnlyTheNamesTheLibraryMakes) {
    struct Case {
        const char* name;
        bool deleted;
    } const cases[] = {
        {"PiraSqlLog.csv", true},
        {"PiraSqlLog_20091005140307_1234.csv", true},
        {"PiraSqlLog_20091005140307_1234.csv-1.csv", true},
        {"PiraSqlLog_20091005140307_1234b.csv", true},
        {"PiraSqlLog_1234{.csv", true},
        {"PiraSqlLog_200910.csv", true},
        {"acme_PiraSqlLog_20091005_77.csv", true},
        {"PiraSqlErr.csv", true},
        {"PiraSqlErr_20091005140307_1234a.csv", true},
        {"important.csv", false},
        {"PiraSqlLog_notes.csv", false},
        {"PiraSqlLog_1_2_3.csv", false},
        {"myPiraSqlLog.csv", false},
        {"PiraSqlLog.csv.bak", false},
        {"PiraSqlLogAB.csv", false},
        {"PiraSqlLog.txt", false},
    };
    for (const Case& c : cases) oldFile(c.name);
    log2File::PurgeOldFiles(dir + "/PiraSqlLog.csv", 21);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir + "/" + c.name), !c.deleted) << c.name;

    // A log under another base name also purges its own earlier files.
    oldFile("trace_1234.log");
    oldFile("other.log");
    log2File::PurgeOldFiles(dir + "/trace.log", 21);
    EXPECT_FALSE(fs::exists(dir + "/trace_1234.log"));
    EXPECT_TRUE(fs::exists(dir + "/other.log"));
}

TEST_F(LogFiles, PurgeSparesTraceFilesInUseHereAndInAnotherProcess) {
#if defined(_WIN32)
    // No fork here: a second log of this process holds its file as another process would, and
    // Windows refuses to delete a file that is open, whoever holds it.
    log2File other;
    ASSERT_EQ(other.Open(dir.c_str(), "PiraSqlLog", 0, 200, 0x05, 21, 1000, 50, ';'), 0);
    const std::string otherFile = other.GetFileName();
#else
    // Another process holds its trace file open until told to write one more line and end.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        log2File other;
        char c = other.Open(dir.c_str(), "PiraSqlLog", 0, 200, 0x05, 21, 1000, 50, ';') == 0 ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        other.Log(100, 1, "A", "L", -1, "", "after the purge");
        other.Close();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    const std::string otherFile = dir + "/PiraSqlLog_" + std::to_string(child) + ".csv";
#endif
    ASSERT_TRUE(fs::exists(otherFile));
    age(otherFile, 30);

    // This process's own trace file, old as well, and an old file nobody holds.
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 0, 200, 0x19, 21, 1000, 50), 0);
    const std::string ownFile = gTraceLog->GetFileName();
    age(ownFile, 30);
    const std::string closedFile = oldFile("PiraSqlLog_1.csv");

    // The purge of the error file, and the one that a program starting in the same directory runs.
    char buf[512];
    EXPECT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_FALSE(fs::exists(closedFile));
    oldFile("PiraSqlLog_1.csv");
    log2File::PurgeOldFiles(dir + "/PiraSqlLog.csv", 21);
    gTraceLog->Log(100, 1, "A", "L", -1, "", "still here");

#if defined(_WIN32)
    other.Log(100, 1, "A", "L", -1, "", "after the purge");
    other.Close();
#else
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
#endif

    EXPECT_FALSE(fs::exists(closedFile));
    ASSERT_TRUE(fs::exists(otherFile));
    EXPECT_EQ(readLines(otherFile), (std::vector<std::string>{"100;A;L;-1;;after the purge"}));
    ASSERT_TRUE(fs::exists(ownFile));
    EXPECT_EQ(readLines(ownFile), (std::vector<std::string>{"100;A;L;-1;;still here"}));

    // Once closed, the old files go with the next purge.
    releaseProcessState();
    age(ownFile, 30);
    age(otherFile, 30);
    log2File::PurgeOldFiles(dir + "/PiraSqlLog.csv", 21);
    EXPECT_FALSE(fs::exists(ownFile));
    EXPECT_FALSE(fs::exists(otherFile));
}

TEST_F(LogFiles, PlantedLinksAreRefusedAndTheirTargetsLeftAlone) {
#if defined(_WIN32)
    GTEST_SKIP() << "symbolic links need a privilege on Windows; the Windows layer refuses reparse points instead";
#else
    const std::string victim = dir + "/victim.txt";
    std::ofstream(victim) << "precious";

    // The trace file.
    fs::create_symlink(victim, dir + "/PiraSqlLog.csv");
    log2File log;
    EXPECT_EQ(log.Open(dir.c_str(), "PiraSqlLog", 0, 200, 0x20001, 21, 1000, 50, ';'), 1);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Log(100, 1, "A", "L", -1, "", "m"), log2File::kNoFile);

    // The error file.
    fs::remove(dir + "/PiraSqlLog.csv");
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 0, 200, 0x20001, 21, 1000, 50), 0);
    gTraceLog->Log(300, 1, "A", "L", -1, "", "an error");
    fs::create_symlink(victim, dir + "/PiraSqlErr.csv");
    char buf[512];
    EXPECT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 5105);
    EXPECT_EQ(readFile(victim), "precious");

    // With a naming bit a link counts as a taken name, even when it points nowhere.
    releaseProcessState();
    const std::string pid = std::to_string(platform::processId());
    fs::create_symlink(dir + "/nowhere", dir + "/PiraSqlLog_" + pid + ".csv");
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 0, 200, 0x05, 21, 1000, 50), 0);
    EXPECT_EQ(std::string(gTraceLog->GetFileName()), dir + "/PiraSqlLog_" + pid + "a.csv");
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));
#endif
}

TEST_F(LogFiles, FilesAndDirectoriesKeepOtherUsersOut) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX modes and the umask; on Windows the directory's inherited access list decides";
#else
    for (mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        mode_t previous = ::umask(mask);
        const std::string logDir = dir + "/Log" + std::to_string(mask);
        EXPECT_TRUE(platform::makeDirectory(logDir));
        EXPECT_TRUE(platform::makeDirectory(logDir));  // an existing directory is fine
        ASSERT_EQ(SqlForAbal::OpenLog(logDir.c_str(), "PiraSqlLog", 0, 200, 0x20021, 21, 2, 50), 0);
        gTraceLog->Log(300, 1, "A", "L", -1, "", "one");
        gTraceLog->Log(300, 1, "A", "L", -1, "", "two");  // rotates
        char buf[512];
        ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
        releaseProcessState();
        ::umask(previous);

        EXPECT_EQ(modeOf(logDir), 0750u);
        for (const char* name : {"PiraSqlLog.csv", "PiraSqlLog.csv-1.csv", "PiraSqlErr.csv"})
            EXPECT_EQ(modeOf(logDir + "/" + name), 0640u) << name;
    }
#endif
}

}  // namespace

// The Windows platform layer on its own: the real registry under the library's key, the system
// code pages, and trace files that others may read but nobody may delete while they are open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "frame/config.h"
#include "platform/platform.h"
#include "platform/posix/codepage_tables.h"
#include "testsupport.h"

namespace {

const char* kKey = config::kKeyPath;

class Registry : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetRegistry(); }
    void TearDown() override { testsupport::resetRegistry(); }
};

TEST_F(Registry, NumbersAndTextsRoundTripAndOtherTypesAreBadFormat) {
    ASSERT_EQ(platform::regWriteDword(kKey, "Number", -5, true), platform::kErrorSuccess);
    int32_t n = 0;
    EXPECT_EQ(platform::regReadDword(kKey, "Number", &n), platform::kErrorSuccess);
    EXPECT_EQ(n, -5);

    const unsigned char four[4] = {1, 0, 0, 0};
    ASSERT_EQ(platform::regWrite(kKey, "Binary", platform::kRegBinary, four, 4, true), platform::kErrorSuccess);
    const unsigned char eight[8] = {1};
    ASSERT_EQ(platform::regWrite(kKey, "Wide", platform::kRegBinary, eight, 8, true), platform::kErrorSuccess);
    ASSERT_EQ(platform::regWrite(kKey, "Text", platform::kRegSz, "abc", 4, true), platform::kErrorSuccess);
    ASSERT_EQ(platform::regWrite(kKey, "Bare", platform::kRegSz, "xyz", 3, true), platform::kErrorSuccess);

    n = 77;
    EXPECT_EQ(platform::regReadDword(kKey, "Binary", &n), platform::kErrorBadFormat);
    EXPECT_EQ(platform::regReadDword(kKey, "Wide", &n), platform::kErrorBadFormat);
    EXPECT_EQ(platform::regReadDword(kKey, "Text", &n), platform::kErrorBadFormat);
    EXPECT_EQ(platform::regReadDword(kKey, "Missing", &n), platform::kErrorFileNotFound);
    EXPECT_EQ(n, 77);

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    uint32_t size = sizeof buf;
    EXPECT_EQ(platform::regReadString(kKey, "Number", buf, &size), platform::kErrorBadFormat);
    EXPECT_EQ(buf[0], '#');  // a value of another type never reaches the buffer

    size = sizeof buf;
    EXPECT_EQ(platform::regReadString(kKey, "Text", buf, &size), platform::kErrorSuccess);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(size, 4u);

    // Stored without its zero: the caller still gets a terminated text.
    size = sizeof buf;
    EXPECT_EQ(platform::regReadString(kKey, "Bare", buf, &size), platform::kErrorSuccess);
    EXPECT_STREQ(buf, "xyz");

    size = 3;
    EXPECT_EQ(platform::regReadString(kKey, "Text", buf, &size), platform::kErrorMoreData);
    EXPECT_EQ(platform::regReadString("Software\\Quorvane\\Pira\\NoSuchKey", "Text", buf, &size),
              platform::kErrorFileNotFound);
}

TEST_F(Registry, WritesWithoutCreateNeedTheKey) {
    EXPECT_EQ(platform::regWriteDword(kKey, "Number", 1, false), platform::kErrorFileNotFound);
    EXPECT_EQ(platform::regWriteDword(kKey, "Number", 1, true), platform::kErrorSuccess);
    EXPECT_EQ(platform::regWriteDword(kKey, "Other", 2, false), platform::kErrorSuccess);
    auto values = platform::regListValues(kKey);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].type, platform::kRegDword);
}

// The Italian installation's pages: DOS 850, Windows 1252.
TEST(CodePages, SystemPagesAreThoseOfAnItalianInstallation) {
    EXPECT_EQ(platform::defaultAnsiCodePage(), 1252);
    // DOS a, e, e acute, i, o, u with grave accents and the degree sign.
    char text[] = "\x85\x8A\x82\x8D\x95\x97\xF8";
    platform::oemToAnsi(text, 7);
    EXPECT_EQ(std::string(text), "\xE0\xE8\xE9\xEC\xF2\xF9\xB0");
    platform::ansiToOem(text, 7);
    EXPECT_EQ(std::string(text), "\x85\x8A\x82\x8D\x95\x97\xF8");
}

// The Linux build keeps this build's code-page tables as data: they must be exactly what the
// system's conversions give here, for every byte both ways, one at a time and all at once.
TEST(CodePages, TheLinuxTablesAreTheSystemsOwn) {
    char dos[256], win[256];
    for (int b = 0; b < 256; ++b) {
        char toWin = static_cast<char>(b), toDos = static_cast<char>(b);
        platform::oemToAnsi(&toWin, 1);
        platform::ansiToOem(&toDos, 1);
        EXPECT_EQ(static_cast<unsigned char>(toWin), platform::codepages::kOemToAnsi[b]) << "DOS byte " << b;
        EXPECT_EQ(static_cast<unsigned char>(toDos), platform::codepages::kAnsiToOem[b]) << "Windows byte " << b;
        dos[b] = win[b] = static_cast<char>(b);
    }
    platform::oemToAnsi(dos, 256);
    platform::ansiToOem(win, 256);
    EXPECT_EQ(std::memcmp(dos, platform::codepages::kOemToAnsi, 256), 0);
    EXPECT_EQ(std::memcmp(win, platform::codepages::kAnsiToOem, 256), 0);
}

TEST(Files, AnOpenTraceFileIsReadableByOthersButNotDeletable) {
    const std::string path = "shared_open.csv";
    platform::removeFile(path);
    std::FILE* f = platform::openShared(path, true);
    ASSERT_NE(f, nullptr);
    std::fputs("first line\r\n", f);
    std::fflush(f);

    std::ifstream reader(path, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(reader, line));
    EXPECT_EQ(line, "first line\r");
    EXPECT_FALSE(platform::removeFile(path));
    EXPECT_FALSE(platform::removeFileIfUnused(path));
    EXPECT_FALSE(platform::renameFile(path, path + ".moved"));

    // Appending from a second opening lands after what is there.
    std::FILE* g = platform::openShared(path, false);
    ASSERT_NE(g, nullptr);
    std::fputs("second line\r\n", g);
    std::fclose(g);
    std::fclose(f);
    reader.close();
    EXPECT_EQ(testsupport::readLines(path), (std::vector<std::string>{"first line", "second line"}));
    EXPECT_TRUE(platform::removeFileIfUnused(path));
    EXPECT_FALSE(platform::fileExists(path));

    // Neither a directory nor a missing name is a file to remove, nor to open for writing.
    ASSERT_TRUE(platform::makeDirectory("shared_dir.csv"));
    EXPECT_FALSE(platform::removeFileIfUnused("shared_dir.csv"));
    EXPECT_EQ(platform::openShared("shared_dir.csv", true), nullptr);
    EXPECT_TRUE(platform::fileExists("shared_dir.csv"));
    EXPECT_FALSE(platform::removeFileIfUnused("shared_missing.csv"));
    testsupport::removeTree("shared_dir.csv");
}

TEST(Clock, WallClockAndItsLocalTimeAgreeWithTheSystem) {
    const int64_t before = platform::systemTimeAsFileTime();
    const int64_t ms = platform::wallClockMilliseconds();
    const int64_t after = platform::systemTimeAsFileTime();
    const int64_t epoch = 116444736000000000LL;  // 1970-01-01 as a file time
    EXPECT_LE((before - epoch) / 10000, ms);
    EXPECT_LE(ms, (after - epoch) / 10000);

    // The same moment as the local clock shows it, to the millisecond's field.
    platform::LocalTime a = platform::localTime();
    platform::LocalTime b = platform::localTimeOf(platform::wallClockMilliseconds());
    auto seconds = [](const platform::LocalTime& t) { return ((t.day * 24 + t.hour) * 60 + t.minute) * 60 + t.second; };
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_LE(std::abs(seconds(a) - seconds(b)), 1);
    platform::LocalTime c = platform::localTimeOf(ms - ms % 1000 + 987);
    EXPECT_EQ(c.millisecond, 987);
}

TEST(Files, ListingGivesCreationTimesAndMatchesTheSuffixOnly) {
    const std::string dir = "listing";
    testsupport::removeTree(dir);
    ASSERT_TRUE(platform::makeDirectory(dir));
    EXPECT_TRUE(platform::makeDirectory(dir));  // an existing directory is fine
    for (const char* name : {"a.csv", "b.CSV", "c.csvx", "d.txt"}) std::ofstream(dir + "/" + name) << "x";
    int64_t now = platform::systemTimeAsFileTime();
    auto entries = platform::listDirectory(dir, ".csv");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_FALSE(e.isDirectory);
        EXPECT_LT(now - e.creationTime, 60LL * 10000000LL) << e.path;  // within the last minute
        EXPECT_GE(now - e.creationTime, -10000000LL) << e.path;
    }
    testsupport::removeTree(dir);
}

TEST(Process, NamesAndDirectories) {
    EXPECT_FALSE(platform::computerName().empty());
    EXPECT_NE(platform::processId(), 0u);
    std::string program;
    ASSERT_TRUE(platform::programFileName(program));
    EXPECT_NE(program.find("test_platform_win32.exe"), std::string::npos) << program;
    std::string absolute;
    ASSERT_TRUE(platform::absolutePath(".\\Log", absolute));
    EXPECT_EQ(absolute.substr(absolute.size() - 4), "\\Log");
    EXPECT_FALSE(platform::absolutePath(std::string(300, 'x'), absolute));  // beyond MAX_PATH
    std::string fallback;
    ASSERT_TRUE(platform::driveFallbackDirectory(fallback));
    EXPECT_EQ(fallback.substr(1), ":\\Pira");
}

}  // namespace

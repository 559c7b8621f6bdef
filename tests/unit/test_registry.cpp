// The current user's registry kept as a regedit-format file: reading what regedit exports on
// Windows, writing back without disturbing anything else, surviving damaged files and two
// processes writing at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testsupport.h"

namespace {

// Key paths are given without a hive; the tests expect them resolved under HKEY_CURRENT_USER only.
const char* kKey = "Software\\Quorvane\\Pira\\Sql";

// Widens each byte to two, the byte then a zero, which is UTF-16LE only for ASCII input.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string joinCrlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Replaces the registry file with the given bytes unchanged, creating its directory first; binary
// mode keeps CRLF and zero bytes as they are.
void writeRaw(const std::string& bytes) {
    std::string path = platform::registryFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes() { return testsupport::readFile(platform::registryFilePath()); }

struct TextRead {
    long rc;
    std::string bytes;  // with the terminating NULs
};

// The buffer starts filled with 0x7f; size goes in as the buffer's length and comes back as the
// byte count, NULs included, and the bytes are kept only when rc is 0.
TextRead readText(const char* key, const char* name, uint32_t bufferSize = 512) {
    std::vector<char> buf(bufferSize, '\x7f');
    uint32_t size = bufferSize;
    long rc = platform::regReadString(key, name, buf.data(), &size);
    return {rc, rc == 0 ? std::string(buf.data(), size) : std::string()};
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // Never touch the real user's registry when the program runs outside ctest.
        if (!std::getenv("XDG_CONFIG_HOME"))
            setenv("XDG_CONFIG_HOME", (std::filesystem::current_path() / "config").c_str(), 1);
        testsupport::resetRegistry();
    }
};

// What regedit 5.00 writes on Windows: UTF-16LE with a byte-order mark, CRLF, hex data of
// expandable and multi strings in UTF-16LE, wrapped with trailing backslashes.
const std::vector<std::string> kRegeditExport = {
    "Windows Registry Editor Version 5.00",
    "",
    "; exported from the office machine",
    "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Pira\\Sql]",
    "\"SqlCharSet\"=\"not-this-one\"",
    "",
    "[HKEY_CURRENT_USER\\SOFTWARE\\quorvane\\Pira\\Sql]",
    "@=\"default text\"",
    "\"SqlCharSet\"=\"latin1\"",
    "\"SqlLogPath\"=\"C:\\\\Pira \\\"Log\\\"\"",
    "\"SqlCacheSize\"=dword:000001f4",
    "\"SqlLogExpand\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,\\",
    "  4c,00,45,00,25,00,5c,00,4c,00,6f,00,67,00,00,00",
    "\"SqlMulti\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00",
    "\"SqlBinary\"=hex:01,02,03",
    "\"SqlDwordAsHex\"=hex(4):07,00,00,00",
    "\"SqlShortDword\"=hex(4):07,00",
    "\"SqlQword\"=hex(b):01,00,00,00,00,00,00,00",
    "",
    "[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql\\Sub]",
    "\"Deeper\"=dword:00000001",
    "",
};

// Only the HKEY_CURRENT_USER section counts, matched without regard to case or a trailing
// backslash, and value names match without case too. Results: 0 found, 2 no such value or key, 11
// a value of the wrong type such as a dword read as text; the parent's values are not seen from
// its subkey.
TEST_F(Registry, ReadsARegeditUtf16ExportLikeWindows) {
    writeRaw("\xFF\xFE" + utf16le(joinCrlf(kRegeditExport)));

    const struct {
        const char* key;
        const char* name;
        long rc;
        std::string bytes;
    } texts[] = {
        {kKey, "SqlCharSet", 0, std::string("latin1\0", 7)},
        {"software\\QUORVANE\\pira\\SQL\\", "sqlcharset", 0, std::string("latin1\0", 7)},
        {kKey, "SqlLogPath", 0, std::string("C:\\Pira \"Log\"\0", 14)},
        {kKey, "SqlLogExpand", 0, std::string("%USERPROFILE%\\Log\0", 18)},
        {kKey, "SqlMulti", 0, std::string("a\0bc\0\0", 6)},
        {kKey, "", 0, std::string("default text\0", 13)},
        {kKey, "SqlCacheSize", 11, ""},
        {kKey, "SqlBinary", 11, ""},
        {kKey, "Missing", 2, ""},
        {"Software\\Quorvane\\Pira\\Other", "SqlCharSet", 2, ""},
        {"Software\\Quorvane\\Pira\\Sql\\Sub", "SqlCharSet", 2, ""},
    };
    for (const auto& t : texts) {
        TextRead r = readText(t.key, t.name);
        EXPECT_EQ(r.rc, t.rc) << t.key << " " << t.name;
        EXPECT_EQ(r.bytes, t.bytes) << t.name;
    }

    // hex(4) counts as a dword only with exactly four bytes; two bytes, a qword or a text read as
    // a number give 11 and leave v untouched.
    const struct {
        const char* name;
        long rc;
        int32_t value;
    } numbers[] = {
        {"SqlCacheSize", 0, 500}, {"SqlDwordAsHex", 0, 7}, {"SqlShortDword", 11, -1}, {"SqlQword", 11, -1},
        {"SqlCharSet", 11, -1},   {"SqlMulti", 11, -1},    {"Missing", 2, -1},
    };
    for (const auto& n : numbers) {
        int32_t v = -1;
        EXPECT_EQ(platform::regReadDword(kKey, n.name, &v), n.rc) << n.name;
        EXPECT_EQ(v, n.value) << n.name;
    }

    // A write keeps the file's encoding and every other line.
    ASSERT_EQ(platform::regWriteDword(kKey, "SqlCacheSize", 42, false), 0);
    std::vector<std::string> expected = kRegeditExport;
    expected[10] = "\"SqlCacheSize\"=dword:0000002a";
    EXPECT_EQ(fileBytes(), "\xFF\xFE" + utf16le(joinCrlf(expected)));
}

// Result 234 means the buffer is too small: size is set to 7, six characters and the zero, and
// nothing is written; a size of exactly 7 is enough.
TEST_F(Registry, TooSmallBufferReportsTheSizeNeeded) {
    testsupport::writeRegistry({"\"SqlCharSet\"=\"latin1\""});
    const struct {
        uint32_t size;
        long rc;
        uint32_t sizeAfter;
        std::string buffer;
    } cases[] = {
        {6, 234, 7, std::string(8, '#')},
        {0, 234, 7, std::string(8, '#')},
        {7, 0, 7, std::string("latin1\0#", 8)},
        {8, 0, 7, std::string("latin1\0#", 8)},
    };
    for (const auto& c : cases) {
        std::string buf(8, '#');
        uint32_t size = c.size;
        EXPECT_EQ(platform::regReadString(kKey, "SqlCharSet", buf.data(), &size), c.rc) << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.size;
        EXPECT_EQ(buf, c.buffer) << c.size;  // nothing written beyond what the caller allowed
    }
    // A null buffer with size 0 asks only for the size and succeeds with 7.
    uint32_t size = 0;
    EXPECT_EQ(platform::regReadString(kKey, "SqlCharSet", nullptr, &size), 0);
    EXPECT_EQ(size, 7u);
}

// Writes each type with create set and reads it back unchanged, then checks the text form: quotes
// and backslashes escaped in quoted strings, UTF-8 bytes kept, the default value as @, binary as
// hex, -2 as its two's complement fffffffe, and a multi string as hex(7) of UTF-16LE.
TEST_F(Registry, EveryTypeSurvivesAWriteAndARead) {
    const std::string longExpand = "%HOMEDRIVE%\\" + std::string(70, 'x');  // wraps over several lines
    const std::string multi("first\0second\0\0", 14);
    const std::string controlText("two\nlines\0", 10);  // not writable as a quoted string
    const std::string utf8Text = "caf\xC3\xA9 \"q\" \\";
    const struct {
        const char* name;
        uint32_t type;
        std::string data;
        std::string readBack;
    } cases[] = {
        {"Plain", platform::kRegSz, utf8Text + '\0', utf8Text + '\0'},
        {"Expand", platform::kRegExpandSz, longExpand + '\0', longExpand + '\0'},
        {"Multi", platform::kRegMultiSz, multi, multi},
        {"Control", platform::kRegSz, controlText, controlText},
        {"", platform::kRegSz, std::string("dflt\0", 5), std::string("dflt\0", 5)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(platform::regWrite(kKey, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size()), true),
                  0)
            << c.name;
    const unsigned char binary[] = {0, 1, 2, 0xfe, 0xff};
    ASSERT_EQ(platform::regWrite(kKey, "Bin", platform::kRegBinary, binary, sizeof binary, true), 0);
    ASSERT_EQ(platform::regWriteDword(kKey, "Neg", -2, true), 0);

    for (const auto& c : cases) EXPECT_EQ(readText(kKey, c.name).bytes, c.readBack) << c.name;
    int32_t v = 0;
    EXPECT_EQ(platform::regReadDword(kKey, "Neg", &v), 0);
    EXPECT_EQ(v, -2);

    // What a Windows user would import: header, CRLF, lines of at most 80 characters.
    auto lines = testsupport::readLines(platform::registryFilePath());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Windows Registry Editor Version 5.00");
    EXPECT_EQ(lines[2], "[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]");
    // A value line over 80 characters must have been wrapped, as the expand string with 70 x
    // forces.
    for (const auto& l : lines) EXPECT_LE(l.size(), 80u) << l;
    const std::string text = fileBytes();
    EXPECT_NE(text.find("\"Plain\"=\"caf\xC3\xA9 \\\"q\\\" \\\\\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Bin\"=hex:00,01,02,fe,ff\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Neg\"=dword:fffffffe\r\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"dflt\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Multi\"=hex(7):66,00,69,00"), std::string::npos);
}

// Worked example: the lower-case sqlcachesize updates the existing line, keeping its spelling, to
// 200 written as c8; the new SqlSqlFlags goes at the end of the key's section, after the odd line
// and before the blank, so it lands at index 10, and every other line stays as it was.
TEST_F(Registry, WritesKeepOtherKeysValuesAndComments) {
    const std::vector<std::string> before = {
        "Windows Registry Editor Version 5.00",
        "",
        "; keep me",
        "[HKEY_CURRENT_USER\\Software\\Other]",
        "\"SqlCacheSize\"=dword:00000001",
        "",
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]",
        "\"SqlCacheSize\"=dword:00000064",
        "\"Odd line that is not a value",
        "\"SqlCharSet\"=\"utf8\"",
        "",
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql\\Child]",
        "\"x\"=\"y\"",
        "",
    };
    writeRaw(joinCrlf(before));

    ASSERT_EQ(platform::regWriteDword(kKey, "sqlcachesize", 200, false), 0);
    ASSERT_EQ(platform::regWriteDword(kKey, "SqlSqlFlags", 1, false), 0);
    std::vector<std::string> expected = before;
    expected[7] = "\"SqlCacheSize\"=dword:000000c8";
    expected.insert(expected.begin() + 10, "\"SqlSqlFlags\"=dword:00000001");
    EXPECT_EQ(fileBytes(), joinCrlf(expected));

    // Without create a missing key stays missing; a key that only has subkeys exists.
    EXPECT_EQ(platform::regWriteDword("Software\\Nowhere", "A", 1, false), 2);
    EXPECT_EQ(fileBytes(), joinCrlf(expected));
    // Software\Quorvane appears only as the start of longer key headers yet counts as existing, so
    // the write succeeds without create.
    EXPECT_EQ(platform::regWriteDword("Software\\Quorvane", "A", 1, false), 0);
    int32_t v = 0;
    EXPECT_EQ(platform::regReadDword("Software\\Quorvane", "A", &v), 0);
    EXPECT_EQ(v, 1);
    // The other key's SqlCacheSize keeps its 1 through the writes to kKey.
    EXPECT_EQ(platform::regReadDword("Software\\Other", "SqlCacheSize", &v), 0);
    EXPECT_EQ(v, 1);
}

// Without a file every read gives 2 and leaves its output alone, and a write without create
// creates nothing; with create the new file holds header, blank line, key header, value and a
// closing blank line, all with CRLF.
TEST_F(Registry, NoFileMeansNotFoundAndNoWriteWithoutCreate) {
    int32_t v = 5;
    EXPECT_EQ(platform::regReadDword(kKey, "SqlCacheSize", &v), 2);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(readText(kKey, "SqlCharSet").rc, 2);
    EXPECT_EQ(platform::regWriteDword(kKey, "SqlCacheSize", 1, false), 2);
    EXPECT_FALSE(std::filesystem::exists(platform::registryFilePath()));
    EXPECT_EQ(platform::regWriteDword(kKey, "SqlCacheSize", 1, true), 0);
    EXPECT_EQ(fileBytes(),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n"
              "\"SqlCacheSize\"=dword:00000001\r\n\r\n");
}

// The write goes through the link to its target instead of replacing the link with a regular file.
TEST_F(Registry, ARegistryFileThatIsALinkStaysALink) {
    const std::string path = platform::registryFilePath();
    const std::string target = std::filesystem::path(path).parent_path().string() + "/elsewhere.reg";
    testsupport::writeRegistry({});
    std::filesystem::rename(path, target);
    std::filesystem::create_symlink(target, path);

    ASSERT_EQ(platform::regWriteDword(kKey, "SqlCacheSize", 9, false), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_NE(testsupport::readFile(target).find("\"SqlCacheSize\"=dword:00000009"), std::string::npos);
    std::filesystem::remove(target);
}

// Every damaged form reads as not found rather than as a partial value, and a write with create
// still succeeds on top of it. In the last case the cut falls inside SqlLogPath's text, so
// SqlCacheSize before it reads as 100 while SqlLogPath is not found.
TEST_F(Registry, DamagedFilesGiveNotFoundAndStayWritable) {
    const std::string head =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n";
    static const char kGarbage[] = "\x00\x01\xff\xfe garbage [\n\"\"=\n@\n=\n[]\n\"\\";
    std::string truncatedUtf16 = utf16le(head + "\"SqlCacheSize\"=dword:00000064");
    truncatedUtf16.resize(truncatedUtf16.size() - 5);  // an odd length, cut inside the digits
    const struct {
        const char* what;
        std::string bytes;
        long cacheRc;  // SqlCacheSize as a number
    } cases[] = {
        {"empty", "", 2},
        {"binary garbage", std::string(kGarbage, sizeof kGarbage - 1), 2},
        {"header only", "Windows Registry Editor Version 5.00\r\n", 2},
        {"values before any key", "\"SqlCacheSize\"=dword:00000064\r\n", 2},
        {"torn key header", "[HKEY_CURRENT_USER\\Software\\Quorv\r\n\"SqlCacheSize\"=dword:00000064\r\n", 2},
        {"dword with nine digits", head + "\"SqlCacheSize\"=dword:000000064\r\n", 2},
        {"dword not hex", head + "\"SqlCacheSize\"=dword:zz\r\n", 2},
        {"bad hex byte", head + "\"SqlCacheSize\"=hex(4):64,0g,00,00\r\n", 2},
        {"unclosed text", head + "\"SqlCacheSize\"=\"12\r\n", 2},
        {"deletion marker", head + "\"SqlCacheSize\"=-\r\n", 2},
        {"continuation cut at the end", head + "\"SqlCacheSize\"=hex(4):64,00,\\\r\n", 2},
        {"dword with seven digits", head + "\"SqlCacheSize\"=dword:0000064\r\n", 2},
        {"truncated utf16", "\xFF\xFE" + truncatedUtf16, 2},
        {"readable value before the cut", head + "\"SqlCacheSize\"=dword:00000064\r\n\"SqlLogPath\"=\"C:\\\\Pi", 0},
    };
    for (const auto& c : cases) {
        writeRaw(c.bytes);
        int32_t v = -7;
        EXPECT_EQ(platform::regReadDword(kKey, "SqlCacheSize", &v), c.cacheRc) << c.what;
        EXPECT_EQ(v, c.cacheRc == 0 ? 100 : -7) << c.what;
        EXPECT_EQ(readText(kKey, "SqlLogPath").rc, 2) << c.what;
        // A buffer of 4 for a value that is a dword gives 11, not 234, so the type is checked
        // before the size.
        EXPECT_EQ(readText(kKey, "SqlCacheSize", 4).rc, c.cacheRc == 0 ? 11 : 2) << c.what;

        ASSERT_EQ(platform::regWriteDword(kKey, "SqlErrLevel", 300, true), 0) << c.what;
        EXPECT_EQ(platform::regReadDword(kKey, "SqlErrLevel", &v), 0) << c.what;
        EXPECT_EQ(v, 300) << c.what;
    }
}

// Two children each write 40 new values while the other writes; all 80 must be read back
// afterwards, so neither process may write the file back without the other's values.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    ASSERT_EQ(platform::regWriteDword(kKey, "Start", 1, true), 0);
    constexpr int kProcesses = 2;
    constexpr int kValues = 40;
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                if (platform::regWriteDword(kKey, name.c_str(), p * 1000 + i, true) != 0) ++failures;
            }
            // _exit reports the failure count while skipping the exit handlers and stdio flushing
            // inherited from the test process.
            _exit(failures);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValues; ++i) {
            std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
            int32_t v = -1;
            EXPECT_EQ(platform::regReadDword(kKey, name.c_str(), &v), 0) << name;
            EXPECT_EQ(v, p * 1000 + i) << name;
        }
}

}  // namespace

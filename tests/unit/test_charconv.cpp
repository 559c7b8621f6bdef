// The DOS <-> Windows byte tables: the code-page part (CP850 / Windows-1252), the fixed shifts of
// the low bytes, the overrides, the in-place conversions and the list the initialisation traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/SqlServerForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "platform/platform.h"
#include "tabledef/charconv.h"
#include "testsupport.h"

namespace {

CharConvTable built() {
    CharConvTable t;
    EXPECT_TRUE(t.build());
    return t;
}

TEST(CharConv, FreshTableIsTheIdentity) {
    CharConvTable t;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.dosToWin[i], i);
        EXPECT_EQ(t.winToDos[i], i);
    }
    EXPECT_EQ(t.dosToWin[256], 0);  // a byte table: 256 wraps to 0
    EXPECT_EQ(t.winToDos[256], 0);
}

TEST(CharConv, ItalianLettersGetTheirWindowsBytesAndComeBack) {
    struct Letter {
        const char* name;
        unsigned char dos, win;
    };
    const Letter letters[] = {{"a grave", 0x85, 0xE0}, {"e grave", 0x8A, 0xE8}, {"e acute", 0x82, 0xE9},
                              {"i grave", 0x8D, 0xEC}, {"o grave", 0x95, 0xF2}, {"u grave", 0x97, 0xF9},
                              {"A grave", 0xB7, 0xC0}, {"E acute", 0x90, 0xC9}};
    CharConvTable t = built();
    for (const Letter& l : letters) {
        EXPECT_EQ(t.toWin(l.dos), l.win) << l.name;
        EXPECT_EQ(t.toDos(l.win), l.dos) << l.name;
    }
}

TEST(CharConv, FixedStepsAndOverrides) {
    CharConvTable t = built();
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(t.dosToWin[i], i + 1) << i;
    EXPECT_EQ(t.dosToWin[8], 8);
    EXPECT_EQ(t.winToDos[0], 0);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(t.winToDos[i], i - 1) << i;
    // Control bytes 9..31 and ASCII pass unchanged.
    for (int i = 9; i < 128; ++i) {
        EXPECT_EQ(t.dosToWin[i], i) << i;
        EXPECT_EQ(t.winToDos[i], i) << i;
    }
    EXPECT_EQ(t.toDos(t.toWin(0)), 0);
    EXPECT_EQ(t.toDos(t.toWin(7)), 7);
    EXPECT_EQ(t.toDos(t.toWin(8)), 7);  // 7 and 8 share Windows byte 8
    EXPECT_EQ(t.toWin(0x9B), 0x80);
    EXPECT_EQ(t.toDos(0x80), 0x9B);
    EXPECT_EQ(t.toWin(0xFF), 0xFF);
    EXPECT_EQ(t.toDos(0xFF), 0xFF);
    EXPECT_EQ(t.dosToWin[256], 0);
    EXPECT_EQ(t.winToDos[256], 0);
}

// Every DOS character that Windows-1252 also has survives the round trip. The exceptions are the
// characters Windows-1252 lacks (they get the Windows best fit) and DOS y-diaeresis, whose
// Windows byte 0xFF is pinned to DOS 0xFF.
TEST(CharConv, DosBytesRoundTripExceptTheDocumentedOnes) {
    CharConvTable t = built();
    std::vector<int> lost;
    for (int b = 0; b < 256; ++b)
        if (t.toDos(t.toWin(static_cast<unsigned char>(b))) != b) lost.push_back(b);
    std::vector<int> expected = {8, 0x98};
    for (int b : {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB9, 0xBA, 0xBB, 0xBC, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                  0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xD5, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF, 0xF2, 0xFE})
        expected.push_back(b);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lost, expected);
}

// The bytes whose character the other page lacks take the best fit that Windows gives them, on
// both builds alike (the Windows build asks the system, the Linux build holds its tables).
TEST(CharConv, BytesWithoutCounterpartGetTheWindowsBestFit) {
    struct Case {
        bool fromDos;
        unsigned char in, out;
    };
    const Case cases[] = {
        // DOS box drawing, blocks and signs: broken bar, '+', '-', 'i', '_', '=' and macron.
        {true, 0xB3, 0xA6},
        {true, 0xBA, 0xA6},
        {true, 0xB0, 0xA6},
        {true, 0xDB, 0xA6},
        {true, 0xFE, 0xA6},
        {true, 0xC4, '-'},
        {true, 0xCD, '-'},
        {true, 0xDA, '+'},
        {true, 0xCE, '+'},
        {true, 0xD5, 'i'},
        {true, 0xF2, '='},
        {true, 0xDF, 0xAF},
        // Windows bytes 0x80..0x9F: undefined ones become '?', the punctuation a DOS look-alike.
        {false, 0x81, '?'},
        {false, 0x8D, '?'},
        {false, 0x8F, '?'},
        {false, 0x90, '?'},
        {false, 0x9D, '?'},
        {false, 0x82, '\''},
        {false, 0x86, 0xC5},
        {false, 0x87, 0xCE},
        {false, 0x95, 0x07},
        {false, 0x8A, 'S'},
        {false, 0x96, '-'},
        {false, 0x93, '"'},
        {false, 0x99, 'T'},
        {false, 0x9F, 'Y'},
    };
    for (const Case& c : cases) {
        char byte = static_cast<char>(c.in);
        if (c.fromDos)
            platform::oemToAnsi(&byte, 1);
        else
            platform::ansiToOem(&byte, 1);
        EXPECT_EQ(static_cast<unsigned char>(byte), c.out) << (c.fromDos ? "DOS " : "Windows ") << int(c.in);
    }
}

// A buffer the conversions leave alone is recognised as such at any length and with the odd
// byte at any place, in the whole words and in the tail alike.
TEST(CharConv, BuffersLeftAloneAreTheOnesTheConversionsKeep) {
    CharConvTable t = built();
    for (size_t length = 0; length <= 19; ++length) {
        for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
            for (int odd : {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0x85, 0xE0, 0xFF}) {
                std::string bytes(length, 'a');
                for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(0x20 + (i * 7) % 0x60);
                if (length) bytes[at] = static_cast<char>(odd);
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
                const bool expected = length == 0 || (odd >= 0x20 && odd <= 0x7F);
                EXPECT_EQ(t.leavesAlone(p, length), expected) << "length " << length << " byte " << odd << " at " << at;
                if (!t.leavesAlone(p, length)) continue;
                std::string toDos = bytes, toWin = bytes;
                t.winToDosBuffer(toDos.data(), static_cast<int32_t>(length));
                t.dosToWinBuffer(toWin.data(), static_cast<int32_t>(length));
                EXPECT_EQ(toDos, bytes);
                EXPECT_EQ(toWin, bytes);
                EXPECT_TRUE(t.roundTrips(p, length));
            }
        }
    }
}

TEST(CharConv, InPlaceConversions) {
    CharConvTable t = built();
    char text[] = {'p', static_cast<char>(0x85), 'r', static_cast<char>(0x9B), 0};
    t.dosToWinText(text);
    EXPECT_EQ(std::string(text), std::string("p\xE0r\x80"));

    char buffer[] = {'a', 0, static_cast<char>(0x8A), 'b'};
    t.dosToWinBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\x01\xE8"
                                                  "b",
                                                  4));
    t.winToDosBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0\x8A"
                                                  "b",
                                                  4));

    // Only the given length is touched; bad arguments change nothing.
    char guard[] = {0, 0, 0};
    t.dosToWinBuffer(guard, 2);
    EXPECT_EQ(guard[2], 0);
    t.dosToWinBuffer(guard, -1);
    t.dosToWinBuffer(nullptr, 5);
    t.winToDosBuffer(nullptr, 5);
    t.dosToWinText(nullptr);
    EXPECT_EQ(std::string(guard, 3), std::string("\x01\x01\0", 3));
}

TEST(CharConv, ChangedEntryLists) {
    CharConvTable t = built();
    std::string dosWin = t.changedDosToWin();
    std::string winDos = t.changedWinToDos();
    EXPECT_EQ(dosWin.rfind("0=>1,1=>2,2=>3,", 0), 0u) << dosWin;
    EXPECT_EQ(winDos.rfind("1<=0,2<=1,", 0), 0u) << winDos;
    EXPECT_NE(dosWin.find(",155=>128,"), std::string::npos);
    EXPECT_NE(winDos.find(",128<=155,"), std::string::npos);
    EXPECT_EQ(dosWin.find("255=>"), std::string::npos);
    EXPECT_EQ(dosWin.back(), ',');
    EXPECT_EQ(CharConvTable().changedDosToWin(), "");
}

// Sql_Init traces both lists at level 500 once the tables are built.
TEST(CharConv, InitialisationTraceListsBothTables) {
    namespace fs = std::filesystem;
    std::string dir = "logs_charconv";
    testsupport::removeTree(dir);
    fs::create_directories(dir);
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", 500, -1, log2File::kEnabled | log2File::kFlushEachLine, 21,
                                  100000, 50),
              0);
    SqlServerForAbal backend;
    ASSERT_EQ(backend.initCaches(100, false), 0);
    backend.logTabConversioneCaratteri(500);
    std::string file = gTraceLog->GetFileName();
    delete gTraceLog;
    gTraceLog = nullptr;

    std::string winDos, dosWin;
    for (const std::string& line : testsupport::readLines(file)) {
        const std::string a = "500;CODEPAGECVT_Win-Dos.INIT;SqlForAbal::logTabConversioneCaratteri;-1;;";
        const std::string b = "500;CODEPAGECVT_Dos-Win.INIT;SqlForAbal::logTabConversioneCaratteri;-1;;";
        if (line.rfind(a, 0) == 0) winDos = line.substr(a.size());
        if (line.rfind(b, 0) == 0) dosWin = line.substr(b.size());
    }
    EXPECT_EQ(winDos.rfind("1<=0,", 0), 0u) << winDos;
    EXPECT_EQ(dosWin.rfind("0=>1,1=>2,", 0), 0u) << dosWin;
    EXPECT_EQ(dosWin, backend.charConv.changedDosToWin());

    // Above level 500 nothing is composed or written.
    ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "Quiet", 501, -1, log2File::kEnabled, 21, 100000, 50), 0);
    backend.logTabConversioneCaratteri(500);
    std::string quiet = gTraceLog->GetFileName();
    delete gTraceLog;
    gTraceLog = nullptr;
    EXPECT_EQ(testsupport::readFile(quiet), "");
    testsupport::removeTree(dir);
}

}  // namespace

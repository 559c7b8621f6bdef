/*
 * Unit tests for the list class with a movable current node, for the helpers that trim blanks and
 * split strings, for SQL name quoting, and for the trace line that each list addition writes. The
 * list tests walk the list with first, next and last. They read the current node's key through a
 * small helper and remove nodes to see where current ends up. The trace test installs a bare
 * global trace log, adds two nodes and reads the two newest history entries back. It then deletes
 * the log and clears the global so that later tests see no log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/state.h"
#include "log/log2File.h"
#include "util/sDynaList.h"
#include "util/strutil.h"

namespace {
int32_t currentKey(const sDynaList& l) {
    // The key starts at -99, so a key that is never written stays -99, a value no test expects.
    int32_t k = -99;
    l.getUserIdx(k);
    return k;
}
}  // namespace

// The constructor's three nodes carry a null payload and key -1. The do/while loop counts each of
// them, because next() returns false once current is on the tail.
TEST(DynaList, ConstructedWithCountHoldsEmptyNodesAndStartsAtTheHead) {
    sDynaList l(3);
    int n = 0;
    ASSERT_TRUE(l.first());
    do {
        EXPECT_EQ(l.getPayload(), nullptr);
        EXPECT_EQ(currentKey(l), -1);
        ++n;
    } while (l.next());
    EXPECT_EQ(n, 3);
}

TEST(DynaList, NavigationAndSeekKeepCurrentWhereTheyShould) {
    sDynaList l;
    int a = 1, b = 2, c = 3;
    ASSERT_TRUE(l.addNewLast(&a, 10));
    ASSERT_TRUE(l.addNewLast(&b, 20));
    // After addNewFirst the new head is current, which is why the key read next is 5.
    ASSERT_TRUE(l.addNewFirst(&c, 5));  // order: 5, 10, 20
    EXPECT_EQ(currentKey(l), 5);

    ASSERT_TRUE(l.last());
    EXPECT_FALSE(l.next());  // on the tail: stays
    EXPECT_EQ(currentKey(l), 20);

    EXPECT_FALSE(l.seek(99, true));  // missing: current unchanged
    EXPECT_EQ(currentKey(l), 20);
    ASSERT_TRUE(l.seek(10, true));
    EXPECT_EQ(l.getPayload(), &a);
    // With false the search starts at current (key 10) and only moves forward, so the head's key 5
    // is not found.
    EXPECT_FALSE(l.seek(5, false));  // from current onwards only

    // setUserIdx rewrites the current node's key in place (10 becomes 11), and a seek from the
    // head finds the node under its new key.
    ASSERT_TRUE(l.setUserIdx(11));
    ASSERT_TRUE(l.seek(11, true));
}

TEST(DynaList, RemovalHandsBackPayloadsAndMovesCurrent) {
    sDynaList l;
    int p[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) l.addNewLast(&p[i], i);

    // The keys are 0 to 3, each matching its payload's index, so every key read identifies a node.
    ASSERT_TRUE(l.seek(2, true));
    EXPECT_EQ(l.removeCurrent(), &p[2]);  // middle node: back to the head
    EXPECT_EQ(currentKey(l), 0);

    ASSERT_TRUE(l.last());
    EXPECT_EQ(l.removeCurrent(), &p[3]);  // tail: to the predecessor
    EXPECT_EQ(currentKey(l), 1);
    EXPECT_EQ(l.removeFirst(), &p[0]);
    EXPECT_EQ(l.removeLast(), &p[1]);
    // On an empty list, removals and getPayload give null, and setPayload, next and first give
    // false.
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.removeFirst(), nullptr);
    EXPECT_EQ(l.removeCurrent(), nullptr);
    EXPECT_EQ(l.getPayload(), nullptr);
    EXPECT_FALSE(l.setPayload(&p[0]));
    EXPECT_FALSE(l.next());
    EXPECT_FALSE(l.first());
}

TEST(Trim, TrimsSpacesAndTabsInPlace) {
    const struct {
        const char* in;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {"  a b \t", "a b \t", "  a b", "a b"}, {" \t \t", "", "", ""}, {"", "", "", ""}, {"x", "x", "x", "x"},
        {"\tx\n", "x\n", "\tx\n", "x\n"},  // only spaces and tabs are blanks
    };
    // Each function gets its own copy because all three change the buffer in place; 32 bytes holds
    // the longest case with its terminator.
    for (const auto& c : cases) {
        char b1[32], b2[32], b3[32];
        std::strcpy(b1, c.in);
        std::strcpy(b2, c.in);
        std::strcpy(b3, c.in);
        EXPECT_STREQ(ltrim(b1), c.left) << c.in;
        EXPECT_STREQ(rtrim(b2), c.right) << c.in;
        // trim returns the buffer it was given, checked by pointer before its contents are
        // compared.
        EXPECT_EQ(trim(b3), b3);
        EXPECT_STREQ(b3, c.both) << c.in;
    }
}

TEST(Trim, SplitTrimmedDropsBlanksAroundPiecesAndEmptyPieces) {
    using V = std::vector<std::string>;
    // The empty piece between the two commas is dropped, and so are the spaces and the tab around
    // each piece.
    EXPECT_EQ(splitTrimmed(" a:1 , b:2 ,, \tc ", ','), (V{"a:1", "b:2", "c"}));
    EXPECT_EQ(splitTrimmed("only", ','), (V{"only"}));
    // Input made only of separators and blanks yields no pieces at all, the same as empty input.
    EXPECT_EQ(splitTrimmed(" , ,", ','), V{});
    EXPECT_EQ(splitTrimmed("", ','), V{});
}

TEST(SqlName, PlainNamesStayAndOthersAreQuoted) {
    const struct {
        const char* in;
        const char* plain;
        const char* quoted;
    } cases[] = {
        {"CLIENTI", "CLIENTI", "`CLIENTI`"},
        {"a_b$1", "a_b$1", "`a_b$1`"},
        {"pirasql_a-b", "`pirasql_a-b`", "`pirasql_a-b`"},
        {"x`; DROP", "`x``; DROP`", "`x``; DROP`"},
        {"", "``", "``"},
    };
    // sqlName leaves letters, digits, underscore and dollar unquoted, but a hyphen forces
    // backticks and an embedded backtick is doubled. quotedName quotes every case here, and the
    // empty name becomes a pair of backticks.
    for (const auto& c : cases) {
        EXPECT_EQ(sqlName(c.in), c.plain) << c.in;
        EXPECT_EQ(quotedName(c.in), c.quoted) << c.in;
    }
}

// Every addition is traced at level 0: with a bare trace log (error level 0, no file) the lines
// land in the error history.
TEST(DynaList, AdditionsAreTracedAtLevelZero) {
    gTraceLog = new log2File();
    sDynaList l;
    int a = 0;
    l.addNewLast(&a, 4);
    l.addNewFirst(nullptr, 5);
    // Index 0 is the newest history entry, so it holds the addNewFirst line and index 1 holds the
    // addNewLast line.
    const char* newest = gTraceLog->GetLatestError(0);
    const char* older = gTraceLog->GetLatestError(1);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(older, nullptr);
    EXPECT_NE(std::string(newest).find("0;sDynaAdd;sDynaList::addNewFirst;-2;;payload="), std::string::npos) << newest;
    // The key is written after the payload, so the check for the null-payload addition looks for
    // ", userIdx=5".
    EXPECT_NE(std::string(newest).find(", userIdx=5"), std::string::npos) << newest;
    EXPECT_NE(std::string(older).find("0;sDynaAdd;sDynaList::addNewLast;-2;;payload="), std::string::npos) << older;
    // The global is reset to null so that tests run later do not write into the deleted log.
    delete gTraceLog;
    gTraceLog = nullptr;
}

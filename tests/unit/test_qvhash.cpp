/*
 * Checks qv_hash, which digests three texts with the chosen algorithm and writes the digest as a
 * zero-ended base64 text into the caller's buffer, returning 0 on success and -1 on refusal. Text
 * order matters: the digest of b, a, c equals that of one text abc. The buffer cases show a size
 * check before anything is written, a second check after the buffer is filled with asterisks, and
 * no byte written past the given size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pirasql.h"

namespace {
// Puts eight # bytes past size and checks them after the call, so any write beyond the given size
// fails.
std::string run(int32_t alg, const char* t1, const char* t2, const char* t3, int32_t size, int32_t& rc) {
    std::string buf(static_cast<size_t>(size) + 8, '#');  // guard bytes past outSize
    rc = qv_hash(alg, t1, t2, t3, buf.data(), size);
    for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past outSize";
    return buf.substr(0, static_cast<size_t>(size));
}
}  // namespace

TEST(QvHash, PublishedVectorsInTheDocumentedTextOrder) {
    const struct {
        int32_t alg;
        const char *t1, *t2, *t3;
        const char* b64;
    } cases[] = {
        {1, "", "abc", "", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="}, {5, "", "abc", "", "kAFQmDzST7DWlj99KOF/cg=="},
        {1, "b", "a", "c", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},  // digested as text2 text1 text3
        {5, "", "", "", "1B2M2Y8AsgTpgAmY7PhCfg=="},         // the empty message
        {1, "", "", "", "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
    };
    for (const auto& c : cases) {
        int32_t rc = -7;
        std::string out = run(c.alg, c.t1, c.t2, c.t3, 64, rc);
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(out.c_str(), c.b64);
    }
    // Swapping text1 and text2 digests bac instead of abc, so the outputs must differ.
    int32_t rc1, rc2;
    std::string ab = run(1, "a", "b", "c", 64, rc1);
    std::string ba = run(1, "b", "a", "c", 64, rc2);
    EXPECT_NE(std::string(ab.c_str()), std::string(ba.c_str()));
}

// Worked example: for algorithm 1 a size of 40 fails after the buffer is filled with asterisks,
// while 43 holds the 28 characters, the zero and 14 leftover asterisks; algorithm 5 with 37 holds
// 24, the zero and 12.
TEST(QvHash, BufferRules) {
    const struct {
        int32_t alg;
        int32_t size;
        int32_t rc;
        const char* expect;  // whole buffer; nullptr: untouched
    } cases[] = {
        {2, 64, -1, nullptr},
        {1, 32, -1, nullptr},  // below the first check
        {5, 24, -1, nullptr},
        {1, 40, -1, "****************************************"},  // passes the first check only
        {5, 36, -1, "************************************"},
        {1, 43, 0, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=\0**************"},
        {5, 37, 0, "kAFQmDzST7DWlj99KOF/cg==\0************"},
    };
    for (const auto& c : cases) {
        int32_t rc = 0;
        std::string out = run(c.alg, "", "abc", "", c.size, rc);
        EXPECT_EQ(rc, c.rc) << c.alg << "/" << c.size;
        if (c.expect)
            EXPECT_EQ(out, std::string(c.expect, static_cast<size_t>(c.size))) << c.alg << "/" << c.size;
        else
            EXPECT_EQ(out, std::string(static_cast<size_t>(c.size), '#'));
    }
}

TEST(QvHash, NullArgumentsNeverCrash) {
    char out[64];
    EXPECT_EQ(qv_hash(1, "a", "b", "c", nullptr, 64), -1);
    // Null texts count as empty, giving the same digest as three empty texts.
    EXPECT_EQ(qv_hash(1, nullptr, nullptr, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    EXPECT_EQ(qv_hash(5, "a", "b", "c", out, -5), -1);
}

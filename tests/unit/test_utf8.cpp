// Windows page 1252 (as the server's latin1 has it) and UTF-8, both ways.
#include <gtest/gtest.h>

#include <string>

#include "tabledef/utf8.h"

namespace {

std::string toUtf8(const std::string& win) {
    std::string out;
    utf8::fromWindows(win.data(), win.size(), out);
    return out;
}

TEST(Utf8, EveryWindowsByteGoesThereAndBackExactly) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string u = toUtf8(one);
        std::string back;
        EXPECT_TRUE(utf8::toWindows(u.data(), u.size(), back)) << b;
        EXPECT_EQ(back, one) << b;
    }
}

TEST(Utf8, KnownCharacters) {
    struct Case {
        const char* windows;
        const char* utf8;
    } cases[] = {
        {"abc", "abc"},
        {"\x80", "\xE2\x82\xAC"},                      // euro sign
        {"\xE0\xE8\xE9", "\xC3\xA0\xC3\xA8\xC3\xA9"},  // à è é
        {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},    // curly quotes
        {"\x81\x9D", "\xC2\x81\xC2\x9D"},              // the undefined bytes: their control characters
        {"\xFF", "\xC3\xBF"},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8(c.windows), c.utf8) << c.windows;
}

// Characters the page has not, and bytes that are not UTF-8: '?' and not exact.
TEST(Utf8, WhatThePageCannotHoldIsMarked) {
    struct Case {
        const char* utf8;
        const char* windows;
        bool exact;
    } cases[] = {
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA",
         "?\xF3"
         "d?",
         false},                                   // Łódź
        {"\xCE\x95\xCE\xBB", "??", false},         // Greek
        {"\xF0\x9F\x98\x80!", "?!", false},        // outside the first plane
        {"\xC2\x80", "?", false},                  // U+0080: the page puts the euro there
        {"\xC3", "?", false},                      // cut sequence
        {"\xC0\xAF", "??", false},                 // overlong
        {"\xED\xA0\x80", "???", false},            // a surrogate
        {"\xF8\x88\x80\x80\x80", "?????", false},  // no such lead byte
        {"\xE2\x82\xAC 5", "\x80 5", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(utf8::toWindows(c.utf8, std::string(c.utf8).size(), out), c.exact) << c.utf8;
        EXPECT_EQ(out, c.windows) << c.utf8;
    }
    EXPECT_TRUE(utf8::isAscii("plain", 5));
    EXPECT_FALSE(utf8::isAscii("\xE9", 1));
}

}  // namespace

// Messages kept as format and values and formatted later read exactly as printf formats them,
// and a history line kept for later reads exactly as one composed at once.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "log/lazyformat.h"
#include "log/log2File.h"
#include "platform/platform.h"

namespace {

// The captured and re-formatted text, or "<not captured>".
std::string viaCapture(const char* format, ...) {
    char buffer[4096];
    lazyformat::Sink s{buffer, buffer + sizeof buffer};
    size_t bound = 0;
    va_list args;
    va_start(args, format);
    bool ok = lazyformat::capture(s, format, args, bound);
    va_end(args);
    if (!ok) return "<not captured>";
    char out[4096];
    lazyformat::Sink m{out, out + sizeof out};
    lazyformat::render(m, buffer);
    std::string text(out, static_cast<size_t>(m.p - out));
    EXPECT_LE(text.size(), bound) << format;
    return text;
}

std::string viaPrintf(const char* format, ...) {
    char out[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return out;
}

#define SAME(...) EXPECT_EQ(viaCapture(__VA_ARGS__), viaPrintf(__VA_ARGS__))

TEST(LazyFormat, ReadsAsPrintfWouldHaveWrittenIt) {
    int local = 0;
    const char* none = nullptr;
    SAME("returned=(%d)'%s'", 5104, "Sql not initialized yet");
    SAME("%d %i %d %d", 0, -1, INT_MIN, INT_MAX);
    SAME("%u %x %X %08x %04lx", 4000000000u, 0xbeefu, 0xbeefu, 0x1fu, 0xabcUL);
    SAME("%02d:%03d|%-5d|%5d|%05d|%-3s|%6s|", 7, 5, 42, -42, -42, "a", "abc");
    SAME("%lld %lld %zu %ld", LLONG_MIN, LLONG_MAX, static_cast<size_t>(12345), -77L);
    SAME("%c%c 100%% %s", 'x', ';', "");
    SAME("ptr=%ph null=%p", static_cast<void*>(&local), static_cast<void*>(nullptr));
    SAME("%s", none);
    SAME("no conversions at all");
    EXPECT_EQ(viaCapture("%.3f", 1.5), "<not captured>");
    EXPECT_EQ(viaCapture("%.*s", 2, "abc"), "<not captured>");
}

TEST(LazyFormat, HistoryLinesKeptForLaterReadAsLinesComposedAtOnce) {
    // Error level 0 keeps every line; without a file each is kept for later, while a line
    // written to the file is composed at once.
    log2File later, now;
    ASSERT_EQ(later.Open("", "x", 0, 0, 0x10000, 21, 1000, 50, ';'), 0);
    ASSERT_FALSE(later.IsOpen());
    std::remove("lazy_now.csv");
    ASSERT_EQ(now.Open(".", "lazy_now", 0, 0, 0x10001, 21, 1000, 50, ';'), 0);
    ASSERT_TRUE(now.IsOpen());
    for (log2File* log : {&later, &now}) {
        log->LogF(300, 1, "A;B", "L\n", 7, "s;t", "n=%d t=%s", 5, "x;y\r\n");
        log->Log(200, 1, "A", "L", -1, "", "plain;text");
        log->LogF(200, 1, "A", "L", -1, "", "%.2f", 2.5);  // formatted at once
    }
    // The date column differs at most in its milliseconds; compare after it.
    for (int i = 0; i < 3; ++i) {
        std::string a = later.GetLatestError(i), b = now.GetLatestError(i);
        ASSERT_GT(a.size(), 24u);
        EXPECT_EQ(a.substr(24), b.substr(24));
        EXPECT_EQ(a[23], ';');
    }
    EXPECT_EQ(std::string(later.GetLatestError(2)).substr(24), "300;A^B;L^;7;s^t;n=5 t=x^y^^\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(0)).substr(24), "200;A;L;-1;;2.50\r\n");
    now.Close();
    std::remove("lazy_now.csv");
}

TEST(LazyFormat, TheDateClockIsNeverBehindTheSystemClock) {
    // Read for 200 ms, long enough for the clock to take its counter shortcut.
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    auto nowMs = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
    const auto end = nowMs() + 200;
    int64_t previous = 0;
    while (true) {
        const int64_t before = nowMs();
        const int64_t read = platform::wallClockMilliseconds();
        const int64_t after = nowMs();
        ASSERT_LE(before, read);
        ASSERT_LE(read, after);
        ASSERT_LE(previous, read);
        previous = read;
        if (after > end) break;
    }
}

}  // namespace

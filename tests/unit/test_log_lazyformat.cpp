// Messages kept as format and values and formatted later read exactly as printf formats them,
// and a history line kept for later reads exactly as one composed at once.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "log/lazyformat.h"
#include "log/log2File.h"
#include "platform/platform.h"
#include "util/namepool.h"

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

// Formatted straight from the arguments, or "<not formatted>".
std::string viaRenderV(const char* format, ...) {
    char out[4096];
    lazyformat::Sink m{out, out + sizeof out};
    va_list args;
    va_start(args, format);
    const bool ok = lazyformat::renderV(m, format, args);
    va_end(args);
    return ok ? std::string(out, static_cast<size_t>(m.p - out)) : "<not formatted>";
}

// Formatted straight from the arguments with the format read once, or "<not compiled>".
std::string viaCompiledV(const char* format, ...) {
    lazyformat::Compiled compiled;
    if (!lazyformat::compile(format, compiled)) return "<not compiled>";
    char out[4096];
    lazyformat::Sink m{out, out + sizeof out};
    va_list args;
    va_start(args, format);
    lazyformat::renderV(m, compiled, args);
    va_end(args);
    return std::string(out, static_cast<size_t>(m.p - out));
}

#define SAME(...)                                                     \
    do {                                                              \
        EXPECT_EQ(viaCapture(__VA_ARGS__), viaPrintf(__VA_ARGS__));   \
        EXPECT_EQ(viaRenderV(__VA_ARGS__), viaPrintf(__VA_ARGS__));   \
        EXPECT_EQ(viaCompiledV(__VA_ARGS__), viaPrintf(__VA_ARGS__)); \
    } while (0)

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
    // A width given as a value: a negative one pads on the right, as printf reads it.
    SAME("key len = %d, key = '%*s'", 3, 5, "abc");
    SAME("%*s|%-*d|%*s|%*d|%0*d", -6, "ab", 4, 7, 0, "xyz", 2, -12345, 5, -42);
    SAME("record = %*s", 3, "longer than its width");
    SAME("%u %lu %llu %x %lx", -1, -2L, -3LL, -4, -5L);
    SAME("%c|%3c|%-3c|", 'a', 'b', 'c');
    // Pointers of every length of hexadecimal digits, and null (the library's messages give
    // pointers no width).
    for (int bits = 0; bits < static_cast<int>(8 * sizeof(void*)); ++bits) {
        const uintptr_t one = uintptr_t{1} << bits;
        for (uintptr_t v : {one, one | 0xA5u, ~uintptr_t{0} >> (8 * sizeof(void*) - 1 - bits)})
            SAME("p=%p|%p|", reinterpret_cast<void*>(v), reinterpret_cast<void*>(~v));
    }
    SAME("%p|", static_cast<void*>(nullptr));
    EXPECT_EQ(viaCapture("%*%", 3), "<not captured>");
    EXPECT_EQ(viaCapture("%.3f", 1.5), "<not captured>");
    EXPECT_EQ(viaCapture("%.*s", 2, "abc"), "<not captured>");
    EXPECT_EQ(viaRenderV("%.3f", 1.5), "<not formatted>");
    EXPECT_EQ(viaRenderV("%+d", 1), "<not formatted>");
    EXPECT_EQ(viaCompiledV("%.3f", 1.5), "<not compiled>");
    EXPECT_EQ(viaCompiledV("ends in %", 1), "<not compiled>");
    // As many conversions as a compiled format holds, and one more (formatted the slow way).
    SAME("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d|", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(
        viaCompiledV("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17),
        "<not compiled>");
}

void printfInto(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

// A literal format with its values, formatted from the values as given and from the values kept
// in bytes, against snprintf.
template <typename... A>
void sameAsPrintf(lazyformat::Format<std::type_identity_t<A>...> format, A... args) {
    const lazyformat::Values values(format, args...);
    char expected[4096];
    printfInto(expected, sizeof expected, format.text, args...);

    char direct[4096];
    lazyformat::Sink d{direct, direct + sizeof direct - 1};
    lazyformat::render(d, values);
    *d.p = 0;
    EXPECT_STREQ(direct, expected) << format.text;

    lazyformat::Compiled compiled;
    ASSERT_TRUE(lazyformat::compile(format.text, compiled)) << format.text;
    char once[4096];
    lazyformat::Sink c{once, once + sizeof once - 1};
    lazyformat::render(c, compiled, values);
    *c.p = 0;
    EXPECT_STREQ(once, expected) << format.text;

    char kept[4096];
    lazyformat::Sink k{kept, kept + sizeof kept};
    const size_t texts = lazyformat::keep(k, values);
    char later[4096];
    lazyformat::Sink l{later, later + sizeof later - 1};
    lazyformat::renderKept(l, values.format, kept);
    *l.p = 0;
    EXPECT_STREQ(later, expected) << format.text;
    EXPECT_LE(std::strlen(expected), values.bound + texts) << format.text;
}

TEST(LazyFormat, LiteralFormatsReadAsPrintfWouldHaveWrittenThem) {
    int local = 0;
    const char* none = nullptr;
    char name[] = "mutable;name";
    sameAsPrintf("returned=(%d)'%s'", 5104, "Sql not initialized yet");
    sameAsPrintf("%d %i %d %d", 0, -1, INT_MIN, INT_MAX);
    sameAsPrintf("%u %x %X %08x %04lx", 4000000000u, 0xbeefu, 0xbeefu, 0x1fu, 0xabcUL);
    sameAsPrintf("%u %x", -1, -2);  // an int read as unsigned, as printf reads it
    sameAsPrintf("%02d:%03d|%-5d|%5d|%05d|%-3s|%6s|", 7, 5, 42, -42, -42, "a", "abc");
    // A width given as a value, as the record lines give it; a negative one pads on the right.
    char key[] = "K1";
    sameAsPrintf("key len = %d, key = '%*s'", 2, 6, static_cast<const char*>(key));
    sameAsPrintf("%*s|%-*d|%*s|%*d|%0*d", -6, "ab", 4, 7, 0, "xyz", 2, -12345, 5, -42);
    sameAsPrintf("record = %*s", 3, "longer than its width");
    sameAsPrintf("%lld %lld %zu %ld", LLONG_MIN, LLONG_MAX, static_cast<size_t>(12345), -77L);
    sameAsPrintf("%c%c 100%% %s", 'x', ';', "");
    sameAsPrintf("ptr=%ph null=%p text=%p", static_cast<void*>(&local), static_cast<void*>(nullptr), name);
    sameAsPrintf("%s|%s", none, name);
    sameAsPrintf("%d %u", static_cast<short>(-3), static_cast<unsigned char>(200));
    sameAsPrintf("no conversions at all");
}

TEST(LazyFormat, LiteralFormatValuesKeepTheTextsAsTheyWereWhenKept) {
    char name[] = "before";
    const lazyformat::Values values("name=%s", static_cast<const char*>(name));
    char kept[64];
    lazyformat::Sink k{kept, kept + sizeof kept};
    lazyformat::keep(k, values);
    std::strcpy(name, "after!");
    char out[64];
    lazyformat::Sink o{out, out + sizeof out - 1};
    lazyformat::renderKept(o, values.format, kept);
    *o.p = 0;
    EXPECT_STREQ(out, "name=before");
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
    const std::string longText(300, 'v');  // too long for a history slot: composed at once
    const std::string overlong(45000, 'w');
    for (log2File* log : {&later, &now}) {
        log->LogF(300, 1, "A;B", "L\n", 7, "s;t", "n=%d t=%s", 5, "x;y\r\n");
        log->Log(200, 1, "A", "L", -1, "", "plain;text");
        log->LogF(200, 1, "A", "L", -1, "", "%.2f", 2.5);  // formatted at once
        // Literal argument and location with a prefix, as the export frame writes them.
        log->LogValues(901, 0, "ZEMOK", 'b', "Sql_Fetch", 7, "cli;enti",
                       lazyformat::Values("numLogico=%d, name=%s", 7, "a;b\n"), true);
        log->LogValues(900, 1, "ZEMOK", 'e', "Sql_Fetch", 7, "", lazyformat::Values("returned=(%d)'%s'", 0, ""), false);
        log->LogValues(900, 1, "ZEMOK", 'e', "Sql_readfield", 7, "", lazyformat::Values("valore=%s", longText.c_str()),
                       false);
        log->Log(200, 1, "A", "L", -1, longText.c_str(), "a long str value");
        // A message longer than a line: cut when asked, refused otherwise.
        log->LogValues(901, 0, "ZEMOK", 'b', "Sql_Query", 7, "", lazyformat::Values("%s", overlong.c_str()), true);
        EXPECT_EQ(
            log->LogValues(900, 1, "ZEMOK", 'e', "Sql_Query", 7, "", lazyformat::Values("%s", overlong.c_str()), false),
            log2File::kFormatError);
    }
    // The date column differs at most in its milliseconds; compare after it.
    for (int i = 0; i < 8; ++i) {
        std::string a = later.GetLatestError(i), b = now.GetLatestError(i);
        ASSERT_GT(a.size(), 24u);
        EXPECT_EQ(a.substr(24), b.substr(24));
        EXPECT_EQ(a[23], ';');
    }
    EXPECT_EQ(later.GetLatestError(8), nullptr);
    EXPECT_EQ(std::string(later.GetLatestError(7)).substr(24), "300;A^B;L^;7;s^t;n=5 t=x^y^^\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(5)).substr(24), "200;A;L;-1;;2.50\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(4)).substr(24),
              "901;ZEMOK;bSql_Fetch;7;cli^enti;numLogico=7, name=a^b^\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(3)).substr(24), "900;ZEMOK;eSql_Fetch;7;;returned=(0)''\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(2)).substr(24),
              "900;ZEMOK;eSql_readfield;7;;valore=" + longText + "\r\n");
    const std::string cut = later.GetLatestError(0);
    EXPECT_EQ(cut.size(), static_cast<size_t>(log2File::kLineBufferSize));
    EXPECT_EQ(cut.substr(24, 28), "901;ZEMOK;bSql_Query;7;;wwww");
    EXPECT_EQ(cut.substr(cut.size() - 3), "w\r\n");
    now.Close();
    std::remove("lazy_now.csv");
}

// Which addresses the ranges of the library's constants hold: every edge of each range, ranges
// beyond the first, and addresses that wrap below a range.
TEST(LazyFormat, ConstantRangesHoldExactlyTheirAddresses) {
    struct Range {
        uintptr_t from, to;
    };
    struct Case {
        std::vector<Range> ranges;
        uintptr_t address;
        bool held;
    };
    const std::vector<Range> three = {{0x1000, 0x2000}, {0x5000, 0x5001}, {0x9000, 0xa000}};
    const Case cases[] = {
        {{}, 0, false},
        {{}, 0x1000, false},
        {{{0x1000, 0x2000}}, 0x0fff, false},
        {{{0x1000, 0x2000}}, 0x1000, true},
        {{{0x1000, 0x2000}}, 0x1fff, true},
        {{{0x1000, 0x2000}}, 0x2000, false},
        {{{0x1000, 0x2000}}, 0, false},
        {{{0x1000, 0x2000}}, UINTPTR_MAX, false},
        {three, 0x4fff, false},
        {three, 0x5000, true},
        {three, 0x5001, false},
        {three, 0x8fff, false},
        {three, 0x9000, true},
        {three, 0x9fff, true},
        {three, 0xa000, false},
        {{{0x1000, 0x1000}, {0x3000, 0x4000}}, 0x1000, false},  // an empty range is left out
        {{{0x1000, 0x1000}, {0x3000, 0x4000}}, 0x3000, true},
        {{{0, 0x10}, {0x20, 0x30}, {0x40, 0x50}, {0x60, 0x70}, {0x80, 0x90}}, 0x60, true},
        {{{0, 0x10}, {0x20, 0x30}, {0x40, 0x50}, {0x60, 0x70}, {0x80, 0x90}}, 0x80, false},  // no room left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        lazyformat::ConstantTexts constants;
        for (const Range& r : c.ranges) constants.add(r.from, r.to);
        EXPECT_EQ(constants.contains(reinterpret_cast<const void*>(c.address)), c.held);
    }
}

TEST(LazyFormat, OnlyTheLibrarysOwnConstantTextsAreKeptByAddress) {
    platform::AddressRange ranges[platform::kMaxConstantRanges];
    const int n = platform::imageConstantRanges(ranges);
    ASSERT_GT(n, 0);
    auto constant = [&](const void* p) {
        const auto a = reinterpret_cast<uintptr_t>(p);
        for (int i = 0; i < n; ++i)
            if (a >= ranges[i].begin && a < ranges[i].end) return true;
        return false;
    };
    static char mutableStatic[] = "static";
    char onStack[] = "stack";
    const std::string onHeap(64, 'h');
    EXPECT_TRUE(constant("a literal"));
    EXPECT_FALSE(constant(mutableStatic));
    EXPECT_FALSE(constant(onStack));
    EXPECT_FALSE(constant(onHeap.c_str()));

    // Every text of a kept line that lives in a caller's buffer reads as it was when kept.
    log2File later;
    ASSERT_EQ(later.Open("", "x", 0, 0, 0x10000, 21, 1000, 50, ';'), 0);
    char argument[] = "ARG", location[] = "Loc::x", table[] = "clienti", message[] = "plain";
    char format[] = "n=%d key='%*s' t=%s", key[] = "K1", text[] = "mutable";
    later.Log(200, 1, argument, location, 1, table, message);
    later.LogF(200, 1, argument, location, 2, table, format, 7, 4, key, text);
    later.LogF(200, 1, "LIT", "Lit::y", 3, "", "n=%d key='%*s' t=%s", 8, -4, "K2", "literal");
    later.LogValues(900, 1, "ZEMOK", 'e', "Sql_Fetch", 4, table,
                    lazyformat::Values("v=%s n=%d w=%s", static_cast<const char*>(text), 5, "lit"), false);
    later.LogValues(900, 1, "ZEMOK", 'e', "Sql_Fetch", 5, "", lazyformat::Values("w=%s n=%d", "lit", 6), false);
    for (char* buffer : {argument, location, table, message, format, key, text}) std::memset(buffer, '#', 2);
    EXPECT_EQ(std::string(later.GetLatestError(1)).substr(24),
              "900;ZEMOK;eSql_Fetch;4;clienti;v=mutable n=5 w=lit\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(0)).substr(24), "900;ZEMOK;eSql_Fetch;5;;w=lit n=6\r\n");
    for (int i = 0; i < 2; ++i) later.Log(200, 1, "pad", "pad", 0, "", "pad");
    EXPECT_EQ(std::string(later.GetLatestError(6)).substr(24), "200;ARG;Loc::x;1;clienti;plain\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(5)).substr(24), "200;ARG;Loc::x;2;clienti;n=7 key='  K1' t=mutable\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(4)).substr(24), "200;LIT;Lit::y;3;;n=8 key='K2  ' t=literal\r\n");
}

TEST(NamePool, SameTextSamePointerAndEveryPooledNameIsRecognised) {
    const std::string a = "pool_clienti", b = "pool_fornitori";
    const char* pa = namepool::intern(a);
    ASSERT_NE(pa, nullptr);
    EXPECT_STREQ(pa, "pool_clienti");
    EXPECT_EQ(namepool::intern(std::string("pool_clienti")), pa);
    const char* pb = namepool::intern(b);
    ASSERT_NE(pb, nullptr);
    EXPECT_NE(pb, pa);
    EXPECT_TRUE(namepool::contains(pa));
    EXPECT_TRUE(namepool::contains(pb));
    EXPECT_FALSE(namepool::contains(a.c_str()));
    EXPECT_FALSE(namepool::contains("a literal"));
    // Too long for the pool, or not a text: the caller keeps its own copy.
    EXPECT_EQ(namepool::intern(std::string(5000, 'n')), nullptr);
    EXPECT_EQ(namepool::intern(std::string("a\0b", 3)), nullptr);
    // Many names fill more than one block; each stays readable and recognised.
    std::vector<const char*> many;
    for (int i = 0; i < 3000; ++i) many.push_back(namepool::intern("pool_table_" + std::to_string(i)));
    for (int i = 0; i < 3000; ++i) {
        ASSERT_NE(many[i], nullptr);
        EXPECT_EQ(many[i], "pool_table_" + std::to_string(i));
        EXPECT_TRUE(namepool::contains(many[i]));
    }
    EXPECT_EQ(namepool::intern(std::string("pool_table_7")), many[7]);

    PooledName name;
    EXPECT_STREQ(name.c_str(), "");
    name = "pool_ordini";
    EXPECT_EQ(static_cast<const std::string&>(name), "pool_ordini");
    EXPECT_TRUE(namepool::contains(name.c_str()));
    name = std::string(2000, 'x');  // not pooled: its own copy
    EXPECT_EQ(name.size(), 2000u);
    EXPECT_FALSE(namepool::contains(name.c_str()));
    EXPECT_EQ(std::string(name.c_str()), std::string(2000, 'x'));
}

TEST(NamePool, AHistoryLineShowsItsTableNameAfterTheNameIsGone) {
    log2File later;
    ASSERT_EQ(later.Open("", "x", 0, 0, 0x10000, 21, 1000, 50, ';'), 0);
    {
        auto table = std::make_unique<PooledName>();
        *table = "pool_gone";
        later.LogValues(900, 1, "ZEMOK", 'e', "Sql_Fetch", 3, table->c_str(),
                        lazyformat::Values("returned=(%d)'%s'", 0, ""), false);
        later.Log(500, 1, "QUERY.ESITO", "MySqlForAbal::dbFetch", 3, table->c_str(), "esito = ci sono dati");
        *table = "pool_other";
        later.Log(500, 1, "QUERY.ESITO", "MySqlForAbal::dbFetch", 3, table->c_str(), "esito = NON ci sono dati");
    }
    EXPECT_EQ(std::string(later.GetLatestError(2)).substr(24), "900;ZEMOK;eSql_Fetch;3;pool_gone;returned=(0)''\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(1)).substr(24),
              "500;QUERY.ESITO;MySqlForAbal::dbFetch;3;pool_gone;esito = ci sono dati\r\n");
    EXPECT_EQ(std::string(later.GetLatestError(0)).substr(24),
              "500;QUERY.ESITO;MySqlForAbal::dbFetch;3;pool_other;esito = NON ci sono dati\r\n");
}

TEST(LazyFormat, TheDateClockIsNeverBehindTheSystemClock) {
    // Each way of reading is read for 200 ms, long enough for the clock to take its counter
    // shortcut: the clock itself, and the trace log's way (the shortcut inline, then the clock).
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    auto nowMs = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
    for (int64_t (*readClock)() : {&platform::wallClockMilliseconds, &platform::wallClockMillisecondsNow}) {
        const auto end = nowMs() + 200;
        int64_t previous = 0;
        while (true) {
            const int64_t before = nowMs();
            const int64_t read = readClock();
            const int64_t after = nowMs();
            ASSERT_LE(before, read);
            ASSERT_LE(read, after);
            ASSERT_LE(previous, read);
            previous = read;
            if (after > end) break;
        }
    }
}

}  // namespace

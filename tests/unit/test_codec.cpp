// The record codec: escaping, packed decimals, integers, literals from a record buffer, a
// result row into a record buffer, defaults, field numbering and Sql_GetLength.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pirasql.h"
#include "tabledef/codec.h"
#include "tabledef_fixture.h"
#include "util/sDynaList.h"

using tabledeftest::Column;
using tabledeftest::define;
using tabledeftest::RowBackend;
using tabledeftest::TraceCapture;

namespace {

using Bytes = std::vector<unsigned char>;

// Formats bytes as upper-case two-digit hex separated by single spaces, e.g. {0xB1, 0x2A} gives
// "B1 2A". The 4-byte buffer holds a space, two digits and the terminator.
std::string hex(const unsigned char* p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
std::string hex(const std::string& s) { return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// The literal texts and tags of a list, freeing it.
std::vector<std::pair<std::string, int32_t>> drain(sDynaList& list) {
    // Walks the list from first to next, pairing each payload (a std::string) with its user index.
    // The list is then freed, so the caller must not use it afterwards.
    std::vector<std::pair<std::string, int32_t>> out;
    for (bool more = list.first(); more; more = list.next()) {
        // Starts at -1 so that an element without a tag shows in the comparison.
        int32_t tag = -1;
        list.getUserIdx(tag);
        out.emplace_back(*static_cast<std::string*>(list.getPayload()), tag);
    }
    freeLiteralList(list);
    return out;
}

}  // namespace

// ---- Escaping -------------------------------------------------------------------------------

TEST(Escape, BoundedFormQuotesDoublesAndNeverSplitsAPair) {
    // fitted is the return value: true only when the whole escaped text, including the requested
    // quotes and the terminator, fit in size bytes. For "abc" with both quotes in 5 bytes, "'abc"
    // plus the terminator takes all 5, so the closing quote is dropped and the result is false.
    struct Case {
        const char* src;
        size_t len;
        int flags;
        size_t size;
        const char* out;
        bool fitted;
    } cases[] = {
        {"O'Neil\\x", 8, kQuoteOpen | kQuoteClose, 64, "'O''Neil\\\\x'", true},
        {"", 0, kQuoteOpen | kQuoteClose, 3, "''", true},
        {"abc", 3, kQuoteOpen | kQuoteClose, 5, "'abc", false},
        {"ab'c", 4, 0, 4, "ab", false},  // the doubled quote does not fit: nothing of it is written
        {"ab'c", 4, 0, 6, "ab''c", true},
        {"abc", 3, kQuoteOpen, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        // Four guard bytes past size must stay '#', which proves nothing is written beyond size.
        std::vector<char> dst(c.size + 4, '#');
        // Quotes and backslashes are both doubled. O'Neil\x becomes 'O''Neil\\x' with the
        // surrounding quotes.
        EXPECT_EQ(sqlEscape(c.flags, c.src, c.len, dst.data(), c.size), c.fitted);
        EXPECT_STREQ(dst.data(), c.out);
        for (size_t i = c.size; i < dst.size(); ++i) EXPECT_EQ(dst[i], '#') << "byte " << i;
    }
    // With size 0 the call fails without writing even a terminator.
    char none = '#';
    EXPECT_FALSE(sqlEscape(kQuoteOpen, "x", 1, &none, 0));
    EXPECT_EQ(none, '#');
}

TEST(Escape, AllocatingAndInPlaceForms) {
    EXPECT_EQ(sqlEscape("it's \\ ok", 9), "it''s \\\\ ok");
    // The allocating form turns a null source into an empty string. The in-place form below
    // doubles every quote and backslash in the string.
    EXPECT_EQ(sqlEscape(nullptr, 3), "");
    std::string s = "a'b\\c''";
    sqlEscape(s);
    EXPECT_EQ(s, "a''b\\\\c''''");
}

// ---- Packed decimal and integers ----------------------------------------------------------

TEST(PackedDecimal, TextToBcd) {
    // In these cases B is the minus sign, C the plus or unsigned sign, A the point and F the end
    // mark; unused bytes are FF. "-12.5" in 3 bytes gives B 1 2 A 5 F. "1234567" fills all six
    // nibbles, so no end nibble is left. A comma counts as the point, digits after a blank are
    // ignored, and "12a" and "1e5" return 0.
    struct Case {
        const char* text;
        int32_t length;
        int ok;
        const char* bytes;
    } cases[] = {
        {"-12.5", 3, 1, "B1 2A 5F"},
        {"1234567", 3, 1, "C1 23 45"},  // digits beyond the width dropped, no end nibble
        {"", 4, 1, "CA 0F FF FF"},
        {nullptr, 1, 1, "C0"},
        {"  000", 3, 1, "0F FF FF"},
        {"+1", 2, 1, "C1 FF"},
        {"0.5", 3, 1, "CA 5F FF"},
        {"12,5", 2, 1, "C1 2A"},
        {"7 9", 2, 1, "C7 FF"},
        {"-0.500000", 5, 1, "B0 A5 00 00 0F"},
        {"123.450000", 8, 1, "C1 23 A4 50 00 0F FF FF"},
        {"12a", 3, 0, nullptr},
        {"1e5", 3, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // One byte past the field is guarded with 0x77, to check the width is respected.
        Bytes out(static_cast<size_t>(c.length) + 2, 0x77);
        EXPECT_EQ(TextToBcd(c.text, out.data(), c.length), c.ok);
        EXPECT_EQ(out[c.length], 0x77);  // never past the field
        if (c.bytes) {
            EXPECT_EQ(hex(out.data(), static_cast<size_t>(c.length)), c.bytes);
        }
    }
}

// A plain decimal is packed two characters at a time; a blank before it sends the same
// characters through the general walk, which must give the same bytes. The exactness it
// reports is the one of the general walk: every nibble in its place.
TEST(PackedDecimal, PlainDecimalsPackAsTheGeneralWalkDoes) {
    const char* texts[] = {"5",     "-5",        "12.5",     "-12.5", "0.5",     "-0.5", "123.450000", "1234567",
                           "-1234", "123456789", ".5",       "5.",    "-",       "-.",   "007",        "10",
                           "-0",    "1.2.3",     "99999999", "-9.99", "3.14159", "0"};
    for (const char* text : texts) {
        const std::string blankFirst = std::string(" ") + text;
        for (int32_t length = 1; length <= 7; ++length) {
            SCOPED_TRACE(std::string(text) + " in " + std::to_string(length) + " bytes");
            Bytes fast(static_cast<size_t>(length) + 1, 0x77), general(static_cast<size_t>(length) + 1, 0x77);
            bool fastExact = false, generalExact = true;
            // The overload with a length reports whether every nibble was stored. The same text
            // behind a blank goes through the general walk, and both must give the same bytes,
            // guard byte included.
            ASSERT_EQ(TextToBcd(text, std::strlen(text), fast.data(), length, fastExact), 1);
            ASSERT_EQ(TextToBcd(blankFirst.c_str(), blankFirst.size(), general.data(), length, generalExact), 1);
            EXPECT_EQ(hex(fast.data(), fast.size()), hex(general.data(), general.size()));
            // With the leading blank the general walk never reports an exact result.
            EXPECT_FALSE(generalExact);
            // Leading zeros take no nibble; a number without a minus takes a sign nibble.
            const char* digits = text + std::strspn(text, "0");
            // Every character after the leading zeros takes a nibble, the minus included; text
            // without a minus adds one sign nibble. "12.5" needs 4+1=5 nibbles, so it is exact in
            // 3 bytes but not in 2. "1.2.3" is never exact unless it is all zeros.
            const size_t nibbles = std::strlen(digits) + (text[0] == '-' ? 0 : 1);
            const bool plain = std::strcmp(text, "1.2.3") != 0;
            const bool allZero = *digits == '\0';
            EXPECT_EQ(fastExact, allZero || (plain && nibbles <= 2 * static_cast<size_t>(length)));
        }
    }
}

// B reads as '-', A as the separator and F ends the text. "C1 23 A4 5F" gives 123.45, and all FF
// gives "0".
TEST(PackedDecimal, BcdToTextAndEmpty) {
    struct Case {
        Bytes bcd;
        char separator;
        const char* text;
    } cases[] = {
        {{0xC1, 0x23, 0xA4, 0x5F}, '.', "123.45"},
        {{0xB1, 0xA5, 0xFF}, '.', "-1.5"},
        {{0xFF, 0xFF}, '.', "0"},
        {{0xCA, 0x0F, 0xFF, 0xFF}, '.', "0.0"},
        {{0xC1, 0xA5}, ',', "1,5"},
        {{0xBA, 0x5F}, '.', "-0.5"},
        {{0xC1, 0x23, 0x45}, '.', "12345"},
        // Nibbles out of place are shown as they stand; the end mark stops in either half.
        {{0xC1, 0xB2}, '.', "1-2"},
        {{0x1D, 0x1F}, '.', "1=1"},
        {{0xDA, 0x5F}, '.', "=0.5"},
        {{0xC1, 0xF0, 0x23}, '.', "1"},
        {{0xCE, 0xAF}, '.', ">0."},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        // out starts as "junk" to show that BcdToText replaces the text rather than appending to
        // it.
        BcdToText(c.bcd.data(), static_cast<int32_t>(c.bcd.size()), c.separator, out);
        EXPECT_EQ(out, c.text) << hex(c.bcd);
    }
    struct EmptyCase {
        int32_t length;
        const char* bytes;
    } empties[] = {{0, ""}, {1, "C0"}, {2, "CA 0F"}, {4, "CA 0F FF FF"}};
    // The empty value depends on the width: nothing for 0, C0 for 1, otherwise CA 0F padded with
    // FF. The byte after the field stays 0x77.
    for (const EmptyCase& e : empties) {
        Bytes out(static_cast<size_t>(e.length) + 1, 0x77);
        BcdEmpty(out.data(), e.length);
        EXPECT_EQ(hex(out.data(), static_cast<size_t>(e.length)), e.bytes);
        EXPECT_EQ(out[e.length], 0x77);
    }
}

// Integers are stored high byte first, in two's complement. writeInt16 keeps the low 16 bits
// (70000 = 0x11170 gives 11 70) and writeInt8 the low 8 (300 = 0x12C gives 2C). leadingDecimal
// skips blanks, reads a sign and digits, gives 0 without digits and stops at INT64_MAX on
// overflow.
TEST(Integers, HighByteFirstAndLowBitsStored) {
    const unsigned char minusTwo[] = {0xFF, 0xFE};
    EXPECT_EQ(readInt16(minusTwo), -2);
    const unsigned char minusOne = 0xFF;
    EXPECT_EQ(readInt8(&minusOne), -1);
    unsigned char b[2];
    writeInt16(b, 70000);  // 0x11170: low 16 bits
    EXPECT_EQ(hex(b, 2), "11 70");
    writeInt8(b, 300);
    EXPECT_EQ(b[0], 0x2C);
    EXPECT_EQ(leadingDecimal(" -42abc"), -42);
    EXPECT_EQ(leadingDecimal("x"), 0);
    EXPECT_EQ(leadingDecimal("99999999999999999999999"), INT64_MAX);
}

// ---- Record to literals ---------------------------------------------------------------------

class Literals : public ::testing::Test {
protected:
    void SetUp() override {
        // S@0+8, separator @8, P@9+3, I@12+2, B@14+1, X@15+2, M@17+2.
        ASSERT_EQ(define(b, 4, "S $ 8 1,P N 3 0,I % 2 0,B # 1 0,X $ 2 0 x,M $ 2 0 n,", "K(S)", "K"), 0);
        // After the 8-byte string come the separator byte 0 and P = -12.5 packed (B1 2A 5F). Then
        // I = -2 (FF FE) and B = -1 (FF), followed by the bytes of the x and n fields.
        const unsigned char data[] = {0, 0xB1, 0x2A, 0x5F, 0xFF, 0xFE, 0xFF, 'x', 'x', 'm', 'm'};
        record.assign("O'Neil\\x");
        record.append(reinterpret_cast<const char*>(data), sizeof data);
    }
    RowBackend b;
    std::string record;
};

// Mask 1 takes the key part, 2 the data part and 3 both. The x and n fields never give a literal.
// The tag of each literal is its field type, as LiteralWorkArea shows.
TEST_F(Literals, EachFormatAndThePartsMask) {
    struct Case {
        int32_t mask;
        std::vector<std::pair<std::string, int32_t>> literals;
    } cases[] = {
        {3, {{"'O''Neil\\\\x'", 0}, {"-12.5", 1}, {"-2", 2}, {"-1", 3}}},
        {1, {{"'O''Neil\\\\x'", 0}}},
        {2, {{"-12.5", 1}, {"-2", 2}, {"-1", 3}}},
    };
    for (const Case& c : cases) {
        sDynaList list;
        EXPECT_EQ(b.extractFieldsFromRecord(4, c.mask, record.data(), list), 0);
        EXPECT_EQ(drain(list), c.literals) << "mask " << c.mask;
    }
}

TEST_F(Literals, RefusedRecordsAndValues) {
    sDynaList list;
    // This form takes the record length. Field B at offset 14 lies outside 14 bytes, so the call
    // gives 5557.
    EXPECT_EQ(b.extractFieldsFromRecord(4, 3, record.data(), 14, list), 5557);  // B lies beyond 14 bytes
    freeLiteralList(list);
    // A number with no registered definition gives 5108.
    EXPECT_EQ(b.extractFieldsFromRecord(9, 3, record.data(), list), 5108);

    // A packed decimal that would not read as a number never reaches a statement.
    for (Bytes bad : {Bytes{0x1D, 0x1F, 0xFF}, Bytes{0xC1, 0xBF, 0xFF}, Bytes{0xBF, 0xFF, 0xFF}}) {
        std::string r = record;
        std::memcpy(r.data() + 9, bad.data(), 3);
        EXPECT_EQ(b.extractFieldsFromRecord(4, 2, r.data(), list), 5556) << hex(bad);
        freeLiteralList(list);
    }

    // A field type the codec does not know gives 5556 and leaves the list empty.
    ASSERT_EQ(define(b, 5, "S $ 2 1,U S 2 0,", "K(S)", "K"), 0);
    EXPECT_EQ(b.extractFieldsFromRecord(5, 2, "ab\0cd", list), 5556);
    EXPECT_TRUE(list.empty());
}

// The doubled text plus its two quotes must fit the string limit. 4998 quotes make 9996+2 = 9998,
// which is refused; 4997 make 9994+2 = 9996, which is accepted.
TEST(LiteralWorkArea, LongTextsAreRefusedWhole) {
    struct Case {
        std::string bytes;
        int32_t type;
        int32_t expected;
        size_t literalLength;
    } cases[] = {
        {std::string(4998, 'a'), kTypeString, 0, 5000},
        {std::string(4998, '\''), kTypeString, 5557, 0},  // 9996 doubled + 2 quotes: past the string limit
        {std::string(4997, '\''), kTypeString, 0, 9996},
        {std::string(4997, '\\'), kTypeString, 0, 9996},  // backslashes double as quotes do
        {"ab\\", kTypeString, 0, 6},
        {std::string(5001, '\x11'), kTypePacked, 5557, 0},
        {std::string("ab\0'x", 5), kTypeString, 0, 4},  // a string field ends at its first zero byte
        {std::string("\x7F", 1), kTypeInt16, 5556, 0},
        {std::string("ab", 2), 4, 5556, 0},
    };
    for (const Case& c : cases) {
        sDynaList list;
        EXPECT_EQ(leggiCampoDaRecordAbal(c.bytes.data(), 0, static_cast<int32_t>(c.bytes.size()), c.type, list),
                  c.expected);
        auto got = drain(list);
        if (c.expected == 0) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].first.size(), c.literalLength);
            EXPECT_EQ(got[0].second, c.type);
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

// The text fields of a record part are converted between the code pages, and nothing else:
// fields that follow one another are converted as one run, the same bytes as one by one.
TEST(RecordConversion, TextFieldsOnlyWhetherTheyFollowOneAnotherOrNot) {
    RowBackend b;
    ASSERT_TRUE(b.charConv.build());
    ASSERT_EQ(
        define(b, 3, "K1 $ 3 1,K2 $ 2 2,B $ 4 0,C $ 2 0,N N 2 0,D $ 3 0,E # 1 0,F $ 2 0,G $ 1 0;", "I(K1,K2)", "I"), 0);
    const TableDef& t = *b.findTable(3);
    // Every byte one that both conversions change, so a byte left out or taken twice shows.
    auto filled = [](size_t n) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 2 ? 0x85 : 0x8A);
        return bytes;
    };
    // Part 3 is the whole record, with the one-byte separator between key and data, hence
    // keyLength + 1 + dataLength.
    struct Part {
        int32_t parts, first, last, length;
    } const parts[] = {{1, 0, t.keyFieldCount - 1, t.keyLength},
                       {2, t.keyFieldCount, t.keyFieldCount + t.dataFieldCount - 1, t.dataLength},
                       {3, 0, t.keyFieldCount + t.dataFieldCount - 1, t.keyLength + 1 + t.dataLength}};
    for (const bool dosToWin : {true, false}) {
        for (const Part& p : parts) {
            const std::string given = filled(static_cast<size_t>(p.length));
            std::string expected = given;
            // A data-part buffer starts at the first data field. Its field offsets are therefore
            // shifted by that field's record offset, while key and whole-record buffers start at
            // 0.
            const int32_t base = p.parts == 2 ? t.fieldOffsets[static_cast<size_t>(p.first)] : 0;
            for (int32_t i = p.first; i <= p.last; ++i) {
                if (t.fieldTypes[static_cast<size_t>(i)] != kTypeString) continue;
                for (int32_t k = 0; k < t.fieldLengths[static_cast<size_t>(i)]; ++k) {
                    auto& c = reinterpret_cast<unsigned char&>(
                        expected[static_cast<size_t>(t.fieldOffsets[static_cast<size_t>(i)] - base + k)]);
                    c = dosToWin ? b.charConv.toWin(c) : b.charConv.toDos(c);
                }
            }
            std::string got = given;
            b.convertFields(t, p.parts, got.data(), dosToWin);
            EXPECT_EQ(got, expected) << "parts " << p.parts << (dosToWin ? " DOS to Windows" : " Windows to DOS");
            // Requires that something changed, so a conversion that touches nothing cannot pass.
            EXPECT_NE(got, given) << "parts " << p.parts;
        }
    }
}

// ---- Result row to record buffer -------------------------------------------------------------

class FillRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // Data layout: RAGSOC 0+10, IMPORTO packed 10+4, QTA 14+2, FL 16+1, DT 17+8, NOTE (x) 25+3
        // and ALIAS 28+4, read from column DESCR. SKIP (n) reserves nothing, so the data part is
        // 32 bytes.
        ASSERT_EQ(define(b, 2,
                         "CODICE $ 6 1,RAGSOC $ 10 0,IMPORTO N 4 0,QTA % 2 0,FL # 1 0,DT $ 8 0,NOTE $ 3 0 x,"
                         "ALIAS $ 4 0 DESCR,SKIP $ 5 0 n,",
                         "K1(CODICE)", "K1"),
                  0);
        // Column names match without regard to case: sqlName codice_srv finds CODICE_SRV, and
        // RAGSOC finds ragsoc.
        b.findTable(2)->recordFields[0].sqlName = "codice_srv";
        b.row = {{"CODICE_SRV", "AB"}, {"ragsoc", "Rossi"},      {"IMPORTO", "-1.5"}, {"QTA", "-2"},
                 {"FL", "300"},        {"DT", "2024-03-05", 10}, {"DESCR", "wxyz12"}, {"K1", "AB    "}};
    }
    // Fills key part and data part into separate buffers of the given sizes.
    int32_t fill(bool keyPart, std::string& buffer, int32_t size, int32_t& written) {
        return b.fill_record(2, keyPart, false, buffer.data(), size, written);
    }
    RowBackend b;
};

TEST_F(FillRecord, EveryFormatLandsAtItsPlace) {
    std::string key(6, '#'), data(36, '#');
    int32_t written = -1;
    // The key comes from CODICE_SRV "AB", padded with blanks to the field's 6 bytes.
    ASSERT_EQ(fill(true, key, 6, written), 0);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(key, "AB    ");
    ASSERT_EQ(fill(false, data, 36, written), 0);
    EXPECT_EQ(written, 32);  // the "n" field reserves nothing
    EXPECT_EQ(data.substr(0, 10), "Rossi     ");
    // B1 A5 FF FF is -1.5 packed, FF FE is -2, and 2C is the low byte of 300.
    EXPECT_EQ(hex(data.substr(10, 7)), "B1 A5 FF FF FF FE 2C");
    // A DATE column's value goes into the 8-byte field as its digits without dashes.
    EXPECT_EQ(data.substr(17, 8), "20240305");
    EXPECT_EQ(data.substr(25, 3), "   ");   // "x" field with azzeraCampi 0: reset
    EXPECT_EQ(data.substr(28, 4), "wxyz");  // read from the alias column
    EXPECT_EQ(data.substr(32), "####");
}

TEST_F(FillRecord, NullColumnsGiveEmptyValues) {
    b.row[1].value = nullptr;
    b.row[2].value = nullptr;
    b.row[3].value = nullptr;
    b.row[4].value = nullptr;
    std::string data(32, '#');
    int32_t written = 0;
    ASSERT_EQ(fill(false, data, 32, written), 0);
    EXPECT_EQ(data.substr(0, 10), std::string(10, ' '));
    // NULL gives blanks for text, the empty packed form for a number and zero bytes for the
    // integers.
    EXPECT_EQ(hex(data.substr(10, 7)), "CA 0F FF FF 00 00 00");
}

// A number is the server's value when the field gives back the same number, however either
// text spells it; otherwise the record remembers the field.
TEST_F(FillRecord, ANumberIsExactWhenTheFieldHoldsTheSameValue) {
    struct Case {
        const char* importo;  // packed, 4 bytes: a sign and seven digits or points
        const char* qta;      // 16 bits
        bool importoExact, qtaExact;
    } cases[] = {
        {"1234.500000", "-120", true, true},   // trailing zeros
        {"-0.000000", "007", true, true},      // the sign of zero, leading zeros
        {"0.5", "12.0", true, true},           // a point without a digit before it
        {"1,5", "+7", true, true},             // a comma for the point, a plus sign
        {"  42  ", " 9 ", true, true},         // blanks around
        {"12345678", "40000", false, false},   // wider than the field
        {"1234567.5", "12.5", false, false},   // a digit too many, a fraction
        {"-1234567", "-32768", true, true},    // the widest that fits
        {"-12345678", "-32769", false, false}  // one more
    };
    for (const Case& c : cases) {
        b.row[2].value = c.importo;
        b.row[3].value = c.qta;
        std::string data(32, '#');
        int32_t written = 0;
        // Each case starts a new record read, so lossyFields lists only the fields of this fill.
        b.beginRecordRead(2, *b.findTable(2));
        ASSERT_EQ(fill(false, data, 32, written), 0) << c.importo;
        std::vector<std::string> lossy;
        for (const LossyField& f : b.findTable(2)->lossyFields)
            if (f.name == "IMPORTO" || f.name == "QTA") lossy.push_back(f.name);
        std::vector<std::string> expected;
        if (!c.importoExact) expected.push_back("IMPORTO");
        if (!c.qtaExact) expected.push_back("QTA");
        EXPECT_EQ(lossy, expected) << c.importo << " / " << c.qta;
    }
}

TEST_F(FillRecord, FailuresNeverWritePastTheBuffer) {
    struct Case {
        const char* what;
        bool keyPart;
        int32_t size;
        int32_t expected;
        const char* argument;
        const char* message;
    } cases[] = {
        {"key part too small", true, 5, 5557, "GETRECORD.BUFFER", "record size=7, available buffer size=5"},
        {"data part too small", false, 20, 5557, "GETRECORD.BUFFER", "record size=37, available buffer size=20"},
        {"x field past the end", false, 27, 5557, "GETRECORD.BUFFER", "record size=37, available buffer size=27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace(0);
        std::string buffer(40, '#');
        int32_t written = 0;
        EXPECT_EQ(fill(c.keyPart, buffer, c.size, written), c.expected);
        // Bytes past the size given to fill_record must stay '#' after every failure.
        EXPECT_EQ(buffer.substr(c.size), std::string(40 - c.size, '#'));
        EXPECT_TRUE(trace.has("900", c.argument, c.message)) << trace.dump();
    }
}

TEST_F(FillRecord, NoRowMissingColumnAndDateWidth) {
    TraceCapture trace(0);
    std::string data(40, '#');
    int32_t written = 0;

    b.rowPresent = false;
    // Without a current row, fill_record returns 78 and explains why at level 900.
    EXPECT_EQ(fill(false, data, 40, written), 78);
    EXPECT_TRUE(trace.has("900", "GETRECORD.BUFFER", "No db data available. Query + fetch needed."));
    b.rowPresent = true;

    b.row.erase(b.row.begin() + 1);  // no ragsoc column
    EXPECT_EQ(fill(false, data, 40, written), 5116);
    EXPECT_TRUE(trace.has("10", "GETRECORD.FILL", "campo RAGSOC NON trovato"));
    // The level-900 line lists the row's column names in row order, with ragsoc gone.
    EXPECT_TRUE(trace.has("900", "GETRECORD.FILL",
                          "field RAGSOC not found. The available fields are: CODICE_SRV, IMPORTO, QTA, FL, DT, DESCR, "
                          "K1"));

    ASSERT_EQ(define(b, 6, "K $ 1 1,DT $ 10 0,", "K(K)", "K"), 0);
    b.row = {{"K", "1"}, {"DT", "2024-03-05", 10}};
    // The same DATE column that filled an 8-byte field is refused for this 10-byte field.
    EXPECT_EQ(b.fill_record(6, false, false, data.data(), 40, written), 5556);

    // A field of unknown type has no byte format to fill, with or without a value.
    ASSERT_EQ(define(b, 6, "K $ 1 1,U S 2 0,", "K(K)", "K"), 0);
    for (const char* value : {"12", static_cast<const char*>(nullptr)}) {
        b.row = {{"K", "1"}, {"U", value}};
        data.assign(40, '#');
        EXPECT_EQ(b.fill_record(6, false, false, data.data(), 40, written), 5556);
        EXPECT_EQ(data, std::string(40, '#'));
    }
    EXPECT_TRUE(trace.has("900", "GETRECORD.FILL", "TIPO IMPREVISTO"));
}

// Bit 1 keeps the old bytes of key-part x fields and bit 2 those of data-part x fields; a field
// without its bit is reset to blanks. The definition is rebuilt for each case before azzeraCampi
// is set.
TEST(NotReadFields, AzzeraCampiChoosesKeepOrReset) {
    struct Case {
        int32_t azzeraCampi;
        const char* key;
        const char* data;
    } cases[] = {
        {0, "k1   ", "d1   "},
        {1, "k1zzz", "d1   "},
        {2, "k1   ", "d1zzz"},
        {3, "k1zzz", "d1zzz"},
    };
    RowBackend b;
    b.row = {{"K", "k1"}, {"D", "d1"}};
    for (const Case& c : cases) {
        ASSERT_EQ(define(b, 1, "K $ 2 1,KX $ 3 2 x,D $ 2 0,DX $ 3 0 x,", "I(K)", "I"), 0);
        b.findTable(1)->azzeraCampi = c.azzeraCampi;
        std::string key(5, 'z'), data(5, 'z');
        int32_t written = 0;
        ASSERT_EQ(b.fill_record(1, true, false, key.data(), 5, written), 0);
        ASSERT_EQ(b.fill_record(1, false, false, data.data(), 5, written), 0);
        EXPECT_EQ(key, c.key) << "azzeraCampi " << c.azzeraCampi;
        EXPECT_EQ(data, c.data) << "azzeraCampi " << c.azzeraCampi;
    }
}

TEST(Defaults, StoredByTypeAndWrittenIntoNotReadFields) {
    RowBackend b;
    b.row = {{"K", "k"}};
    ASSERT_EQ(define(b, 1, "K $ 1 1,DS $ 4 0 x,DP N 3 0 x,DI % 2 0 x,DB # 1 0 x,DU S 2 0 x,", "I(K)", "I"), 0);
    // With bit 2 set, DU keeps its '#' bytes, while every field with a default takes it.
    b.findTable(1)->azzeraCampi = 2;  // keep bytes, unless a default says otherwise
    struct Case {
        const char* field;
        const char* value;
        int32_t expected;
    } cases[] = {
        {"ds", "AB", 0},   {"DP", "1.5", 0},    {"DI", "-2", 0},    {"DB", "-1", 0},
        {"DU", "1", 5556}, {"NOPE", "1", 5001}, {"DP", "x1", 5559},
    };
    // Names match without regard to case ("ds"). An unknown field gives 5001, a value that is not
    // a number for a packed field gives 5559, and the unknown S type gives 5556.
    for (const Case& c : cases) EXPECT_EQ(b.setDefaultValue(1, c.field, c.value, -1), c.expected) << c.field;
    std::string data(12, '#');
    int32_t written = 0;
    ASSERT_EQ(b.fill_record(1, false, false, data.data(), 12, written), 0);
    EXPECT_EQ(written, 12);
    // DS is "AB" padded with blanks, DP is 1.5 packed (C1 A5 FF), DI is -2, DB is -1, and DU keeps
    // "##".
    EXPECT_EQ(hex(data), "41 42 20 20 C1 A5 FF FF FE FF 23 23");  // DU has no default: bytes kept
    // A length of 6 takes "ABCDEF", which is then cut to the field's 4 bytes.
    EXPECT_EQ(b.setDefaultValue(1, "DS", "ABCDEFG", 6), 0);       // cut to the field length
    ASSERT_EQ(b.fill_record(1, false, false, data.data(), 12, written), 0);
    EXPECT_EQ(data.substr(0, 4), "ABCD");
}

// ---- Field numbering and lengths -------------------------------------------------------------

TEST(FieldNumbering, KeysFirstSkippingNFields) {
    RowBackend b;
    // Key fields are numbered first. D starts at 3, after the 2-byte key and the separator. The n
    // field is skipped, so X is number 2 at 3+4 = 7.
    ASSERT_EQ(define(b, 1, "D $ 4 0,K $ 2 1,NN $ 3 0 n,X $ 1 0 x,", "I(K)", "I"), 0);
    const TableDef& t = *b.findTable(1);
    EXPECT_EQ(t.keyFieldCount, 1);
    EXPECT_EQ(t.dataFieldCount, 2);
    struct Expect {
        int32_t number, result, offset, length, type;
    } fields[] = {{0, 0, 0, 2, 0}, {1, 0, 3, 4, 0}, {2, 0, 7, 1, 0}, {3, -1, -1, -1, 4}, {-1, -1, -1, -1, 4}};
    // A number outside the fields returns -1, sets offset and length to -1 and type to 4.
    for (const Expect& e : fields) {
        int32_t offset = 0, length = 0, type = 0;
        EXPECT_EQ(fieldInfo(t, e.number, offset, length, type), e.result);
        EXPECT_EQ(offset, e.offset) << e.number;
        EXPECT_EQ(length, e.length) << e.number;
        EXPECT_EQ(type, e.type) << e.number;
    }
    struct Range {
        int32_t parts, first, last;
    } ranges[] = {{1, 0, 0}, {2, 1, 2}, {3, 0, 2}, {4, -1, -1}, {0, -1, -1}};
    for (const Range& r : ranges) {
        int32_t first = 7, last = 7;
        b.fieldRange(1, r.parts, first, last);
        EXPECT_EQ(first, r.first) << r.parts;
        EXPECT_EQ(last, r.last) << r.parts;
    }
    int32_t first = 7, last = 7;
    // An unknown number returns -1 and still sets first to -1.
    EXPECT_EQ(b.fieldRange(99, 3, first, last), -1);
    EXPECT_EQ(first, -1);
}

TEST(GetLength, PartsOfAnOpenTable) {
    EXPECT_EQ(Sql_GetLength(1, 3), 5104);  // no back-end yet
    // The back-end is handed to the process state through gBackend; releaseProcessState deletes it
    // and clears the pointer.
    auto* b = new RowBackend;
    gBackend = b;
    ASSERT_EQ(define(*b, 1, "CODICE $ 6 1,RAGSOC $ 40 0,", "K1(CODICE)", "K1"), 0);
    struct Case {
        int32_t numLogico, parts, length;
    } cases[] = {{1, 3, 47}, {1, 1, 6}, {1, 2, 40}, {1, 0, 0}, {2, 3, -1}};
    for (const Case& c : cases) EXPECT_EQ(Sql_GetLength(c.numLogico, c.parts), c.length) << c.parts;
    // With stato 1 the back-end counts as not initialised, and the length is -1.
    b->stato = 1;
    EXPECT_EQ(Sql_GetLength(1, 3), -1);
    releaseProcessState();
    EXPECT_EQ(gBackend, nullptr);
}

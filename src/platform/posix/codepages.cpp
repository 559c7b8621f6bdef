// DOS (OEM) page 850 and Windows (ANSI) page 1252 through glibc iconv.
//
// Both pages are single-byte, so each is decoded once, byte by byte, into Unicode code points,
// and the two 256-entry byte tables are derived from those. A byte whose character has no exact
// counterpart in the other page gets a best fit, as Windows' own OemToCharBuff and CharToOemBuff
// do:
//   - box-drawing characters become ASCII look-alikes: horizontal lines '-' (double '='),
//     vertical lines '|', corners, tees and crosses '+';
//   - shades, blocks and the black square become '#';
//   - dotless i becomes 'i', the double low line '_';
//   - the Windows punctuation of 0x80..0x9F becomes its plain ASCII form (quotes, dashes, "..."
//     as '.', bullet '*', dagger '+', per mille '%', angle quotes '<' '>', trade mark 'T'),
//     and the letters there lose their accent (S, s, Z, z, O, o, Y; the euro sign 'E');
//   - anything else without a counterpart (the bytes Windows-1252 leaves undefined) is kept
//     unchanged.
// Should iconv lack either page, both conversions leave every byte unchanged.
#include <iconv.h>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr const char* kOemPage = "CP850";
constexpr const char* kAnsiPage = "CP1252";
constexpr uint32_t kNoChar = 0xFFFFFFFFu;

// Code point of every byte of a single-byte page; kNoChar where the page defines none.
bool decodePage(const char* page, uint32_t (&out)[256]) {
    iconv_t cd = iconv_open("UCS-4LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char ucs[8] = {};
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(ucs);
        size_t outLeft = sizeof ucs;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != 4) {
            out[b] = kNoChar;
            continue;
        }
        out[b] = static_cast<uint32_t>(ucs[0]) | static_cast<uint32_t>(ucs[1]) << 8 |
                 static_cast<uint32_t>(ucs[2]) << 16 | static_cast<uint32_t>(ucs[3]) << 24;
    }
    iconv_close(cd);
    return true;
}

// ASCII look-alikes for characters missing from the other page.
struct Fit {
    uint32_t codePoint;
    char ascii;
};
// clang-format off
constexpr Fit kBestFit[] = {
    // Box drawing: straight lines; every other joint falls to '+' below.
    {0x2500, '-'}, {0x2501, '-'}, {0x2504, '-'}, {0x2505, '-'}, {0x2508, '-'}, {0x2509, '-'}, {0x254C, '-'},
    {0x254D, '-'}, {0x2550, '='}, {0x2502, '|'}, {0x2503, '|'}, {0x2506, '|'}, {0x2507, '|'}, {0x250A, '|'},
    {0x250B, '|'}, {0x254E, '|'}, {0x254F, '|'}, {0x2551, '|'},
    // DOS letters and signs.
    {0x0131, 'i'}, {0x2017, '_'},
    // Windows punctuation and letters of 0x80..0x9F.
    {0x20AC, 'E'}, {0x201A, ','}, {0x201E, '"'}, {0x201C, '"'}, {0x201D, '"'}, {0x2018, '\''}, {0x2019, '\''},
    {0x2026, '.'}, {0x2020, '+'}, {0x2021, '+'}, {0x02C6, '^'}, {0x02DC, '~'}, {0x2030, '%'}, {0x2039, '<'},
    {0x203A, '>'}, {0x2022, '*'}, {0x2013, '-'}, {0x2014, '-'}, {0x2122, 'T'}, {0x0160, 'S'}, {0x0161, 's'},
    {0x017D, 'Z'}, {0x017E, 'z'}, {0x0152, 'O'}, {0x0153, 'o'}, {0x0178, 'Y'},
};
// clang-format on

// The look-alike of a code point; 0 when there is none.
unsigned char bestFit(uint32_t cp) {
    for (const Fit& f : kBestFit)
        if (f.codePoint == cp) return static_cast<unsigned char>(f.ascii);
    if (cp >= 0x2500 && cp <= 0x257F) return '+';                    // remaining box-drawing joints
    if ((cp >= 0x2580 && cp <= 0x259F) || cp == 0x25A0) return '#';  // blocks, shades, black square
    return 0;
}

struct PageTables {
    unsigned char oemToAnsi[256];
    unsigned char ansiToOem[256];
};

// from -> to for every byte: the exact counterpart, else the best fit, else the byte itself.
void derive(const uint32_t (&from)[256], const uint32_t (&to)[256], unsigned char (&table)[256]) {
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<unsigned char>(b);
        uint32_t cp = from[b];
        if (cp == kNoChar) continue;
        int found = -1;
        // The byte's own position first, so identical positions stay put.
        if (to[b] == cp) {
            found = b;
        } else {
            for (int t = 0; t < 256; ++t) {
                if (to[t] == cp) {
                    found = t;
                    break;
                }
            }
        }
        if (found >= 0) {
            table[b] = static_cast<unsigned char>(found);
        } else if (unsigned char fit = bestFit(cp)) {
            table[b] = fit;
        }
    }
}

PageTables buildTables() {
    PageTables t;
    for (int b = 0; b < 256; ++b) t.oemToAnsi[b] = t.ansiToOem[b] = static_cast<unsigned char>(b);
    uint32_t oem[256], ansi[256];
    if (!decodePage(kOemPage, oem) || !decodePage(kAnsiPage, ansi)) return t;
    derive(oem, ansi, t.oemToAnsi);
    derive(ansi, oem, t.ansiToOem);
    return t;
}

const PageTables& tables() {
    static const PageTables t = buildTables();
    return t;
}

void apply(const unsigned char (&table)[256], char* buffer, uint32_t len) {
    if (!buffer) return;
    for (uint32_t i = 0; i < len; ++i) buffer[i] = static_cast<char>(table[static_cast<unsigned char>(buffer[i])]);
}

}  // namespace

int defaultAnsiCodePage() { return 1252; }

void oemToAnsi(char* buffer, uint32_t len) { apply(tables().oemToAnsi, buffer, len); }

void ansiToOem(char* buffer, uint32_t len) { apply(tables().ansiToOem, buffer, len); }

}  // namespace platform

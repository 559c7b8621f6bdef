// Generated files of fixed-width Abal records for the load and dump tools and their benchmark:
// every field type, text in the DOS code page with letters above 0x7F, quotes and backslashes
// in keys and data, packed decimals in the form the codec writes them, and keys that repeat an
// earlier record's now and then. Record i starts its key with i in eight digits, so key order
// is file order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tabledef/codec.h"

namespace recordgen {

// Key CODICE 12; data NOME 30, CITTA 20, IMPORTO 8 packed, QTA 16-bit, FLAG 8-bit, NOTE 40.
constexpr const char* kStructure =
    "CODICE $ 12 1,NOME $ 30 0,CITTA $ 20 0,IMPORTO N 8 0,QTA % 2 0,FLAG # 1 0,NOTE $ 40 0;";
// K2 orders by a data field first.
constexpr const char* kIndexes = "K1(CODICE) K2(CITTA,CODICE)";
constexpr int kKeyLength = 12, kDataLength = 101, kRecordLength = kKeyLength + kDataLength;

// DOS (850) letters that come back as themselves through the Windows page: Ç ü é â ä à å ç ê
// ë è ï î ì Ä Å É æ Æ ô ö ò û ù Ö Ü ø £ Ø × ƒ á í ó ú ñ Ñ. Not ÿ (0x98): its Windows byte
// 0xFF reads back as DOS 0xFF.
inline const std::string& dosLetters() {
    static const std::string letters = [] {
        std::string s;
        for (int c = 0x80; c <= 0xA5; ++c)
            if (c != 0x98) s += static_cast<char>(c);
        return s;
    }();
    return letters;
}

// Every duplicateEvery-th record repeats the key of the record duplicateDistance before it.
constexpr uint64_t kDuplicateEvery = 997, kDuplicateDistance = 500;
inline bool isDuplicate(uint64_t i) { return i >= kDuplicateDistance && i % kDuplicateEvery == kDuplicateEvery - 1; }

class Generator {
public:
    explicit Generator(uint64_t seed, bool duplicates = true) : seed_(seed), duplicates_(duplicates) {}

    // Record i (from 0): kRecordLength bytes.
    std::string record(uint64_t i) const {
        state_ = seed_ * 0x9E3779B97F4A7C15ull + i + 1;
        std::string r;
        r.reserve(kRecordLength);
        r += key(duplicates_ && isDuplicate(i) ? i - kDuplicateDistance : i);
        state_ = seed_ * 0x9E3779B97F4A7C15ull + i + 7;  // the key's number leaves the rest apart
        r += text(30, "Ditta " + std::to_string(i % 5000) + " ");
        static const char* const towns[] = {"Forl\x8D", "Cant\x97",   "Bras\x97",       "N\x82vache",
                                            "K\x94ln",  "M\x81nchen", "Citt\x85 d'Oro", "S\xA4o \\ Luis"};
        r += pad(towns[next() % 8], 20);
        // A decimal with six places, as the server gives back its DECIMAL(18,6) columns.
        const int64_t micro = static_cast<int64_t>(next() % 20000000000000ull) - 9999999999999;
        const uint64_t magnitude = static_cast<uint64_t>(micro < 0 ? -micro : micro);
        char number[48];
        std::snprintf(number, sizeof number, "%s%llu.%06llu", micro < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 1000000),
                      static_cast<unsigned long long>(magnitude % 1000000));
        unsigned char packed[8];
        TextToBcd(number, packed, 8);
        r.append(reinterpret_cast<const char*>(packed), 8);
        const uint64_t small = next();
        r += static_cast<char>((small >> 8) & 0xFF);
        r += static_cast<char>(small & 0xFF);
        r += static_cast<char>((small >> 16) & 0xFF);
        r += next() % 10 == 0 ? std::string(40, ' ') : text(40, "");
        return r;
    }

    // The records 0 .. count-1 that a load refuses (their key repeats an earlier one).
    std::vector<uint64_t> refused(uint64_t count) const {
        std::vector<uint64_t> out;
        for (uint64_t i = 0; duplicates_ && i < count; ++i)
            if (isDuplicate(i)) out.push_back(i);
        return out;
    }

private:
    uint64_t next() const {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    static std::string pad(std::string s, size_t width) {
        s.resize(width, ' ');
        return s;
    }
    // Eight digits of the number, then quotes, backslashes and DOS letters.
    std::string key(uint64_t i) const {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(i % 100000000));
        static const char tail[] = {'\'', '\\', 'x', '\x8E', '\x82', '\x9B', '-'};
        std::string k = digits;
        uint64_t h = i * 2654435761u;
        for (int n = 0; n < 4; ++n, h /= 7) k += tail[h % 7];
        return pad(k, kKeyLength);
    }
    std::string text(size_t width, const std::string& start) const {
        static const std::string plain = "abcdefghij KLMNOPQRST 0123456789 '\\.,;";
        std::string s = start;
        const size_t length = start.size() + next() % (width - start.size() + 1);
        while (s.size() < length) {
            const uint64_t v = next();
            s += v % 3 == 0 ? dosLetters()[(v >> 8) % dosLetters().size()] : plain[(v >> 8) % plain.size()];
        }
        return pad(s, width);
    }

    uint64_t seed_;
    bool duplicates_;
    mutable uint64_t state_ = 0;
};

// Writes records 0 .. count-1 to path, each followed by a newline when asked; false on failure.
inline bool writeFile(const std::string& path, const Generator& g, uint64_t count, bool newline = false) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (uint64_t i = 0; ok && i < count; ++i) {
        std::string r = g.record(i);
        if (newline) r += '\n';
        ok = std::fwrite(r.data(), 1, r.size(), f) == r.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace recordgen

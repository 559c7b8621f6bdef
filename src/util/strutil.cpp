/*
 * String helpers: trimming of blanks for C strings and std::string, a split that trims and drops
 * empty pieces, and ASCII case-insensitive comparison. It also has a bounded copy into a caller
 * buffer and the spelling of names and LIKE patterns for statements. Plain names stay as written;
 * any other name is quoted in backticks with inner backticks doubled.
 */
#include "util/strutil.h"

#include <cstring>
#include <utility>

namespace {
// Only space and tab count as blanks; newlines and other control characters are kept.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

char* ltrim(char* text) {
    // A null text is returned as it is.
    if (!text) return text;
    size_t skip = 0;
    while (isBlank(text[skip])) ++skip;
    // memmove because source and destination overlap; the length + 1 carries the terminator along.
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* rtrim(char* text) {
    if (!text) return text;
    size_t n = std::strlen(text);
    while (n > 0 && isBlank(text[n - 1])) --n;
    // For "ab \t", n stops at 2 and the terminator is written there.
    text[n] = '\0';
    return text;
}

char* trim(char* text) { return rtrim(ltrim(text)); }

std::string& ltrim(std::string& text) {
    size_t skip = 0;
    while (skip < text.size() && isBlank(text[skip])) ++skip;
    text.erase(0, skip);
    return text;
}

std::string& rtrim(std::string& text) {
    size_t n = text.size();
    while (n > 0 && isBlank(text[n - 1])) --n;
    text.resize(n);
    return text;
}

std::string& trim(std::string& text) { return rtrim(ltrim(text)); }

std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // With text "a, ,b" and ',' the pieces are "a", " " (empty once trimmed, so dropped) and
        // "b". An empty text gives an empty vector.
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!trim(piece).empty()) out.push_back(std::move(piece));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

bool equalsNoCase(const char* a, const char* b) {
    // Two nulls are equal; a null and a non-null text are not.
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    // One text being a prefix of the other gives false, because only one of them has reached its
    // terminator.
    return *a == *b;
}

bool copyToBuffer(char* buffer, int size, const char* text) {
    if (!buffer || size < 1) return false;
    if (!text) text = "";
    size_t n = std::strlen(text);
    size_t room = static_cast<size_t>(size) - 1;
    size_t take = n < room ? n : room;
    std::memcpy(buffer, text, take);
    buffer[take] = '\0';
    // False means the text was cut; with size 4, "hello" is stored as "hel". A null text stores an
    // empty string and returns true.
    return take == n;
}

std::string quotedName(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    for (char c : name) {
        // Inner backticks are doubled: a`b becomes `a``b`.
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    // Any byte of 0x80 or above makes the name not plain, so it gets quoted.
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

std::string sqlName(const std::string& name) { return isPlainName(name) ? name : quotedName(name); }

// Escapes a name for a LIKE pattern inside a single-quoted literal. A wildcard gets a backslash,
// which is itself doubled for the literal, so a_b becomes a, two backslashes, _b. A single quote
// is doubled.
std::string likeLiteral(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\\')
            out += "\\\\\\\\";  // four: one for LIKE, doubled for the literal
        else if (c == '_' || c == '%')
            (out += "\\\\") += c;
        else if (c == '\'')
            out += "''";
        else
            out += c;
    }
    return out;
}

void appendSqlName(std::string& out, const std::string& name) {
    // Same result as sqlName, appended to out without building a temporary for a plain name.
    if (isPlainName(name))
        out += name;
    else
        out += quotedName(name);
}

// In-place trimming of zero-terminated texts; blanks are spaces and tabs.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

char* ltrim(char* text);
char* rtrim(char* text);
char* trim(char* text);

// The same rules on growable strings.
std::string& ltrim(std::string& text);
std::string& rtrim(std::string& text);
std::string& trim(std::string& text);

// The pieces of text between separators, each without the blanks around it; empty pieces are
// left out ("a, b,,c " gives "a", "b", "c").
std::vector<std::string> splitTrimmed(const std::string& text, char separator);

// ASCII-only case-insensitive comparison, as names from the caller are compared.
bool equalsNoCase(const char* a, const char* b);
inline bool equalsNoCase(const std::string& a, const std::string& b) { return equalsNoCase(a.c_str(), b.c_str()); }

// Copies text into a caller buffer of size bytes: at most size-1 bytes and a zero.
// Nothing is written when buffer is null or size < 1. Returns true when all of text fitted.
bool copyToBuffer(char* buffer, int size, const char* text);

// Identifier quoting for names that reach statements. `quotedName` always writes the name between
// backticks (a backtick inside doubled); `sqlName` leaves a plain name (letters, digits, '_', '$')
// exactly as it is, so the usual statement texts stay byte for byte, and quotes any other name so
// that it cannot change what a statement does.
std::string quotedName(const std::string& name);
std::string sqlName(const std::string& name);
// Letters, digits, '_' and '$' only, at least one: a name that goes into a statement as it stands.
bool isPlainName(const std::string& name);
// Appends sqlName(name) to out without a temporary for the usual plain name.
void appendSqlName(std::string& out, const std::string& name);
// A name as the text between the quotes of a LIKE pattern that matches that name only: "_", "%"
// and "\\" are escaped for LIKE, then quotes and backslashes for the literal.
std::string likeLiteral(const std::string& name);

// A copy of n bytes as a terminated text, kept inside the object when shorter than Small bytes
// (a table name, a record shown in a trace line), so that the usual copy allocates nothing.
template <size_t Small>
class ShortText {
public:
    ShortText() noexcept { small_[0] = '\0'; }
    ShortText(const char* bytes, size_t n) : ShortText() { assign(bytes, n); }
    // Throws only when a long text cannot be copied; the object then holds "".
    void assign(const char* bytes, size_t n) {
        large_.clear();
        small_[0] = '\0';
        if (n < Small) {
            std::memcpy(small_, bytes, n);
            small_[n] = '\0';
        } else {
            large_.assign(bytes, n);
        }
    }
    ShortText(const ShortText&) = delete;
    ShortText& operator=(const ShortText&) = delete;
    const char* c_str() const { return large_.empty() ? small_ : large_.c_str(); }

private:
    char small_[Small];
    std::string large_;
};

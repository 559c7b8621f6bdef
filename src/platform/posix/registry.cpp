// The current user's registry on Linux: one text file in the format regedit exports
// ("Windows Registry Editor Version 5.00"), so that settings can be pasted from a Windows
// machine and back. Only HKEY_CURRENT_USER sections are looked at; everything else in the file
// (other roots, comments, lines we cannot read) is carried along untouched when we write.
//
// Text values reach the caller as narrow text: quoted strings as the bytes stand in the file,
// hex(1)/hex(2)/hex(7) data of a 5.00 file (UTF-16LE, as regedit writes it) converted to UTF-8.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorCantWrite = 1013;

constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kHeader4 = "REGEDIT4";
constexpr const char* kRootName = "HKEY_CURRENT_USER";
constexpr size_t kHexLineWidth = 80;  // regedit wraps hex data at 80 columns

// ---- Small text helpers -------------------------------------------------------------------

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows compares key and value names without regard to case.
bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (pos > s.size() || s.size() - pos < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(s[pos + i]) != lower(prefix[i])) return false;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key path as it will appear in a new section header: the caller's spelling with single
// backslashes and no leading or trailing backslash.
std::string displayKey(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!out.empty() && out.back() != '\\') out += '\\';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Key paths relative to HKEY_CURRENT_USER, folded to one spelling for comparison.
std::string normalizeKey(const std::string& path) {
    std::string out = displayKey(path);
    for (char& c : out) c = lower(c);
    return out;
}

// ---- UTF-8 / UTF-16LE ---------------------------------------------------------------------

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An odd trailing byte (a truncated file) is dropped; lone surrogates become U+FFFD.
std::string utf16leToUtf8(const unsigned char* p, size_t len) {
    std::string out;
    out.reserve(len / 2);
    size_t n = len / 2;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = p[2 * i] | (static_cast<uint32_t>(p[2 * i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            uint32_t v = p[2 * i + 2] | (static_cast<uint32_t>(p[2 * i + 3]) << 8);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
}

// Bytes that are not valid UTF-8 are taken as single Latin-1 characters, so nothing is lost.
std::string utf8ToUtf16le(const std::string& s) {
    std::string out;
    out.reserve(s.size() * 2);
    auto put = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 1 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            put(c);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
        i += len;
    }
    return out;
}

bool isTextType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// ---- The file model -----------------------------------------------------------------------

struct Value {
    std::string name;  // "" for the default value (@)
    uint32_t type = 0;
    std::string data;  // what a narrow (A) registry call sees: text with its NULs, else raw bytes
};

// One logical line: a section header, a value (possibly continued over several physical
// lines) or anything else, which is kept as it stands.
struct Entry {
    enum Kind { Other, Section, Val } kind = Other;
    size_t first = 0, count = 1;
    bool hkcu = false;  // Section: under HKEY_CURRENT_USER
    std::string key;    // Section: normalized path; Val: the path of its section
    Value value;
};

struct RegFile {
    bool exists = false;
    bool utf16 = false;
    bool bom = false;
    bool wide = true;  // 5.00 format: hex string data is UTF-16LE (REGEDIT4: narrow bytes)
    bool hasHeader = false;
    std::string eol = "\r\n";
    std::vector<std::string> lines;  // UTF-8 (or the file's own bytes), without line ends
    std::vector<Entry> entries;
};

bool parseQuoted(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < s.size() && (s[pos] == '\\' || s[pos] == '"')) c = s[pos++];
        out += c;
    }
    return false;
}

// "41,00,42" with optional spaces and a tolerated trailing comma.
bool parseHexBytes(const std::string& s, std::string& out) {
    out.clear();
    std::string t = trim(s);
    if (t.empty()) return true;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t comma = t.find(',', pos);
        std::string tok = trim(t.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (tok.empty() || tok.size() > 2) return false;
        int v = 0;
        for (char c : tok) {
            int d = hexDigit(c);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return true;
}

// Name part of a value line: "Name" or @, then '='. pos ends after the '='.
bool parseValueName(const std::string& s, size_t& pos, std::string& name) {
    pos = 0;
    if (s.empty()) return false;
    if (s[0] == '@') {
        name.clear();
        pos = 1;
    } else if (!parseQuoted(s, pos, name)) {
        return false;
    }
    while (pos < s.size() && isSpace(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') return false;
    ++pos;
    while (pos < s.size() && isSpace(s[pos])) ++pos;
    return true;
}

bool parseValueData(const std::string& s, size_t pos, bool wide, Value& v) {
    if (pos < s.size() && s[pos] == '"') {
        std::string text;
        if (!parseQuoted(s, pos, text)) return false;
        if (!trim(s.substr(pos)).empty()) return false;
        v.type = kRegSz;
        v.data = text;
        v.data += '\0';
        return true;
    }
    if (startsWithNoCase(s, pos, "dword:")) {
        std::string digits = trim(s.substr(pos + 6));
        if (digits.size() != 8) return false;  // regedit always writes eight; fewer means a torn line
        uint32_t x = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v.type = kRegDword;
        v.data.assign(4, '\0');
        for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((x >> (8 * i)) & 0xFF);
        return true;
    }
    if (!startsWithNoCase(s, pos, "hex")) return false;
    pos += 3;
    uint32_t type = kRegBinary;
    if (pos < s.size() && s[pos] == '(') {
        size_t close = s.find(')', pos);
        if (close == std::string::npos || close == pos + 1 || close - pos > 9) return false;
        type = 0;
        for (size_t i = pos + 1; i < close; ++i) {
            int d = hexDigit(s[i]);
            if (d < 0) return false;
            type = type * 16 + static_cast<uint32_t>(d);
        }
        pos = close + 1;
    }
    if (pos >= s.size() || s[pos] != ':') return false;
    std::string bytes;
    if (!parseHexBytes(s.substr(pos + 1), bytes)) return false;
    v.type = type;
    if ((isTextType(type)) && wide)
        v.data = utf16leToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    else
        v.data = std::move(bytes);
    return true;
}

// "[HKEY_CURRENT_USER\Software\X]" -> under HKCU with key "software\x". A deletion header
// ("[-...]") or another root is a section we never read from.
void parseSection(const std::string& t, Entry& e) {
    e.kind = Entry::Section;
    std::string inner = trim(t.substr(1, t.size() - 2));
    if (inner.empty() || inner[0] == '-') return;
    size_t slash = inner.find('\\');
    std::string root = inner.substr(0, slash);
    if (!equalsNoCase(trim(root), kRootName)) return;
    e.hkcu = true;
    e.key = slash == std::string::npos ? std::string() : normalizeKey(inner.substr(slash + 1));
}

void parseEntries(RegFile& f) {
    f.entries.clear();
    bool inHkcu = false;
    std::string currentKey;
    bool seenContent = false;
    for (size_t i = 0; i < f.lines.size();) {
        Entry e;
        e.first = i;
        std::string t = trim(f.lines[i]);
        if (!seenContent && !t.empty()) {
            seenContent = true;
            if (t == kHeader5 || t == kHeader4) {
                f.hasHeader = true;
                f.wide = (t == kHeader5);
                f.entries.push_back(e);
                ++i;
                continue;
            }
        }
        if (!t.empty() && t[0] == '[') {
            if (t.back() == ']') {
                parseSection(t, e);
                inHkcu = e.hkcu;
                currentKey = e.key;
            } else {
                inHkcu = false;  // a torn header: what follows belongs to no key we know
            }
            f.entries.push_back(e);
            ++i;
            continue;
        }
        size_t pos = 0;
        std::string name;
        if (!t.empty() && (t[0] == '"' || t[0] == '@') && parseValueName(t, pos, name)) {
            std::string logical = t;
            size_t next = i + 1;
            bool torn = false;
            if (startsWithNoCase(logical, pos, "hex")) {
                // regedit continues long hex data with a trailing backslash and an indented line.
                while (!logical.empty() && logical.back() == '\\') {
                    logical.pop_back();
                    std::string cont = next < f.lines.size() ? trim(f.lines[next]) : std::string();
                    if (cont.empty() || hexDigit(cont[0]) < 0) {
                        torn = true;
                        break;
                    }
                    logical += cont;
                    ++next;
                }
            }
            e.count = next - i;
            Value v;
            v.name = name;
            if (!torn && inHkcu && parseValueData(logical, pos, f.wide, v)) {
                e.kind = Entry::Val;
                e.key = currentKey;
                e.value = std::move(v);
            }
            f.entries.push_back(std::move(e));
            i = next;
            continue;
        }
        f.entries.push_back(e);
        ++i;
    }
}

void splitLines(const std::string& text, RegFile& f) {
    size_t nl = text.find('\n');
    f.eol = (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r') ? "\r\n"
                                                                        : (nl == std::string::npos ? "\r\n" : "\n");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        f.lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

// 0 when the file was read or does not exist; an error code when it exists but cannot be read.
long loadFile(const std::string& path, RegFile& f) {
    if (path.empty()) return kErrorFileNotFound;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : kErrorAccessDenied;
    std::string raw;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return kErrorAccessDenied;
        }
        if (n == 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    f.exists = true;
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    std::string text;
    if (raw.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        f.utf16 = f.bom = true;
        text = utf16leToUtf8(p + 2, raw.size() - 2);
    } else if (raw.size() >= 4 && p[0] != 0 && p[1] == 0 && p[2] != 0 && p[3] == 0) {
        f.utf16 = true;  // UTF-16LE that lost its byte-order mark
        text = utf16leToUtf8(p, raw.size());
    } else if (raw.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        f.bom = true;
        text = raw.substr(3);
    } else {
        text = std::move(raw);
    }
    splitLines(text, f);
    parseEntries(f);
    return 0;
}

bool findValue(const RegFile& f, const std::string& key, const std::string& name, Value& out) {
    bool found = false;
    for (const Entry& e : f.entries) {
        if (e.kind == Entry::Val && e.key == key && equalsNoCase(e.value.name, name)) {
            out = e.value;  // a later line wins, as when regedit imports the file
            found = true;
        }
    }
    return found;
}

// A key exists when it has a section of its own or when one of its subkeys does.
bool keyExists(const RegFile& f, const std::string& key) {
    for (const Entry& e : f.entries) {
        if (e.kind != Entry::Section || !e.hkcu) continue;
        if (key.empty() || e.key == key) return true;
        if (e.key.size() > key.size() && e.key.compare(0, key.size(), key) == 0 && e.key[key.size()] == '\\')
            return true;
    }
    return false;
}

long lookup(const char* keyPath, const char* valueName, Value& out) {
    RegFile f;
    if (loadFile(registryFilePath(), f) != 0 || !f.exists) return kErrorFileNotFound;
    if (!findValue(f, normalizeKey(keyPath ? keyPath : ""), valueName ? valueName : "", out)) return kErrorFileNotFound;
    return kErrorSuccess;
}

// ---- Writing ------------------------------------------------------------------------------

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> formatHex(const std::string& prefix, const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::vector<std::string> out;
    std::string line = prefix;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::string item{digits[b >> 4], digits[b & 15]};
        bool last = i + 1 == bytes.size();
        if (!last) item += ',';
        if (line.size() + item.size() + (last ? 0 : 1) > kHexLineWidth && line.size() > 2) {
            out.push_back(line + "\\");
            line = "  ";
        }
        line += item;
    }
    out.push_back(line);
    return out;
}

// The lines regedit would write for the value.
std::vector<std::string> formatValue(const Value& v, bool wide) {
    std::string name = v.name.empty() ? "@" : quote(v.name);
    if (v.type == kRegSz) {
        // Plain quoted form when the text is one string without control characters.
        std::string text = v.data;
        if (!text.empty() && text.back() == '\0') text.pop_back();
        bool plain = true;
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20) plain = false;
        if (plain) return {name + "=" + quote(text)};
    }
    if (v.type == kRegDword && v.data.size() == 4) {
        uint32_t x = 0;
        for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        return {name + "=" + buf};
    }
    std::string bytes = (isTextType(v.type) && wide) ? utf8ToUtf16le(v.data) : v.data;
    std::string tag = "hex";
    if (v.type != kRegBinary) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "hex(%x)", v.type);
        tag = buf;
    }
    return formatHex(name + "=" + tag + ":", bytes);
}

// Inserts or replaces the value. kErrorFileNotFound when the key is missing and may not be made.
long applyWrite(RegFile& f, const char* keyPath, const Value& v, bool create) {
    std::string key = normalizeKey(keyPath ? keyPath : "");
    long lastSection = -1, lastValInSection = -1, match = -1, section = -1;
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& e = f.entries[i];
        if (e.kind == Entry::Section) {
            section = (e.hkcu && e.key == key) ? static_cast<long>(i) : -1;
            if (section >= 0) {
                lastSection = section;
                lastValInSection = -1;
            }
        } else if (e.kind == Entry::Val && section >= 0) {
            lastValInSection = static_cast<long>(i);
            if (equalsNoCase(e.value.name, v.name)) match = static_cast<long>(i);
        }
    }
    std::vector<std::string> newLines = formatValue(v, f.wide);
    if (match >= 0) {
        // Like Windows, an existing value keeps the spelling of its name.
        const Entry& e = f.entries[static_cast<size_t>(match)];
        Value renamed = v;
        renamed.name = e.value.name;
        newLines = formatValue(renamed, f.wide);
        auto at = f.lines.begin() + static_cast<long>(e.first);
        f.lines.erase(at, at + static_cast<long>(e.count));
        f.lines.insert(f.lines.begin() + static_cast<long>(e.first), newLines.begin(), newLines.end());
    } else if (lastSection >= 0) {
        const Entry& e = f.entries[static_cast<size_t>(lastValInSection >= 0 ? lastValInSection : lastSection)];
        f.lines.insert(f.lines.begin() + static_cast<long>(e.first + e.count), newLines.begin(), newLines.end());
    } else {
        if (!create && !keyExists(f, key)) return kErrorFileNotFound;
        if (!f.lines.empty() && !trim(f.lines.back()).empty()) f.lines.emplace_back();
        std::string shown = displayKey(keyPath ? keyPath : "");
        f.lines.push_back(std::string("[") + kRootName + (shown.empty() ? "" : "\\") + shown + "]");
        f.lines.insert(f.lines.end(), newLines.begin(), newLines.end());
        f.lines.emplace_back();
    }
    if (!f.hasHeader) {
        f.lines.insert(f.lines.begin(), {f.wide ? kHeader5 : kHeader4, ""});
        f.hasHeader = true;
    }
    return kErrorSuccess;
}

bool makeDirectories(const std::string& dir) {
    std::string sofar;
    size_t pos = 0;
    while (pos <= dir.size()) {
        size_t slash = dir.find('/', pos);
        if (slash == std::string::npos) slash = dir.size();
        sofar = dir.substr(0, slash);
        if (!sofar.empty() && ::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = slash + 1;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The whole file through a temporary file in the same directory and a rename, so a reader
// sees either the old or the new file, never half of one.
long saveFile(const std::string& path, const RegFile& f) {
    std::string text;
    for (const std::string& l : f.lines) {
        text += l;
        text += f.eol;
    }
    std::string bytes;
    if (f.utf16) {
        if (f.bom) bytes = "\xFF\xFE";
        bytes += utf8ToUtf16le(text);
    } else {
        if (f.bom) bytes = "\xEF\xBB\xBF";
        bytes += text;
    }
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return errno == EACCES ? kErrorAccessDenied : kErrorCantWrite;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(name.data(), path.c_str()) != 0) {
        ::unlink(name.data());
        return kErrorCantWrite;
    }
    return kErrorSuccess;
}

// Advisory lock on a file beside the registry file, held across read-modify-write so that
// two processes writing at once both keep their values.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::string registryFilePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home ? home : "";
        if (h.empty()) {
            struct passwd pw;
            struct passwd* res = nullptr;
            char buf[4096];
            if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) h = res->pw_dir;
        }
        if (h.empty()) return "";
        base = h + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/pirasql/HKCU.reg";
}

long regReadString(const char* keyPath, const char* valueName, char* buffer, uint32_t* size) {
    if (!size) return kErrorInvalidParameter;
    Value v;
    long rc = lookup(keyPath, valueName, v);
    if (rc != kErrorSuccess) return rc;
    if (!isTextType(v.type)) return kErrorBadFormat;
    std::string text = v.data;
    if (text.empty() || text.back() != '\0') text += '\0';  // the caller always gets a terminated text
    auto need = static_cast<uint32_t>(text.size());
    if (!buffer) {
        *size = need;
        return kErrorSuccess;
    }
    if (*size < need) {
        *size = need;
        return kErrorMoreData;
    }
    std::memcpy(buffer, text.data(), need);
    *size = need;
    return kErrorSuccess;
}

long regReadDword(const char* keyPath, const char* valueName, int32_t* value) {
    if (!value) return kErrorInvalidParameter;
    Value v;
    long rc = lookup(keyPath, valueName, v);
    if (rc != kErrorSuccess) return rc;
    if (v.type != kRegDword || v.data.size() != 4) return kErrorBadFormat;
    uint32_t x = 0;
    for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
    *value = static_cast<int32_t>(x);
    return kErrorSuccess;
}

long regWrite(const char* keyPath, const char* valueName, uint32_t type, const void* data, uint32_t size, bool create) {
    if (!data && size > 0) return kErrorInvalidParameter;
    std::string path = registryFilePath();
    if (path.empty()) return kErrorFileNotFound;
    Value v;
    v.name = valueName ? valueName : "";
    v.type = type;
    if (size > 0) v.data.assign(static_cast<const char*>(data), size);

    std::string dir = path.substr(0, path.rfind('/'));
    if (create && !makeDirectories(dir)) return kErrorAccessDenied;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return kErrorFileNotFound;  // no file, so no key

    WriteLock lock(path);
    if (!lock.held()) return kErrorAccessDenied;
    RegFile f;
    long rc = loadFile(path, f);
    if (rc != kErrorSuccess) return rc;  // never overwrite a file we could not read
    rc = applyWrite(f, keyPath, v, create);
    if (rc != kErrorSuccess) return rc;
    // A registry file that is a symbolic link (dotfile managers do that) stays one.
    std::string target = path;
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    return saveFile(target, f);
}

long regWriteDword(const char* keyPath, const char* valueName, int32_t value, bool create) {
    auto x = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>((x >> 8) & 0xFF),
                              static_cast<unsigned char>((x >> 16) & 0xFF), static_cast<unsigned char>(x >> 24)};
    return regWrite(keyPath, valueName, kRegDword, bytes, 4, create);
}

}  // namespace platform

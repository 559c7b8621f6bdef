// Record buffers to SQL literals and result rows back to record buffers.
#include "tabledef/codec.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "backend/MySqlForAbal.h"
#include "tabledef/structure.h"
#include "util/sDynaList.h"
#include "util/strutil.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Writes nibbles high first into a field of a fixed number of bytes; extra nibbles are dropped.
class NibbleWriter {
public:
    NibbleWriter(unsigned char* out, int32_t length) : p_(out), end_(out + (length > 0 ? length : 0)) {}
    void put(unsigned char nibble) {
        if (p_ == end_) {
            dropped_ = true;
            return;
        }
        if (high_) {
            *p_ = static_cast<unsigned char>(nibble << 4);
        } else {
            *p_ = static_cast<unsigned char>(*p_ | nibble);
            ++p_;
        }
        high_ = !high_;
    }
    // Completes a pending high nibble with the end nibble and fills the remaining bytes.
    void finish() {
        if (p_ == end_) return;
        if (!high_) put(kNibbleEnd);
        while (p_ < end_) *p_++ = 0xFF;
    }
    bool dropped() const { return dropped_; }

private:
    unsigned char* p_;
    unsigned char* end_;
    bool high_ = true;
    bool dropped_ = false;
};

// The result column a field is read from: its server spelling or Abal name for "=" and "I"
// fields, else the alias column named by its flag text.
const std::string& readColumnName(const FieldDef& field) {
    const char flag = field.flag();
    if (flag != '=' && flag != 'I') return field.sqlFlag;
    return field.sqlName.empty() ? field.name : field.sqlName;
}

// A decimal text without what does not change its value: blanks around it, sign of zero,
// leading zeros, trailing zeros after the point (the first "." or ","; it reads as "."), the
// point itself when nothing follows it. The normal form is an optional "-", an optional "0"
// (before a point or for nothing at all), then the bytes left of the text.
struct NormalNumber {
    bool minus = false;
    bool zero = false;
    const char* digits = nullptr;  // the bytes left, point included
    size_t n = 0;
    size_t point = SIZE_MAX;  // the point's place among them; SIZE_MAX: none left
};

NormalNumber normalNumber(const char* text, size_t n) {
    size_t b = 0, e = n;
    while (e > b && isBlank(text[e - 1])) --e;
    while (b < e && isBlank(text[b])) ++b;
    bool negative = false;
    if (b < e && (text[b] == '-' || text[b] == '+')) negative = text[b++] == '-';
    size_t point = e;
    for (size_t i = b; i < e; ++i)
        if (text[i] == '.' || text[i] == ',') {
            point = i;
            break;
        }
    if (point != e) {
        while (e > b && text[e - 1] == '0') --e;
        if (e > b && (e - 1 == point || text[e - 1] == '.')) --e;
    }
    while (b < e && text[b] == '0') ++b;
    NormalNumber out;
    out.minus = negative && b < e;
    out.zero = b == e || b == point || text[b] == '.';
    out.digits = text + b;
    out.n = e - b;
    out.point = point < e ? point - b : SIZE_MAX;
    return out;
}

// An optional "-", then one to eighteen digits: leadingDecimal reads such a text whole.
bool plainInteger(const char* text) {
    const size_t sign = text[0] == '-';
    size_t digits = 0;
    while (text[sign + digits] >= '0' && text[sign + digits] <= '9') ++digits;
    return digits >= 1 && digits <= 18 && text[sign + digits] == '\0';
}

// A byte of a normal form.
char normalAt(const NormalNumber& v, size_t i) {
    const size_t prefix = size_t{v.minus} + size_t{v.zero};
    if (i < prefix) return i == 0 && v.minus ? '-' : '0';
    i -= prefix;
    return i == v.point ? '.' : v.digits[i];
}

// Whether two decimal texts read as the same number (their normal forms are equal).
bool sameNumber(const char* a, size_t an, const char* b, size_t bn) {
    const NormalNumber x = normalNumber(a, an), y = normalNumber(b, bn);
    const size_t length = size_t{x.minus} + size_t{x.zero} + x.n;
    if (length != size_t{y.minus} + size_t{y.zero} + y.n) return false;
    if (x.minus == y.minus && x.zero == y.zero && x.point == y.point) {
        if (x.point == SIZE_MAX) return std::memcmp(x.digits, y.digits, x.n) == 0;
        return std::memcmp(x.digits, y.digits, x.point) == 0 &&
               std::memcmp(x.digits + x.point + 1, y.digits + y.point + 1, x.n - x.point - 1) == 0;
    }
    for (size_t i = 0; i < length; ++i)
        if (normalAt(x, i) != normalAt(y, i)) return false;
    return true;
}

}  // namespace

lazyformat::Bounded shownBytes(const char* text, int32_t length) {
    if (!text || length <= 0) return lazyformat::Bounded{"", 0};
    return lazyformat::Bounded{text, static_cast<size_t>(length)};
}

// ---- Escaping ------------------------------------------------------------------------------

bool sqlEscape(int quoteFlags, const char* src, size_t len, char* dst, size_t dstSize) {
    if (!dst || dstSize == 0) return false;
    const size_t room = dstSize - 1;
    size_t o = 0;
    auto put = [&](const char* s, size_t n) {
        if (o + n > room) return false;
        std::memcpy(dst + o, s, n);
        o += n;
        return true;
    };
    bool ok = true;
    if (quoteFlags & kQuoteOpen) ok = put("'", 1);
    for (size_t i = 0; ok && src && i < len; ++i) {
        const char c = src[i];
        if (c == '\'')
            ok = put("''", 2);
        else if (c == '\\')
            ok = put("\\\\", 2);
        else
            ok = put(&c, 1);
    }
    if (ok && (quoteFlags & kQuoteClose)) ok = put("'", 1);
    dst[o] = '\0';
    return ok;
}

std::string sqlEscape(const char* src, size_t len) {
    std::string out;
    if (!src) return out;
    size_t doubled = 0;
    for (size_t i = 0; i < len; ++i)
        if (src[i] == '\'' || src[i] == '\\') ++doubled;
    out.reserve(len + doubled + 1);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(src[i]);
        if (src[i] == '\'' || src[i] == '\\') out.push_back(src[i]);
    }
    return out;
}

void sqlEscape(std::string& text) {
    if (!std::memchr(text.data(), '\'', text.size()) && !std::memchr(text.data(), '\\', text.size())) return;
    text = sqlEscape(text.data(), text.size());
}

// ---- Packed decimal ------------------------------------------------------------------------

void BcdEmpty(unsigned char* out, int32_t length) {
    if (!out || length < 1) return;
    if (length == 1) {
        out[0] = 0xC0;
        return;
    }
    out[0] = 0xCA;
    out[1] = 0x0F;
    for (int32_t i = 2; i < length; ++i) out[i] = 0xFF;
}

namespace {

// The nibble of each character a plain decimal holds after its sign: a digit or the point;
// 0xFF for any other character.
struct PlainNibbles {
    unsigned char of[256];
    constexpr PlainNibbles() : of() {
        for (int c = 0; c < 256; ++c) of[c] = 0xFF;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<unsigned char>(c - '0');
        of[static_cast<unsigned char>('.')] = kNibbleSeparator;
    }
};
constexpr PlainNibbles kPlain;

// A plain decimal from position i on (an optional "-" first in the text, then digits and at
// most one "."), whose nibbles all fit the field, packed two characters a byte. False for any
// other text, the field partly written: the general walk takes it.
bool packPlainDecimal(const char* text, size_t i, size_t n, unsigned char* out, int32_t length) {
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    const bool minus = u[i] == '-';
    if (minus && i != 0) return false;
    const size_t first = minus ? i + 1 : i;
    // The sign nibble and one nibble a character.
    if (length <= 0 || 1 + (n - first) > 2 * static_cast<size_t>(length)) return false;
    // Packed two characters a byte as they are read; a character that is neither a digit nor
    // the only point refuses the text afterwards, and the general walk then writes the field
    // again from its start.
    unsigned char* p = out;
    unsigned any = 0, points = 0;
    size_t k = first;
    const unsigned sign = minus ? kNibbleMinus : kNibblePlus;
    unsigned a = kNibbleEnd;
    if (k < n) {
        a = kPlain.of[u[k++]];
        any |= a;
        points += a == kNibbleSeparator;
    }
    *p++ = static_cast<unsigned char>(sign << 4 | a);
    for (; k + 1 < n; k += 2) {
        a = kPlain.of[u[k]];
        const unsigned b = kPlain.of[u[k + 1]];
        any |= a | b;
        points += (a == kNibbleSeparator) + (b == kNibbleSeparator);
        *p++ = static_cast<unsigned char>(a << 4 | b);
    }
    if (k < n) {
        a = kPlain.of[u[k]];
        any |= a;
        points += a == kNibbleSeparator;
        *p++ = static_cast<unsigned char>(a << 4 | kNibbleEnd);
    }
    if ((any & 0xF0) != 0 || points > 1) return false;
    while (p < out + length) *p++ = 0xFF;
    return true;
}

}  // namespace

int TextToBcd(const char* text, size_t textLen, unsigned char* out, int32_t length, bool& surelyExact) {
    surelyExact = false;
    if (!out) length = 0;
    const size_t n = text ? strnlen(text, textLen) : 0;
    if (n == 0) {
        BcdEmpty(out, length);
        return 1;
    }
    // A plain decimal: an optional "-" first, then digits and at most one ".".
    bool plain = true, point = false;
    size_t i = 0;
    for (; i < n && (isBlank(text[i]) || text[i] == '0'); ++i)
        if (text[i] != '0') plain = false;
    if (i == n) {
        if (length > 0) {
            out[0] = 0x0F;
            for (int32_t k = 1; k < length; ++k) out[k] = 0xFF;
        }
        surelyExact = plain;
        return 1;
    }
    if (plain && packPlainDecimal(text, i, n, out, length)) {
        surelyExact = true;
        return 1;
    }
    NibbleWriter w(out, std::max(length, 0));
    if (text[i] != '+' && text[i] != '-') w.put(kNibblePlus);
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            w.put(static_cast<unsigned char>(c - '0'));
        } else if (isBlank(c)) {
            plain = false;
            break;
        } else if (c == '+') {
            plain = false;
            w.put(kNibblePlus);
        } else if (c == '-') {
            plain = plain && i == 0;
            w.put(kNibbleMinus);
        } else if (c == ',' || c == '.') {
            plain = plain && c == '.' && !point;
            point = true;
            w.put(kNibbleSeparator);
        } else {
            return 0;
        }
    }
    w.finish();
    // Every nibble of a plain decimal in its place: the field gives back the text's number.
    surelyExact = plain && !w.dropped();
    return 1;
}

int TextToBcd(const char* text, size_t textLen, unsigned char* out, int32_t length) {
    bool surelyExact = false;
    return TextToBcd(text, textLen, out, length, surelyExact);
}

int TextToBcd(const char* text, unsigned char* out, int32_t length) {
    return TextToBcd(text, text ? std::strlen(text) : 0, out, length);
}

size_t BcdToText(const unsigned char* bcd, int32_t length, char separator, char* out) {
    char* o = out;
    bool digitSinceSign = false;
    // One nibble's text; false at the end mark.
    auto put = [&](unsigned nibble) {
        if (nibble <= 9) {
            *o++ = static_cast<char>('0' + nibble);
            digitSinceSign = true;
        } else if (nibble == kNibbleSeparator) {
            if (!digitSinceSign) *o++ = '0';
            *o++ = separator;
        } else if (nibble == kNibbleMinus) {
            *o++ = '-';
            digitSinceSign = false;
        } else if (nibble == kNibblePlus) {
            digitSinceSign = false;
        } else if (nibble == kNibbleEnd) {
            return false;
        } else {
            *o++ = static_cast<char>('0' + nibble);
        }
        return true;
    };
    for (int32_t i = 0; bcd && i < length; ++i)
        if (!put(bcd[i] >> 4u) || !put(bcd[i] & 0x0Fu)) break;
    if (o == out) *o++ = '0';
    return static_cast<size_t>(o - out);
}

void BcdToText(const unsigned char* bcd, int32_t length, char separator, std::string& out) {
    ScratchText<64> text(bcdTextRoom(length));
    out.assign(text.data(), BcdToText(bcd, length, separator, text.data()));
}

bool isPlainDecimal(const char* text, size_t size) {
    size_t i = 0;
    if (i < size && text[i] == '-') ++i;
    const size_t intStart = i;
    while (i < size && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == intStart) return false;
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && text[i] >= '0' && text[i] <= '9') ++i;
    }
    return i == size;
}

int64_t leadingDecimal(const char* text) {
    if (!text) return 0;
    size_t i = 0;
    while (isBlank(text[i])) ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    uint64_t value = 0;
    bool saturated = false;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (saturated) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// ---- Literals from a record ------------------------------------------------------------------

namespace {

constexpr const char* kLiteralLoc = "leggiCampoDaRecordAbal";

// The most bytes the literal of a field can take: a text with every byte doubled and its
// quotes, the text of a packed decimal, the digits of an integer.
size_t literalRoom(int32_t type, int32_t length) {
    if (length < 0) return 0;
    if (type == kTypeString) return 2 * static_cast<size_t>(length) + 2;
    if (type == kTypePacked) return bcdTextRoom(length);
    return 12;
}

// The SQL literal of the field of length bytes at p (offset in the record, for the trace lines)
// written at to, which has literalRoom(type, length) bytes; end is set past it. 0, or the code
// that refuses it with the checks and trace lines of the field's format.
int32_t writeFieldLiteral(const unsigned char* p, int32_t offset, int32_t length, int32_t type, char* to, char*& end) {
    static constexpr const char* kLoc = kLiteralLoc;
    end = to;
    switch (type) {
        case kTypeString: {
            const char* src = reinterpret_cast<const char*>(p);
            const size_t n = strnlen(src, static_cast<size_t>(length));
            size_t doubled = 0;
            if (std::memchr(src, '\'', n) || std::memchr(src, '\\', n))
                for (size_t i = 0; i < n; ++i)
                    if (src[i] == '\'' || src[i] == '\\') ++doubled;
            // The literal must fit the work area whole (terminator included): a cut literal would
            // lose its closing quote and run into the rest of the statement.
            if (n + doubled + 2 >= static_cast<size_t>(kStringLiteralLimit)) {
                SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "",
                                   "campo stringa di %d byte oltre l'area di lavoro (offset = %d)", length, offset);
                return 5557;
            }
            *end++ = '\'';
            if (doubled == 0) {
                std::memcpy(end, src, n);
                end += n;
            } else {
                for (size_t i = 0; i < n; ++i) {
                    if (src[i] == '\'' || src[i] == '\\') *end++ = src[i];
                    *end++ = src[i];
                }
            }
            *end++ = '\'';
            break;
        }
        case kTypePacked: {
            const size_t n = BcdToText(p, length, '.', to);
            end = to + n;
            if (static_cast<int64_t>(n) >= kLiteralWorkArea) break;
            // The literal goes into the statement unquoted, so only a plain number may pass.
            if (!isPlainDecimal(to, n)) {
                SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "",
                                   "decimale impaccato non valido: %.*s (offset = %d)", static_cast<int>(n), to,
                                   offset);
                return 5556;
            }
            break;
        }
        case kTypeInt16:
        case kTypeInt8: {
            if (length < (type == kTypeInt16 ? 2 : 1)) {
                if (type == kTypeInt16)
                    SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "", "intero a 16 bit di %d byte (offset = %d)",
                                       length, offset);
                else
                    SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "", "intero a 8 bit di %d byte (offset = %d)",
                                       length, offset);
                return 5556;
            }
            end += decimalText(type == kTypeInt16 ? readInt16(p) : readInt8(p), to);
            break;
        }
        default:
            SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "", "TIPO IMPREVISTO %d (offset = %d)", type, offset);
            return 5556;
    }
    const auto written = static_cast<size_t>(end - to);
    if (static_cast<int64_t>(written) >= kLiteralWorkArea) {
        SqlForAbal::TraceF(200, "APPEND.ESITO", kLoc, -1, "", "valore di %zu caratteri oltre l'area di lavoro",
                           written);
        return 5557;
    }
    return 0;
}

// The SQL literal of one field appended to out, with the checks and trace lines of the field's
// format: 0, or the code that refuses it (out then holds a part of the literal).
int32_t appendFieldLiteral(const char* record, int32_t offset, int32_t length, int32_t type, std::string& out) {
    if (!record || offset < 0 || length < 0) return 5557;
    const size_t start = out.size();
    out.resize(start + literalRoom(type, length));
    char* end = nullptr;
    const int32_t rc = writeFieldLiteral(reinterpret_cast<const unsigned char*>(record) + offset, offset, length, type,
                                         out.data() + start, end);
    out.resize(static_cast<size_t>(end - out.data()));
    return rc;
}

// The SQL literal of one field into text.
int32_t fieldLiteral(const char* record, int32_t offset, int32_t length, int32_t type, std::string& text) {
    text.clear();
    return appendFieldLiteral(record, offset, length, type, text);
}

// The level-1 line of a literal taken.
void traceLiteral(const std::string& text, int32_t offset) {
    if (SqlForAbal::TraceOn(1))
        SqlForAbal::TraceF(1, "APPEND.ESITO", kLiteralLoc, -1, "", "p = 0x%04lx length = %d (offset = %d)",
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(text.c_str())),
                           static_cast<int>(text.size()), offset);
}

}  // namespace

int32_t leggiCampoDaRecordAbal(const char* record, int32_t offset, int32_t length, int32_t type, sDynaList& list) {
    auto text = std::make_unique<std::string>();
    const int32_t rc = fieldLiteral(record, offset, length, type, *text);
    if (rc != 0) return rc;
    const std::string* added = text.get();
    if (!list.addNewLast(text.get(), type)) return 5558;
    text.release();
    traceLiteral(*added, offset);
    return 0;
}

void freeLiteralList(sDynaList& list) {
    while (!list.empty()) delete static_cast<std::string*>(list.removeFirst());
}

// ---- Empty and default values ------------------------------------------------------------

int32_t writeEmptyValue(int32_t type, unsigned char* dst, int32_t length) {
    if (length <= 0) return type >= kTypeString && type <= kTypeInt8 ? 0 : 5556;
    switch (type) {
        case kTypeString:
            std::memset(dst, ' ', static_cast<size_t>(length));
            return 0;
        case kTypePacked:
            BcdEmpty(dst, length);
            return 0;
        case kTypeInt16:
            std::memset(dst, 0, static_cast<size_t>(std::min(length, 2)));
            return 0;
        case kTypeInt8:
            dst[0] = 0;
            return 0;
        default:
            return 5556;
    }
}

bool writeDefaultValue(const FieldDef& field, unsigned char* dst) {
    if (!field.hasDefault || field.length <= 0) return false;
    const size_t len = static_cast<size_t>(field.length);
    const size_t have = std::min(field.defaultValue.size(), len);
    switch (field.type) {
        case kTypeString:
            std::memcpy(dst, field.defaultValue.data(), have);
            std::memset(dst + have, ' ', len - have);
            return true;
        case kTypePacked:
            std::memcpy(dst, field.defaultValue.data(), have);
            std::memset(dst + have, 0xFF, len - have);
            return true;
        case kTypeInt16:
        case kTypeInt8:
            std::memcpy(dst, field.defaultValue.data(),
                        std::min(have, static_cast<size_t>(field.type == kTypeInt16 ? 2 : 1)));
            return true;
        default:
            return false;
    }
}

int32_t SqlForAbal::setDefaultValue(int32_t numLogico, const char* fieldName, const char* value, int32_t length) {
    static constexpr const char* kLoc = "SqlForAbal::setDefaultValue";
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    if (!value) value = "";
    const size_t valueLen = length < 0 ? std::strlen(value) : static_cast<size_t>(length);

    bool found = false;
    for (std::vector<FieldDef>* list : {&t->searchFields, &t->allFields, &t->recordFields}) {
        for (FieldDef& f : *list) {
            if (!fieldName || !equalsNoCase(f.name.c_str(), fieldName)) continue;
            found = true;
            const size_t width = static_cast<size_t>(std::max(f.length, 0));
            std::string bytes;
            switch (f.type) {
                case kTypeString:
                    bytes.assign(value, std::min(valueLen, width));
                    break;
                case kTypePacked:
                    bytes.assign(width, '\0');
                    if (!TextToBcd(value, valueLen, reinterpret_cast<unsigned char*>(bytes.data()), f.length)) {
                        TraceF(200, "DEFAULT.ESITO", kLoc, numLogico, t->tableName.c_str(),
                               "campo %s: valore '%.*s' non numerico", f.name.c_str(),
                               static_cast<int>(std::min<size_t>(valueLen, 200)), value);
                        return 5559;
                    }
                    break;
                case kTypeInt16:
                case kTypeInt8: {
                    const std::string text(value, strnlen(value, valueLen));
                    unsigned char b[2];
                    const int64_t v = leadingDecimal(text.c_str());
                    if (f.type == kTypeInt16) {
                        writeInt16(b, v);
                        bytes.assign(reinterpret_cast<char*>(b), 2);
                    } else {
                        writeInt8(b, v);
                        bytes.assign(reinterpret_cast<char*>(b), 1);
                    }
                    break;
                }
                default:
                    return 5556;
            }
            f.defaultValue = std::move(bytes);
            f.hasDefault = true;
        }
    }
    return found ? 0 : 5001;
}

// ---- Field numbering -----------------------------------------------------------------------

void SqlForAbal::buildFieldPositions(TableDef& table) {
    const std::vector<FieldDef>& source = table.isMainTable ? table.allFields : table.recordFields;
    table.fieldOffsets.clear();
    table.fieldLengths.clear();
    table.fieldTypes.clear();
    table.keyFieldCount = 0;
    table.dataFieldCount = 0;
    int64_t position = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool keys = pass == 0;
        if (!keys) position += 1;  // the separator byte after the key part
        for (const FieldDef& f : source) {
            if (f.flag() == 'N' || f.isKey() != keys) continue;
            table.fieldOffsets.push_back(static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)));
            table.fieldLengths.push_back(f.length);
            table.fieldTypes.push_back(f.type);
            position += f.length;
            ++(keys ? table.keyFieldCount : table.dataFieldCount);
        }
    }
}

int32_t fieldInfo(const TableDef& table, int32_t number, int32_t& offset, int32_t& length, int32_t& type) {
    const int32_t total = static_cast<int32_t>(table.fieldTypes.size());
    if (number < 0 || number >= total) {
        offset = -1;
        length = -1;
        type = kTypeUnknown;
        return -1;
    }
    offset = table.fieldOffsets[number];
    length = table.fieldLengths[number];
    type = table.fieldTypes[number];
    return 0;
}

int32_t SqlForAbal::recordLength(int32_t numLogico, int32_t parts) {
    if (stato != 0) return -1;
    const TableDef* t = findTable(numLogico);
    if (!t) return -1;
    int64_t length = 0;
    if (parts & 1) length += t->keyLength;
    if (parts & 2) length += t->dataLength;
    if ((parts & 3) == 3) length += 1;
    return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

int32_t SqlForAbal::fieldRange(int32_t numLogico, int32_t parts, int32_t& firstField, int32_t& lastField) {
    firstField = lastField = -1;
    if (stato != 0) return -1;
    const TableDef* t = findTable(numLogico);
    if (!t) return -1;
    switch (parts) {
        case 1:
            firstField = 0;
            lastField = t->keyFieldCount - 1;
            return 0;
        case 2:
            firstField = t->keyFieldCount;
            lastField = t->keyFieldCount + t->dataFieldCount - 1;
            return 0;
        case 3:
            firstField = 0;
            lastField = t->keyFieldCount + t->dataFieldCount - 1;
            return 0;
        default:
            return -1;
    }
}

// ---- Record to literal list ----------------------------------------------------------------

int32_t SqlForAbal::extractFieldsFromRecord(int32_t numLogico, int32_t partsMask, const char* record, sDynaList& list) {
    const TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    const int64_t size = static_cast<int64_t>(t->keyLength) + 1 + t->dataLength;
    return extractFieldsFromRecord(numLogico, partsMask, record,
                                   static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), list);
}

namespace {

// Each field of the record that a statement writes, in record order (the key fields for bit 1
// of partsMask, the data fields for bit 2; neither "X" nor "N"), given to take: 0, or the first
// code that stops the walk.
template <typename Take>
int32_t forEachWrittenField(SqlForAbal& b, int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize,
                            Take&& take) {
    static constexpr const char* kLoc = "SqlForAbal::extractFieldsFromRecord";
    const TableDef* t = b.findTable(numLogico);
    if (!t) return 5108;
    if (!record) recordSize = 0;
    for (const FieldDef& f : t->recordFields) {
        const char flag = f.flag();
        if (flag == 'X' || flag == 'N') continue;
        const bool selected = ((partsMask & 1) && f.keyOrder > 0) || ((partsMask & 2) && f.keyOrder == 0);
        if (!selected) continue;
        if (f.offset < 0 || f.length < 0 || static_cast<int64_t>(f.offset) + f.length > recordSize) {
            SqlForAbal::TraceF(900, "APPEND.ESITO", kLoc, numLogico, t->tableName.c_str(),
                               "campo %s (offset = %d, len = %d) oltre il record di %d byte", f.name.c_str(), f.offset,
                               f.length, recordSize);
            return 5557;
        }
        const int32_t rc = take(f);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int32_t SqlForAbal::extractFieldsFromRecord(int32_t numLogico, int32_t partsMask, const char* record,
                                            int32_t recordSize, sDynaList& list) {
    return forEachWrittenField(*this, numLogico, partsMask, record, recordSize, [&](const FieldDef& f) {
        return leggiCampoDaRecordAbal(record, f.offset, f.length, f.type, list);
    });
}

int32_t SqlForAbal::extractLiterals(int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize,
                                    LiteralTexts& out) {
    out.count = 0;
    return forEachWrittenField(*this, numLogico, partsMask, record, recordSize, [&](const FieldDef& f) {
        if (out.texts.size() <= out.count) out.texts.emplace_back();
        std::string& text = out.texts[out.count];
        const int32_t rc = fieldLiteral(record, f.offset, f.length, f.type, text);
        if (rc != 0) return rc;
        ++out.count;
        // The lines the literal list of every append and update has always shown.
        sDynaList::traceAdd("sDynaList::addNewLast", &text, f.type);
        traceLiteral(text, f.offset);
        return int32_t{0};
    });
}

int32_t SqlForAbal::appendLiterals(int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize,
                                   bool named, std::string& out) {
    const TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    // Room for every field the statement may take, made once: the literals are written in place.
    size_t room = 0;
    for (const FieldDef& f : t->recordFields)
        room += (named ? f.name.size() + 1 : 0) + literalRoom(f.type, f.length) + 1;
    const size_t start = out.size();
    out.resize(start + room);
    char* w = out.data() + start;
    const int32_t rc = forEachWrittenField(*this, numLogico, partsMask, record, recordSize, [&](const FieldDef& f) {
        if (!record) return int32_t{5557};
        if (named) {
            std::memcpy(w, f.name.data(), f.name.size());
            w += f.name.size();
            *w++ = '=';
        }
        const int32_t code = writeFieldLiteral(reinterpret_cast<const unsigned char*>(record) + f.offset, f.offset,
                                               f.length, f.type, w, w);
        *w++ = ',';
        return code;
    });
    out.resize(static_cast<size_t>(w - out.data()));
    return rc;
}

// ---- Result row to record buffer -------------------------------------------------------------

namespace {

// A value that its field holds exactly, written into the field's length bytes at dst: a text
// that the code pages leave alone, a plain decimal, a plain integer within range. False for
// any other value, and dst is then left partly written: the field-by-field way writes it again
// with its checks and lines.
[[gnu::always_inline]] inline bool writeExact(const SqlForAbal::RowView& row, int32_t column, int32_t type,
                                              int32_t length, const CharConvTable& charConv, unsigned char* dst) {
    const char* value = row.values[column];
    if (!value) return false;
    const size_t width = static_cast<size_t>(length);
    const size_t n = row.lengths[column];
    switch (type) {
        case kTypeString:
            // A DATE column is rewritten; a zero byte inside the value ends it, and is no
            // printable byte.
            if (n > width || !row.typeOf || row.typeOf(row.fields, column) == 10) return false;
            std::memcpy(dst, value, n);
            std::memset(dst + n, ' ', width - n);
            return charConv.leavesAlone(dst, width);
        case kTypePacked: {
            // A plain decimal after its leading zeros is packed at once, as TextToBcd packs it.
            size_t i = 0;
            while (i < n && value[i] == '0') ++i;
            if (i < n && packPlainDecimal(value, i, n, dst, length)) return true;
            bool surelyExact = false;
            return TextToBcd(value, n, dst, length, surelyExact) != 0 && surelyExact;
        }
        case kTypeInt16:
        case kTypeInt8: {
            const bool wide = type == kTypeInt16;
            if (length < (wide ? 2 : 1) || !plainInteger(value)) return false;
            const int64_t number = leadingDecimal(value);
            if (wide)
                writeInt16(dst, number);
            else
                writeInt8(dst, number);
            return number == (wide ? readInt16(dst) : readInt8(dst));
        }
        default:
            return false;
    }
}

// The rows of this result can be read the short way: the client gave the lengths, and the
// values are the server's own.
bool shortWayRow(const TableDef& table, const SqlForAbal::RowView& row) {
    return table.resultLayout != 0 && row.lengths && !row.converted;
}

// The usual field of a browsed record, written straight from the row: its column found in a
// result of the same select list, a value the field holds exactly, room for it in the buffer.
// False for any other field: fillField then writes it again from the start.
bool fillExact(const TableDef& table, const SqlForAbal::RowView& row, const FieldDef& field,
               const CharConvTable& charConv, char* buffer, int32_t bufferSize, int32_t writePos) {
    const int32_t column = field.resultColumn;
    if (column < 0 || column >= row.columns || field.resolvedLayout != table.resultLayout || !buffer || writePos < 0 ||
        static_cast<int64_t>(writePos) + field.length > bufferSize)
        return false;
    return writeExact(row, column, field.type, field.length, charConv,
                      reinterpret_cast<unsigned char*>(buffer) + writePos);
}

// The part written by its plan, when the plan holds for the fields and the result and every
// value is one its field holds exactly. False otherwise, the buffer then partly written.
bool fillPlanned(const TableDef& table, const SqlForAbal::RowView& row, const std::vector<FieldDef>& fields,
                 const FillPlan& plan, const CharConvTable& charConv, char* buffer, int32_t bufferSize) {
    const uint64_t layout = table.resultLayout;
    if (plan.layout != layout || plan.fields != &fields || !buffer || plan.length > bufferSize) return false;
    unsigned char* dst = reinterpret_cast<unsigned char*>(buffer);
    for (const FillPlan::Step& s : plan.steps) {
        // A field found again elsewhere, or a list changed, ends the plan.
        if (s.field >= fields.size() || s.column >= row.columns) return false;
        const FieldDef& f = fields[s.field];
        if (f.resultColumn != s.column || f.resolvedLayout != layout) return false;
        if (!writeExact(row, s.column, s.type, s.length, charConv, dst)) return false;
        dst += s.length;
    }
    return true;
}

// The plan of a part whose fields were all just read from their columns in this layout; no
// plan when one of them is filled another way.
void makePlan(const TableDef& table, const std::vector<FieldDef>& fields, bool keyPart, FillPlan& plan) {
    plan.layout = 0;
    plan.fields = &fields;
    plan.steps.clear();
    int64_t length = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (f.isKey() != keyPart || f.length <= 0 || f.flag() == 'N') continue;
        if (f.flag() == 'X' || f.resultColumn < 0 || f.resolvedLayout != table.resultLayout) return;
        plan.steps.push_back({static_cast<uint32_t>(i), f.resultColumn, f.length, f.type});
        length += f.length;
    }
    if (plan.steps.empty() || length > INT32_MAX) return;
    plan.length = static_cast<int32_t>(length);
    plan.layout = table.resultLayout;
}

}  // namespace

int32_t MySqlForAbal::fill_field(int32_t numLogico, TableDef& table, bool keyPart, FieldDef& field, char* buffer,
                                 int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) {
    RowView row;
    currentRow(numLogico, row);
    return fillField(numLogico, table, row, keyPart, field, buffer, bufferSize, fieldCounter, writePos);
}

int32_t MySqlForAbal::fillField(int32_t numLogico, TableDef& table, const RowView& row, bool keyPart, FieldDef& field,
                                char* buffer, int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) {
    static constexpr const char* kLoc = "MySqlForAbal::fill_field";
    const char* tn = table.tableName.c_str();
    if (!buffer) bufferSize = 0;

    const int32_t columnCount = row.columns;
    // A column number found in another result holds another column when this result has a
    // column list of its own (a restriction set or ended while browsing, a free query). Found
    // in a result of the same select list, it is the same column.
    const uint64_t layout = table.resultLayout;
    const bool sameLayout = field.resultColumn >= 0 && layout != 0 && field.resolvedLayout == layout;
    if (!sameLayout) {
        const std::string& columnName = readColumnName(field);
        if (field.resultColumn >= 0 &&
            (field.resultColumn >= columnCount ||
             !equalsNoCase(resultColumnName(numLogico, field.resultColumn), columnName.c_str())))
            field.resultColumn = -2;
        if (field.resultColumn < 0) {
            field.resultColumn = -1;
            for (int32_t c = 0; c < columnCount; ++c) {
                if (equalsNoCase(resultColumnName(numLogico, c), columnName.c_str())) {
                    field.resultColumn = c;
                    break;
                }
            }
            TraceF(0, "GETRECORD.SEARCH", kLoc, numLogico, tn, "field %s, indice #%d (valido tra 0 e %d)",
                   columnName.c_str(), field.resultColumn, columnCount - 1);
        }
        if (field.resultColumn < 0 || field.resultColumn >= columnCount) {
            TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn, "campo %s NON trovato", columnName.c_str());
            return 5116;
        }
        field.resolvedLayout = layout;
    }

    const int32_t column = field.resultColumn;
    const char* value = row.values[column];
    // The client's own description of the column, where the row view has it.
    auto columnType = [&] { return row.typeOf ? row.typeOf(row.fields, column) : resultColumnType(numLogico, column); };
    const int32_t recordSize = keyPart ? table.keyLength + 1 : table.dataLength;
    auto tooSmall = [&] {
        TraceF(900, "GETRECORD.BUFFER", kLoc, numLogico, tn, "record size=%d, available buffer size=%d", recordSize,
               bufferSize);
        return 5557;
    };
    const bool fits = writePos >= 0 && static_cast<int64_t>(writePos) + field.length <= bufferSize;
    unsigned char* dst = reinterpret_cast<unsigned char*>(buffer) + (fits ? writePos : 0);

    ++fieldCounter;
    if (!value) {
        if (field.type == kTypeString) table.filledAsIs = false;
        if (TraceOn(10))
            TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                   "field#%d: name = %s, type = %d, len = %d, value = <NULL>", fieldCounter, field.name.c_str(),
                   columnType(), field.length);
        if (!fits) return tooSmall();
        const int32_t rc = writeEmptyValue(field.type, dst, field.length);
        if (rc != 0) {
            TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "TIPO IMPREVISTO");
            return rc;
        }
        rememberLossy(numLogico, table, field, dst, "NULL");
        writePos += field.length;
        return 0;
    }

    if (TraceOn(10)) {
        TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
               "field#%d: name = %s, type = %d, len = %d, value = '%s' (idx=%d)", fieldCounter, field.name.c_str(),
               field.type, field.length, value, column);
        TraceDump(10, "GETRECORD.FILL", kLoc, numLogico, field.name.c_str(), value,
                  static_cast<int32_t>(std::min<size_t>(std::strlen(value), INT32_MAX)));
    }
    if (!fits) return tooSmall();

    const size_t width = static_cast<size_t>(field.length);
    // What the caller got must be the server's value, or the record remembers that it is not.
    const char* lost = nullptr;
    switch (field.type) {
        case kTypeString: {
            if (columnType() == 10) {  // DATE: YYYY-MM-DD into YYYYMMDD
                table.filledAsIs = false;
                if (field.length != 8) {
                    TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn,
                           "campo %s: una DATE richiede lunghezza 8, non %d", field.name.c_str(), field.length);
                    return 5556;
                }
                size_t o = 0;
                for (const char* v = value; *v && o < 8; ++v)
                    if (*v >= '0' && *v <= '9') dst[o++] = static_cast<unsigned char>(*v);
                std::memset(dst + o, ' ', 8 - o);
                break;
            }
            const size_t n = strnlen(value, width);
            std::memcpy(dst, value, n);
            std::memset(dst + n, ' ', width - n);
            const bool asIs = charConv.leavesAlone(dst, width);
            if (!asIs) table.filledAsIs = false;
            size_t full = n == width ? n + std::strlen(value + n) : n;
            while (full > 0 && value[full - 1] == ' ') --full;
            // The field ends at a zero byte: what follows it in the value is not read.
            const bool zeroInside = row.lengths && std::memchr(value, '\0', row.lengths[column]) != nullptr;
            if (zeroInside)
                lost = "a zero byte in the text";
            else if (full > width)
                lost = "a text longer than the field";
            else if (row.converted && !resultColumnExact(numLogico, column))
                lost = "a character outside the Windows code page";
            else if (!asIs && !charConv.roundTrips(dst, width))
                lost = "a character outside the DOS code page";
            break;
        }
        case kTypePacked: {
            const size_t n = std::strlen(value);
            bool surelyExact = false;
            if (!TextToBcd(value, n, dst, field.length, surelyExact)) {
                TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "campo %s: valore '%s' non convertibile",
                       field.name.c_str(), value);
                return 5557;
            }
            if (!surelyExact) {
                ScratchText<64> shown(bcdTextRoom(field.length));
                if (!sameNumber(value, n, shown.data(), BcdToText(dst, field.length, '.', shown.data())))
                    lost = "a number wider than the field";
            }
            break;
        }
        case kTypeInt16:
        case kTypeInt8: {
            const int32_t needed = field.type == kTypeInt16 ? 2 : 1;
            if (field.length < needed) {
                TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "campo %s: lunghezza %d insufficiente",
                       field.name.c_str(), field.length);
                return 5556;
            }
            const int64_t number = leadingDecimal(value);
            if (field.type == kTypeInt16)
                writeInt16(dst, number);
            else
                writeInt8(dst, number);
            const int32_t stored = field.type == kTypeInt16 ? readInt16(dst) : readInt8(dst);
            // A plain integer that the field holds as it is reads back the same.
            if (number != stored || !plainInteger(value)) {
                char shown[16];
                const size_t n = decimalText(stored, shown);
                if (!sameNumber(value, std::strlen(value), shown, n)) lost = "a number wider than the field";
            }
            break;
        }
        default:
            TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "TIPO IMPREVISTO");
            return 5556;
    }
    if (lost) rememberLossy(numLogico, table, field, dst, lost);
    writePos += field.length;
    TraceV(10, "GETRECORD.FILL", kLoc, numLogico, tn,
           "aggiunto field %s, lunghezza = %d, lungh. record a questo momento = %d", field.name.c_str(), field.length,
           writePos);
    return 0;
}

void SqlForAbal::rememberLossy(int32_t numLogico, TableDef& table, const FieldDef& field, const unsigned char* given,
                               const char* lost) {
    // The record's key column, kept with its first unexact field.
    if (table.lossyFields.empty()) {
        table.lossyKey.clear();
        const int32_t c = keyColumnOf(numLogico, table);
        const char* v = c >= 0 ? resultColumnValue(numLogico, c) : nullptr;
        if (v) table.lossyKey = v;
        rtrim(table.lossyKey);
    }
    LossyField f;
    f.name = field.name;
    f.given.assign(reinterpret_cast<const char*>(given), static_cast<size_t>(std::max(field.length, 0)));
    // A text comes back after the caller's code page is converted to the Windows one again.
    if (field.type == kTypeString)
        for (char& c : f.given) c = static_cast<char>(charConv.toWin(charConv.toDos(static_cast<unsigned char>(c))));
    table.lossyFields.push_back(std::move(f));
    TraceF(100, "GETRECORD.LOSSY", "SqlForAbal::rememberLossy", numLogico, table.tableName.c_str(),
           "table %s, field %s: %s; handed back unchanged, it is not written", table.tableName.c_str(),
           field.name.c_str(), lost);
}

int32_t MySqlForAbal::fill_record(int32_t numLogico, bool keyPart, bool useAllFields, char* buffer, int32_t bufferSize,
                                  int32_t& writePos) {
    static constexpr const char* kLoc = "MySqlForAbal::fill_record";
    TableDef* t = findTable(numLogico);
    writePos = 0;
    if (!t) return 5108;
    const char* tn = t->tableName.c_str();
    RowView row;
    if (!currentRow(numLogico, row)) {
        Trace(900, "GETRECORD.BUFFER", kLoc, numLogico, tn, "No db data available. Query + fetch needed.");
        return 78;
    }
    if (!buffer) bufferSize = 0;
    const bool keepBytes = (t->azzeraCampi & (keyPart ? 1 : 2)) != 0;
    int32_t fieldCounter = 0;
    const int32_t recordSize = keyPart ? t->keyLength + 1 : t->dataLength;

    std::vector<FieldDef>& fields = (t->searchFieldsActive > 0 && t->hasSearchFields) ? t->searchFields
                                    : useAllFields                                    ? t->allFields
                                                                                      : t->recordFields;
    if (&fields != &t->recordFields) t->filledAsIs = false;
    // Without the field lines the usual field is copied the short way, and the whole part by its
    // plan once there is one.
    const bool shortWay = !TraceOn(10) && shortWayRow(*t, row);
    FillPlan& plan = t->fillPlans[keyPart ? 0 : 1];
    if (shortWay && fillPlanned(*t, row, fields, plan, charConv, buffer, bufferSize)) {
        writePos = plan.length;
        TraceV(100, "GETRECORD.FILL", kLoc, numLogico, tn, "record size=%d, record(fino al 1o chr0)=%*s", writePos,
               writePos, shownBytes(buffer, writePos));
        return 0;
    }
    bool plannable = shortWay;
    for (FieldDef& f : fields) {
        if (f.isKey() != keyPart || f.length <= 0 || f.flag() == 'N') continue;

        if (f.flag() != 'X') {
            if (shortWay && fillExact(*t, row, f, charConv, buffer, bufferSize, writePos)) {
                ++fieldCounter;
                writePos += f.length;
                continue;
            }
            const int32_t rc = fillField(numLogico, *t, row, keyPart, f, buffer, bufferSize, fieldCounter, writePos);
            if (rc == 5116 && TraceOn(900)) {
                std::string available;
                const int32_t count = std::max(resultColumnCount(numLogico), 0);
                for (int32_t c = 0; c < count; ++c) {
                    if (c) available += ", ";
                    const char* name = resultColumnName(numLogico, c);
                    available += name ? name : "";
                }
                TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "field %s not found. The available fields are: %s",
                       readColumnName(f).c_str(), available.c_str());
            }
            if (rc != 0) return rc;
            continue;
        }

        // A field not read from the server: its default, its old bytes or its empty value.
        plannable = false;
        ++fieldCounter;
        if (f.type == kTypeString) t->filledAsIs = false;
        const bool fits = static_cast<int64_t>(writePos) + f.length <= bufferSize;
        if (TraceOn(10)) {
            if (keepBytes) {
                const int32_t visible = fits ? f.length : std::max(0, std::min(f.length, bufferSize - writePos));
                TraceV(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                       "field#%d: name = %s, type = %d, len = %d, <left-unchanged>=%*s", fieldCounter, f.name.c_str(),
                       f.type, f.length, f.length, shownBytes(buffer ? buffer + writePos : nullptr, visible));
            } else {
                TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                       "field#%d: name = %s, type = %d, len = %d, <not read-in>", fieldCounter, f.name.c_str(), f.type,
                       f.length);
            }
        }
        if (!fits) {
            TraceF(900, "GETRECORD.BUFFER", kLoc, numLogico, tn, "record size=%d, available buffer size=%d", recordSize,
                   bufferSize);
            return 5557;
        }
        unsigned char* dst = reinterpret_cast<unsigned char*>(buffer) + writePos;
        if (writeDefaultValue(f, dst)) {
            TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                   "field#%d: name = %s, type = %d, len = %d, aggiunto valore di default (abilita il dump per vederlo)",
                   fieldCounter, f.name.c_str(), f.type, f.length);
            TraceDump(10, "GETRECORD.FILL", kLoc, numLogico, f.name.c_str(), f.defaultValue.data(),
                      static_cast<int32_t>(f.defaultValue.size()));
            writePos += f.length;
            continue;
        }
        if (keepBytes) {
            TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                   "field#%d: name = %s, type = %d, len = %d, lasciato valore nel buffer (abilita il dump per vederlo)",
                   fieldCounter, f.name.c_str(), f.type, f.length);
        } else {
            const int32_t rc = writeEmptyValue(f.type, dst, f.length);
            if (rc != 0) {
                TraceF(900, "GETRECORD.FILL", kLoc, numLogico, tn, "field %s: TIPO IMPREVISTO", f.name.c_str());
                return rc;
            }
            TraceF(10, "GETRECORD.FILL", kLoc, numLogico, tn,
                   "field#%d: name = %s, type = %d, len = %d, buffer azzerato (abilita il dump per vederlo)",
                   fieldCounter, f.name.c_str(), f.type, f.length);
        }
        TraceDump(10, "GETRECORD.FILL", kLoc, numLogico, f.name.c_str(), dst, f.length);
        writePos += f.length;
    }

    if (plannable && (plan.layout != t->resultLayout || plan.fields != &fields)) makePlan(*t, fields, keyPart, plan);
    TraceV(100, "GETRECORD.FILL", kLoc, numLogico, tn, "record size=%d, record(fino al 1o chr0)=%*s", writePos,
           writePos, shownBytes(buffer, writePos));
    return 0;
}

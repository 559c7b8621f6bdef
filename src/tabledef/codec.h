// The Abal field formats and their conversion to and from SQL text: escaping, packed
// decimals, 16- and 8-bit integers, empty and default values, literals from a record buffer,
// and the field numbering used by the field-level exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "log/lazyformat.h"
#include "tabledef/TableDef.h"

class sDynaList;

// The first length bytes of text up to a zero byte, as trace lines show them; read only when a
// line is taken.
lazyformat::Bounded shownBytes(const char* text, int32_t length);

// ---- Escaping -----------------------------------------------------------------------------
// Each ' and each \ is doubled.
constexpr int kQuoteOpen = 1;   // a ' before the text
constexpr int kQuoteClose = 2;  // a ' after the text

// Bounded form: at most dstSize-1 bytes and a zero byte (nothing when dstSize is 0). A doubled
// character is never split. False when the output was cut.
bool sqlEscape(int quoteFlags, const char* src, size_t len, char* dst, size_t dstSize);
// Allocating form, no quotes.
std::string sqlEscape(const char* src, size_t len);
// In place, no quotes.
void sqlEscape(std::string& text);

// ---- Packed decimal ---------------------------------------------------------------------
// Nibbles: 0-9 digits, 0xA separator, 0xB minus, 0xC plus, 0xF end; bytes after the end 0xFF.
constexpr unsigned char kNibbleSeparator = 0xA;
constexpr unsigned char kNibbleMinus = 0xB;
constexpr unsigned char kNibblePlus = 0xC;
constexpr unsigned char kNibbleEnd = 0xF;

// The zero value of a field of length bytes ("0.0").
void BcdEmpty(unsigned char* out, int32_t length);
// 1 on success, 0 when the text holds a character that is not part of a number (out is then
// partly written). Reads at most textLen bytes and stops at a zero byte.
int TextToBcd(const char* text, size_t textLen, unsigned char* out, int32_t length);
// The same, telling besides when the field is sure to hold the text's number: the text is a plain
// decimal (an optional "-" first, then digits and at most one ".") and every nibble found room.
// A false surelyExact says nothing either way.
int TextToBcd(const char* text, size_t textLen, unsigned char* out, int32_t length, bool& surelyExact);
int TextToBcd(const char* text, unsigned char* out, int32_t length);
void BcdToText(const unsigned char* bcd, int32_t length, char separator, std::string& out);
// The same into out, which has room for bcdTextRoom(length) bytes; returns the length.
size_t BcdToText(const unsigned char* bcd, int32_t length, char separator, char* out);
// Two bytes for every nibble at the most (a point after no digit takes a "0" before it).
inline size_t bcdTextRoom(int32_t length) { return length > 0 ? 4 * static_cast<size_t>(length) + 1 : 1; }
// What BcdToText gives for a value the server takes as a number: [-]digits[.digits].
bool isPlainDecimal(const char* text, size_t size);

// ---- Integers (high byte first) -----------------------------------------------------------
inline int32_t readInt16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
inline void writeInt16(unsigned char* p, int64_t v) {
    p[0] = static_cast<unsigned char>((static_cast<uint64_t>(v) >> 8) & 0xFF);
    p[1] = static_cast<unsigned char>(static_cast<uint64_t>(v) & 0xFF);
}
inline int32_t readInt8(const unsigned char* p) { return static_cast<int8_t>(p[0]); }
inline void writeInt8(unsigned char* p, int64_t v) {
    p[0] = static_cast<unsigned char>(static_cast<uint64_t>(v) & 0xFF);
}
// Leading blanks, sign and digits of a decimal text, saturated to 64 bits; 0 without digits.
int64_t leadingDecimal(const char* text);

// ---- Literals from a record -------------------------------------------------------------
// Size of the work area for one field's SQL text: a text of this many characters or more is
// refused with 5557.
constexpr int32_t kLiteralWorkArea = 10000;
constexpr int32_t kStringLiteralLimit = 9998;

// Appends the SQL literal of one field (length bytes at offset of record) to list as an owned
// std::string* tagged with the type. 0; 5557 when the literal does not fit the work area; 5556
// for a type without an SQL form, a packed decimal that does not read as a number, or an
// integer field shorter than its format. A string field ends at its first zero byte, as a
// statement text would.
int32_t leggiCampoDaRecordAbal(const char* record, int32_t offset, int32_t length, int32_t type, sDynaList& list);
// Frees the std::string payloads of a literal list and empties it.
void freeLiteralList(sDynaList& list);

// ---- Empty and default values -------------------------------------------------------------
// Writes length bytes of the type's empty value at dst: 0, or 5556 for an unknown type.
int32_t writeEmptyValue(int32_t type, unsigned char* dst, int32_t length);
// Writes the field's default into its length bytes at dst; false (nothing written) when the
// field has no default.
bool writeDefaultValue(const FieldDef& field, unsigned char* dst);

// ---- Field numbering ----------------------------------------------------------------------
// Offset, length and type of a field number; -1 and type 4 outside 0 .. count-1.
int32_t fieldInfo(const TableDef& table, int32_t number, int32_t& offset, int32_t& length, int32_t& type);

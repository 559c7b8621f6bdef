/*
 * Turns a result code into its text. The pairs in kTexts are copied at compile time into
 * TextTable, a dense array with one slot for each code from 5001 to 5564, so errorText finds a
 * text with one subtraction and an index. Code 0 answers "". Any code without a text, inside the
 * range or outside it, is formatted as "Error<code>" into one shared static buffer, so that
 * pointer holds only until the next such call.
 */
#include "frame/errors.h"

#include <cstdio>

namespace {
// 32 bytes fit the longest possible result, "Error-2147483648", with its terminator.
char gErrorTextBuffer[32];

struct CodeText {
    int32_t code;
    const char* text;
};

// {0, ""} lies outside the range, so TextTable skips it and errorText answers 0 itself.
constexpr CodeText kTexts[] = {
    {0, ""},
    {5001, "Sql Field does not exists"},
    {5002, "Sql Table creation Error"},
    {5003, "Sql Record Append Error"},
    {5004, "Sql Record Delete Error"},
    {5005, "Sql Drop Table Error"},
    {5006, "Sql Fetch Error"},
    {5007, "Sql Record Update Error"},
    {5008, "Sql Record Already exists"},
    {5009, "Sql Index Already exists"},
    {5010, "Sql Trigger Already exists"},
    {5011, "Sql Trigger does not exists"},
    {5099, "Invalid SQL query"},
    {5100, "Could not connect to DBMS"},
    {5101, "No System Sql Tables"},
    {5102, "Empty Record"},
    {5103, "logic number already open"},
    {5104, "Sql not initialized yet"},
    {5105, "Could not open table"},
    {5106, "Could Not allocate Dbms memory"},
    {5107, "Could not connect to DBMS"},
    {5108, "DBMS not connected or invalid logic number specified"},
    {5109, "Table not open"},
    {5110, "Table already exists"},
    {5111, "Table does not exists"},
    {5112, "Table not Open"},
    {5113, "Sharing Lock"},
    {5114, "Already Locked"},
    {5115, "Can not Lock"},
    {5116, "Generic error on field"},
    {5118, "Error composing the key; more records with the same key"},
    {5555, "General Protection Error"},
    {5556, "Unexpected Error"},
    {5557, "Buffer Overflow"},
    {5558, "Memory allocation Error"},
    {5559, "Invalid Parameters"},
    {5560, "Invalid DBMS"},
    {5561, "LOG Open Error"},
    {5562, "LOG Error"},
    {5563, "Search Missed"},
    {5564, "Index out of Range"},
};

// The codes with a text lie between 5001 and 5564 (and 0): one slot per code in that range, so
// that every end line finds its text at once.
constexpr int32_t kFirst = 5001;
constexpr int32_t kLast = 5564;

struct TextTable {
    // Slots for codes with no entry, such as 5012 to 5098, stay null and fall through to the
    // formatted text.
    const char* text[kLast - kFirst + 1] = {};
    constexpr TextTable() {
        for (const CodeText& ct : kTexts)
            if (ct.code >= kFirst && ct.code <= kLast) text[ct.code - kFirst] = ct.text;
    }
};
constexpr TextTable kTable;

}  // namespace

const char* errorText(int32_t code) {
    if (code == 0) return "";
    if (code >= kFirst && code <= kLast)
        if (const char* text = kTable.text[code - kFirst]) return text;
    std::snprintf(gErrorTextBuffer, sizeof gErrorTextBuffer, "Error%d", code);
    return gErrorTextBuffer;
}

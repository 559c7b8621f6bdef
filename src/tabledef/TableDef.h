// Definition and state of one open logical number: its fields, its Abal indexes, its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/namepool.h"

// Field types from the structure string's type letter.
enum FieldType : int32_t {
    kTypeString = 0,   // "$"
    kTypePacked = 1,   // "N"
    kTypeInt16 = 2,    // "%"
    kTypeInt8 = 3,     // "#"
    kTypeUnknown = 4,  // anything else
};

// Fixed widths of the definition texts, terminator included; longer input is cut.
constexpr size_t kFieldNameWidth = 17;
constexpr size_t kSqlFlagWidth = 17;
constexpr size_t kSqlNameWidth = 25;

struct FieldDef {
    std::string name;     // at most kFieldNameWidth-1 characters
    std::string sqlFlag;  // "=", "X", "N", "I" or an alias column name
    int32_t type = kTypeUnknown;
    int32_t length = 0;
    int32_t keyOrder = 0;
    int32_t resultColumn = -2;  // -2: not yet looked up in the current result
    // The column layout (TableDef::resultLayout) resultColumn was found in; 0 for none.
    uint64_t resolvedLayout = 0;
    int32_t offset = 0;
    std::string sqlName;  // column name as the server spells it
    int32_t sqlTypeClass = 5;
    int32_t charMaxLength = 0;
    int32_t numericPrecision = 0;
    int32_t numericScale = 0;
    std::string defaultValue;  // bytes set by Sql_SetXDefaultValue
    bool hasDefault = false;

    char flag() const { return sqlFlag.empty() ? '\0' : sqlFlag[0]; }
    bool isKey() const { return keyOrder > 0; }
};

// The fields of one part of the record (key or data) as read from results of one column
// layout (TableDef::resultLayout), made once every one of them was found there and none is
// filled another way: their columns in record order, so that reading a record walks them alone.
struct FillPlan {
    struct Step {
        uint32_t field;  // its place in the field list
        int32_t column;
        int32_t length;
        int32_t type;
    };
    const std::vector<FieldDef>* fields = nullptr;  // the field list it was made from
    uint64_t layout = 0;                            // 0: none
    int32_t length = 0;                             // the part's bytes
    std::vector<Step> steps;
};

struct IndexDef {
    std::string name;
    bool hasKeyColumn = false;
    FieldDef keyColumn;  // valid when hasKeyColumn
    std::vector<std::string> memberNames;
    std::vector<int32_t> segments;  // (length << 16) | (offset & 0xFFFF) per member found
    // The key column's place in results of one layout (TableDef::resultLayout), as last found
    // by its name; keyLayout 0: not known.
    uint64_t keyLayout = 0;
    int32_t keyFound = -1;
};

// The client library's result of the last query on a logical number and its current row.
// Only the back-end that made it knows the real types.
struct ResultSet {
    void* result = nullptr;
    char** row = nullptr;
    unsigned long* lengths = nullptr;
};

// The current row in the Windows code page when the server's row had a value outside ASCII:
// the result set's row then points into it. The server's own values stay readable beside it.
struct RowText {
    std::vector<std::string> values;
    std::vector<char*> pointers;
    std::vector<unsigned long> lengths;
    std::vector<unsigned char> exact;  // per column: the value is the server's text exactly
    char** serverRow = nullptr;
    unsigned long* serverLengths = nullptr;
};

// A field of the record last read that could not be given exactly as the server holds it (a
// character the code pages have not, NULL, a number or text wider than the field): the bytes
// the caller got for it, as they come back once the caller's code page is converted again.
// Handed back unchanged, the field is left out of the write, so that its column keeps the
// server's value.
struct LossyField {
    std::string name;
    std::string given;
};

struct TableDef {
    ResultSet resultSet;
    RowText rowText;
    std::vector<LossyField> lossyFields;
    std::string lossyKey;  // the key column of the record they belong to, as read
    // The record last read has only bytes in its text fields that the code pages leave alone:
    // it is in the caller's code page as it stands.
    bool filledAsIs = false;
    bool hasResultSet = false;
    bool holdsConnection = false;  // a full open holds one use of the shared connection
    PooledName tableName;

    // Navigation texts (search and browse).
    std::string selectList;
    std::string keyColumnName;
    std::string orderAsc;
    std::string orderDesc;
    std::string currentKey;
    bool currentKeyIsLiteral = false;  // currentKey is a whole literal: the server's exact key
    std::string upQuery, downQuery, upOperator, downOperator;
    // The columns of a keyed statement are those of the select list it was composed from, in
    // its order: every composition of a select list has a number of its own (selectVersion),
    // the browse statements remember theirs (upLayout, downLayout), and so does the current
    // result (resultLayout, 0 for a result of any other statement). A column found by name in
    // one result of a layout is the same column in every other.
    uint64_t selectVersion = 0;
    uint64_t upLayout = 0, downLayout = 0;
    uint64_t resultLayout = 0;
    bool hasUpDown = false;
    std::string searchFilter;
    bool hasSearchFilter = false;

    std::vector<FieldDef> searchFields;
    bool hasSearchFields = false;
    std::vector<FieldDef> recordFields;
    std::vector<FieldDef> allFields;
    std::vector<IndexDef> indexes;
    int32_t activeIndex = -1;  // position in indexes, -1 none
    int32_t keyLength = 0;
    int32_t dataLength = 0;
    int32_t azzeraCampi = 0;

    // Browse state.
    int32_t readAheadCount = 0;
    int32_t readAheadSize = 0;
    bool recordModified = false;
    std::string modifiedKey;
    bool readAheadActive = false;
    int32_t searchFilterState = 0;

    // Names this number's record locks may still carry after renames their rows could not follow.
    std::vector<std::string> formerLockNames;

    int32_t searchFieldsActive = 0;
    bool isMainTable = false;
    int32_t controlli = 0;

    // The key part's plan and the data part's.
    FillPlan fillPlans[2];
    // After the fields of a list change in place: plans made from them no longer hold.
    void forgetFillPlans() { fillPlans[0].layout = fillPlans[1].layout = 0; }

    // Field numbering for the field-level exports, built after a successful open.
    int32_t keyFieldCount = 0;
    int32_t dataFieldCount = 0;
    std::vector<int32_t> fieldOffsets, fieldLengths, fieldTypes;

    IndexDef* activeIndexDef() {
        return activeIndex >= 0 && activeIndex < static_cast<int32_t>(indexes.size()) ? &indexes[activeIndex] : nullptr;
    }
    const IndexDef* activeIndexDef() const { return const_cast<TableDef*>(this)->activeIndexDef(); }
};

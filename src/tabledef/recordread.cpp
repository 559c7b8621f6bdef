// The current row handed to the caller: the whole record, one column by name or by number,
// and the two text helpers (a caller text as an SQL literal, defaults for unread fields).
#include <algorithm>
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace {

// Checks shared by the reads of the current row; 0 when there is one.
int32_t currentRowCheck(SqlForAbal& b, int32_t numLogico, SqlForAbal::Literal tag, SqlForAbal::Literal loc) {
    if (b.stato != 0 || !b.findTable(numLogico)) {
        SqlForAbal::Trace(200, tag, loc, numLogico, b.tableNameOf(numLogico), "DATABASE O INDICE SBAGLIATO");
        return 5108;
    }
    if (!b.hasConnection()) {
        SqlForAbal::Trace(200, tag, loc, numLogico, b.tableNameOf(numLogico), "ERRORE TABELLA CHIUSA");
        return 5109;
    }
    if (!b.hasCurrentRow(numLogico)) {
        SqlForAbal::Trace(200, tag, loc, numLogico, b.tableNameOf(numLogico), "ERRORE RECORD VUOTO");
        return 5102;
    }
    return 0;
}

// A value and its terminator into a caller buffer whose last byte is always a zero.
void copyValue(char* buffer, int32_t size, const char* value, size_t length) {
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
    buffer[size - 1] = '\0';
}

}  // namespace

int32_t SqlForAbal::get_record(int32_t numLogico, int32_t opzione, char* buffer, int32_t bufferSize) {
    static constexpr const char* kLoc = "SqlForAbal::get_record";
    Trace(200, "GETRECORD.START", kLoc, numLogico, tableNameOf(numLogico), "");
    int32_t rc = currentRowCheck(*this, numLogico, "GETRECORD.ESITO", kLoc);
    if (rc != 0) return rc;
    TableDef* t = findTable(numLogico);
    const char* tn = t->tableName.c_str();
    Trace(200, "GETRECORD.ESITO", kLoc, numLogico, tn, "ok, record esiste");

    if (!buffer) bufferSize = 0;
    beginRecordRead(numLogico, *t);
    const int64_t needed = static_cast<int64_t>(t->dataLength) + (opzione ? static_cast<int64_t>(t->keyLength) + 1 : 0);
    if (needed > bufferSize) {
        TraceF(900, "GETRECORD.ERRORE", kLoc, numLogico, tn,
               "dimensione variabile = %d INSUFFICIENTE, servono %d caratteri", bufferSize,
               static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX)));
        return 5557;
    }

    int32_t dataStart = 0;
    if (opzione) {
        int32_t keyWritten = 0;
        rc = fill_record(numLogico, true, false, buffer, bufferSize, keyWritten);
        if (rc != 0) {
            Trace(1, "GETRECORD.ESITO", kLoc, numLogico, tn, "ERR CHIAVE NON TROVATA");
            return rc;
        }
        TraceV(200, "GETRECORD.FILL", kLoc, numLogico, tn, "key len = %d, key = '%*s'", keyWritten, keyWritten,
               shownBytes(buffer, keyWritten));
        dataStart = keyWritten + 1;  // the separator byte stays as the caller left it
    }
    int32_t dataWritten = 0;
    rc = fill_record(numLogico, false, false, buffer + dataStart, bufferSize - dataStart, dataWritten);
    if (rc != 0) {
        Trace(200, "GETRECORD.ESITO", kLoc, numLogico, tn, "ERRORE IN FILL RECORD");
        return rc;
    }
    const int32_t total = dataStart + dataWritten;
    TraceV(200, "GETRECORD.VALORE", kLoc, numLogico, tn, "record len = %d, record = %*s", total, total,
           shownBytes(buffer, total));
    return 0;
}

void SqlForAbal::beginRecordRead(int32_t, TableDef& table) {
    table.lossyFields.clear();
    table.lossyKey.clear();
    // Each text field read clears it unless its bytes are left alone; the numbering the
    // conversion goes by must hold the same fields as the record.
    table.filledAsIs = table.recordFields.size() == table.allFields.size();
}

int32_t SqlForAbal::readfield_str(int32_t numLogico, const char* nomecampo, char* buffer, int32_t bufferSize) {
    static constexpr const char* kLoc = "SqlForAbal::readfield_str";
    int32_t rc = currentRowCheck(*this, numLogico, "READFIELD.ESITO", kLoc);
    if (rc != 0) return rc;
    const int32_t count = resultColumnCount(numLogico);
    int32_t column = -1;
    for (int32_t c = 0; nomecampo && c < count; ++c) {
        const char* name = resultColumnName(numLogico, c);
        if (name && equalsNoCase(name, nomecampo)) {
            column = c;
            break;
        }
    }
    if (column < 0) {
        TraceF(200, "READFIELD.ESITO", kLoc, numLogico, tableNameOf(numLogico), "campo %s non presente",
               nomecampo ? nomecampo : "(null)");
        return 5001;
    }
    const char* value = resultColumnValue(numLogico, column);
    if (!value) value = "";
    const size_t length = std::strlen(value);
    if (!buffer || bufferSize <= 0 || length >= static_cast<size_t>(bufferSize)) return 5557;
    copyValue(buffer, bufferSize, value, length);
    return 0;
}

int32_t SqlForAbal::readfield(int32_t numLogico, int32_t numCampo, char* nameBuffer, int32_t nameSize,
                              char* valueBuffer, int32_t valueSize) {
    static constexpr const char* kLoc = "SqlForAbal::readfield";
    // Called for every field of a row: the table is found once and the column asked for in
    // one call, in place of asking the back-end for each of its facts.
    TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
    const char* name = nullptr;
    const char* value = nullptr;
    const int32_t columns = t && hasConnection() ? currentColumn(numLogico, numCampo, name, value) : -1;
    if (columns < 0) {
        const int32_t rc = currentRowCheck(*this, numLogico, "READFIELD.ESITO", kLoc);
        return rc != 0 ? rc : 5102;
    }
    if (numCampo < 0 || numCampo >= columns) return 5001;
    if (!name) name = "";
    if (!value) value = "";
    const size_t nameLength = std::strlen(name), valueLength = std::strlen(value);
    if (!nameBuffer || nameSize <= 0 || nameLength >= static_cast<size_t>(nameSize)) return 5557;
    if (!valueBuffer || valueSize <= 0 || valueLength >= static_cast<size_t>(valueSize)) return 5557;
    copyValue(nameBuffer, nameSize, name, nameLength);
    copyValue(valueBuffer, valueSize, value, valueLength);
    // The value of a text field of the table's record is handed over in the DOS page.
    if (static_cast<size_t>(numCampo) < t->fieldTypes.size() &&
        t->fieldTypes[static_cast<size_t>(numCampo)] == kTypeString)
        charConv.winToDosBuffer(valueBuffer, static_cast<int32_t>(valueLength));
    return 0;
}

std::string SqlForAbal::prepareString(const char* source, int32_t sourceLength) {
    const size_t length = sourceLength < 0 ? std::strlen(source) : strnlen(source, static_cast<size_t>(sourceLength));
    std::string text(source, length);
    trim(text);
    for (char& c : text) c = static_cast<char>(charConv.toWin(static_cast<unsigned char>(c)));
    sqlEscape(text);
    return "'" + text + "'";
}

int32_t SqlForAbal::SetXDefaultValue(int32_t numLogico, char* campi, int32_t& failedItem) {
    failedItem = 0;
    if (stato != 0 || !findTable(numLogico)) return 5108;
    if (!campi) return 5559;
    const std::string list = campi;
    size_t start = 0;
    for (int32_t item = 1; start < list.size(); ++item) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string text = list.substr(start, comma - start);
        start = comma + 1;
        if (text.empty()) break;  // two commas in a row end the list
        failedItem = item;
        trim(text);
        const size_t equals = text.find('=');
        if (equals == std::string::npos) return 5117;
        std::string name = text.substr(0, equals), value = text.substr(equals + 1);
        trim(name);
        trim(value);

        std::string bytes;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            bytes = value.substr(1, value.size() - 2);
        } else if (!value.empty() && value[0] >= '0' && value[0] <= '9' && value.find('(') != std::string::npos) {
            // A fill pattern: byte code(count), for example 32(10) for ten blanks.
            const int64_t code = leadingDecimal(value.c_str());
            const int64_t count = leadingDecimal(value.c_str() + value.find('(') + 1);
            if (code > 255 || count < 0 || count > kMaxRecordLength) return 5117;
            bytes.assign(static_cast<size_t>(count), static_cast<char>(code));
        } else {
            return 5117;
        }
        const int32_t rc = setDefaultValue(numLogico, name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
        if (rc != 0) return rc;
    }
    failedItem = 0;
    return 0;
}

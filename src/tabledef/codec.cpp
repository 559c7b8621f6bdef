// Placeholder; replaced by the record codec.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/MySqlForAbal.h"

int32_t SqlForAbal::extractFieldsFromRecord(int32_t numLogico, int32_t partsMask, const char* record, sDynaList& list) {
    return 5556;
}
void SqlForAbal::buildFieldPositions(TableDef& table) {}
int32_t SqlForAbal::recordLength(int32_t numLogico, int32_t parts) { return -1; }
int32_t SqlForAbal::fieldRange(int32_t numLogico, int32_t parts, int32_t& firstField, int32_t& lastField) {
    return -1;
}
int32_t SqlForAbal::setDefaultValue(int32_t numLogico, const char* fieldName, const char* value, int32_t length) {
    return 5556;
}
int32_t MySqlForAbal::fill_field(int32_t numLogico, TableDef& table, bool keyPart, FieldDef& field, char* buffer, int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) { return 5556; }
int32_t MySqlForAbal::fill_record(int32_t numLogico, bool keyPart, bool useAllFields, char* buffer, int32_t bufferSize, int32_t& writePos) { return 5556; }

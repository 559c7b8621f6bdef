// Placeholder; replaced by the record codec.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlForAbal.h"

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

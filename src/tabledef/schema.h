// Facts shared by the table creation text and the reading of the server's column catalogue.
#pragma once

#include <cstdint>
#include <string>

#include "tabledef/TableDef.h"

// sqlTypeClass of an information_schema DATA_TYPE: 0 char, 1 varchar, 2 numeric, 3 date,
// 5 anything else (and absent).
int32_t sqlTypeClassOf(const char* dataType);
// The column type of a field in CREATE TABLE, for example "CHAR(6) BINARY" or "DECIMAL(18,6)".
std::string columnTypeText(const FieldDef& field);

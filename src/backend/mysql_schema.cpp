// Placeholder; replaced by schema discovery over information_schema.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/MySqlForAbal.h"

int32_t MySqlForAbal::filltabledef_fromsql(int32_t numLogico, const char* tableName) { return 5556; }

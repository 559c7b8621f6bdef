// Placeholder; replaced by schema discovery.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/MySqlForAbal.h"

int32_t SqlForAbal::controlloEsistenzaCampi(int32_t numLogico) { return 0; }
void MySqlForAbal::columnDefinitionSql(const FieldDef& field, std::string& out, bool unique, const char* defaultValue) {  }
int32_t MySqlForAbal::CreateTableInternal(int32_t creationOptions, const char* tableName, int32_t numLogico, const char* struttura, const char* indice) { return 5556; }

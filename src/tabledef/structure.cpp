// Placeholder; replaced by the structure-string parser.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlForAbal.h"

int32_t SqlForAbal::filltabledef_fromabal(int32_t numLogico, const char* struttura, const char* indici,
                                          const char* indice, int32_t bMainTable) {
    return 5556;
}

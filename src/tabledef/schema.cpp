// Placeholder; replaced by schema discovery.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlForAbal.h"

int32_t SqlForAbal::controlloEsistenzaCampi(int32_t numLogico) { return 0; }

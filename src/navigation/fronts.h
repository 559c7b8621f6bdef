// The export fronts of search and browse: the caller's buffers converted in place, the
// begin and end lines, the back-end operation. Each returns 5104 before Sql_Init.
#pragma once

#include <cstdint>

namespace fronts {

int32_t search(int32_t numLogico, char* chiave, int32_t qtCache) noexcept;
int32_t searchOptimized(int32_t numLogico, int32_t numLogicoRif, char* chiave, char* dati, int32_t datiSize) noexcept;
int32_t searchFieldsSet(int32_t numLogico, const char* fields) noexcept;
int32_t searchFilterGet(int32_t numLogico, char* buffer, int32_t size) noexcept;
int32_t searchFilterSet(int32_t numLogico, const char* filter) noexcept;
int32_t up(int32_t numLogico) noexcept;
int32_t down(int32_t numLogico) noexcept;

int32_t appendRecord(int32_t numLogico, char* pChiave, char* pDati) noexcept;
int32_t updateRecord(int32_t numLogico, char* chiave, char* dati) noexcept;
int32_t deleteRecord(int32_t numLogico, char* chiave) noexcept;

}  // namespace fronts

// Exception guard of the navigation and record operations: a fault inside becomes a result code
// and a trace line under the operation's own tag, never an exception across an export.
#pragma once

#include <cstdint>
#include <new>

#include "backend/SqlForAbal.h"

namespace navigation {

// faultText: the operation's own text for a fault; memory that ran out has a text of its own.
template <typename Op>
int32_t guardedOp(SqlForAbal::Literal argument, SqlForAbal::Literal codeLocation, int32_t numLogico,
                  const char* tableName, SqlForAbal::Literal faultText, Op&& op) {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        SqlForAbal::Trace(200, argument, codeLocation, numLogico, tableName, "ERRORE ALLOCAZIONE MEMORIA");
        return 5558;
    } catch (...) {
        SqlForAbal::Trace(200, argument, codeLocation, numLogico, tableName, faultText.text);
        return 5555;
    }
}

}  // namespace navigation

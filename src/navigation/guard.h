// Exception guard of the navigation and record operations: a fault inside becomes a result code
// and a trace line under the operation's own tag, never an exception across an export.
#pragma once

#include <cstdint>
#include <new>

#include "backend/SqlForAbal.h"

namespace navigation {

template <typename Op>
int32_t guardedOp(SqlForAbal::Literal argument, SqlForAbal::Literal codeLocation, int32_t numLogico,
                  const char* message, Op&& op) {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        SqlForAbal::Trace(200, argument, codeLocation, numLogico, "", message);
        return 5558;
    } catch (...) {
        SqlForAbal::Trace(200, argument, codeLocation, numLogico, "", message);
        return 5555;
    }
}

}  // namespace navigation

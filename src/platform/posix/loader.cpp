// Load and unload of the library: the process attach and detach notifications.
#include "frame/state.h"

namespace {

__attribute__((constructor)) void processAttach() {
    gBackend = nullptr;
    gTraceLog = nullptr;
}

// Releases everything as Sql_Close does, without a trace line.
__attribute__((destructor)) void processDetach() { releaseProcessState(); }

}  // namespace

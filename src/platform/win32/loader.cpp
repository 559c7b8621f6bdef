// Load and unload of the library: the process attach and detach notifications.
#include <windows.h>

#include "frame/state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            gBackend = nullptr;
            gTraceLog = nullptr;
            break;
        case DLL_PROCESS_DETACH:
            // Releases everything as Sql_Close does, without a trace line.
            releaseProcessState();
            break;
        default:  // thread attach and detach: nothing
            break;
    }
    return TRUE;
}

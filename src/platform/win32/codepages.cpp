// DOS (OEM) and Windows (ANSI) code pages as the system has them, converted by Windows itself.
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {

int defaultAnsiCodePage() {
    char buf[8] = {0};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, buf, sizeof buf) > 0) {
        int cp = std::atoi(buf);
        if (cp > 0) return cp;
    }
    return static_cast<int>(GetACP());
}

// Both convert in place, as the Windows functions allow for their ANSI form.
void oemToAnsi(char* buffer, uint32_t len) {
    if (buffer && len > 0) OemToCharBuffA(buffer, buffer, len);
}

void ansiToOem(char* buffer, uint32_t len) {
    if (buffer && len > 0) CharToOemBuffA(buffer, buffer, len);
}

}  // namespace platform

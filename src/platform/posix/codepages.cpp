// Placeholder; replaced by the iconv code-page conversions.
#include "platform/platform.h"

namespace platform {
int defaultAnsiCodePage() { return 1252; }
void oemToAnsi(char*, uint32_t) {}
void ansiToOem(char*, uint32_t) {}
}  // namespace platform

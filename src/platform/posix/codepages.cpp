// DOS (OEM) page 850 and Windows (ANSI) page 1252, from the Windows build's own tables: the same
// DOS text becomes the same Windows bytes on both builds, whatever the system locale.
#include "platform/platform.h"
#include "platform/posix/codepage_tables.h"

namespace platform {

namespace {

void apply(const unsigned char (&table)[256], char* buffer, uint32_t len) {
    if (!buffer) return;
    for (uint32_t i = 0; i < len; ++i) buffer[i] = static_cast<char>(table[static_cast<unsigned char>(buffer[i])]);
}

}  // namespace

int defaultAnsiCodePage() { return 1252; }

void oemToAnsi(char* buffer, uint32_t len) { apply(codepages::kOemToAnsi, buffer, len); }

void ansiToOem(char* buffer, uint32_t len) { apply(codepages::kAnsiToOem, buffer, len); }

}  // namespace platform

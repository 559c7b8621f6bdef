// printf-style format checking for our own formatting functions. On mingw GCC's "printf"
// archetype means Microsoft's rules (it rejects %zu); "gnu_printf" matches the C library that
// build uses.
#pragma once

#if defined(__MINGW32__)
#define PIRASQL_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(gnu_printf, formatIndex, firstArg)))
#else
#define PIRASQL_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#endif

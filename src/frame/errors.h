// Result codes and their texts.
#pragma once

#include <cstdint>

#include "pirasql.h"

// The library's text for a code: a constant for known codes, "" for 0, otherwise "Error%d"
// formatted into one shared buffer that the next unknown code overwrites.
const char* errorText(int32_t code);

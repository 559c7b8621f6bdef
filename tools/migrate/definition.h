// The record a structure text describes, worked out as the library's open does but without a
// server: so a file can be checked against it before anything is written.
#pragma once

#include <cstdint>
#include <string>

namespace migrate {

struct Layout {
    int32_t keyLength = 0;
    int32_t dataLength = 0;
    bool newline = false;  // each record is followed by one '\n'
    // Bytes of one record in the file: the key part, the data part, and the newline if any.
    int64_t recordBytes() const { return int64_t{keyLength} + dataLength + (newline ? 1 : 0); }
};

// Builds the definition from the structure and index texts with the library's own parser, the
// index being the one named (empty: the first of the list). Also refuses a text the parser takes
// only in part (a field description it stops at, a name given twice) and a record without
// bytes. 0 and the layout, or the library's result code and reason.
int32_t describeRecord(const std::string& structure, const std::string& indexes, const std::string& index, Layout& out,
                       std::string& reason);

// The name of the first index of an index list; empty when it names none.
std::string firstIndexName(const std::string& indexes);

}  // namespace migrate

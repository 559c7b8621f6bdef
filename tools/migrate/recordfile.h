// Files of fixed-width records: the check that a file holds whole records only, and a reader
// that hands them out one at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "definition.h"

namespace migrate {

// Counts the records of the file at path and checks that it holds whole records only: its size
// a multiple of the record's, and with a newline layout a '\n' closing every record. False with
// a reason that names the first record at fault (numbered from 1) when it does not.
bool checkRecordFile(const std::string& path, const Layout& layout, uint64_t& records, std::string& reason);

class RecordReader {
public:
    RecordReader(const Layout& layout) : layout_(layout) {}
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Opens the file positioned after the first skip records; false with a reason.
    bool open(const std::string& path, uint64_t skip, std::string& reason);
    // The next record's key and data parts (recordBytes long), or nullptr at the end of the file
    // or on a read error (failed() then says so).
    const char* next();
    bool failed() const { return failed_; }

private:
    Layout layout_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    size_t filled_ = 0, used_ = 0;
    bool failed_ = false;
};

}  // namespace migrate

/*
 * Validates and reads files of fixed-width records whose width comes from Layout::recordBytes.
 * checkRecordFile counts records from the file size and, for newline layouts, reads the file in
 * roughly megabyte chunks to check the last byte of each record. RecordReader relies on that
 * check: open seeks past skip records and sizes one buffer, and next hands out pointers into that
 * buffer, refilling it with whole records. A record's bytes are overwritten once a later next call
 * refills the buffer.
 */
#include "recordfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace migrate {

namespace {

// About a megabyte of whole records per read.
size_t chunkRecords(int64_t recordBytes) {
    // For example, 100-byte records give 1048576 / 100 = 10485 records per chunk; a record wider
    // than 1 MiB still gives 1, and a width of 0 or less is treated as 1.
    return static_cast<size_t>(std::max<int64_t>(1, (int64_t{1} << 20) / std::max<int64_t>(recordBytes, 1)));
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

bool checkRecordFile(const std::string& path, const Layout& layout, uint64_t& records, std::string& reason) {
    records = 0;
    const int64_t length = layout.recordBytes();
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        reason = "'" + path + "' is not a file that can be read";
        return false;
    }
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        reason = "cannot read the size of '" + path + "': " + ec.message();
        return false;
    }
    // For example, 1050 bytes of 100-byte records give 10 whole records and 50 bytes left,
    // reported as "record 11 is short".
    const uint64_t whole = size / static_cast<uint64_t>(length);
    const uint64_t rest = size % static_cast<uint64_t>(length);
    // The newline check comes before the remainder check, so a record with a wrong length earlier
    // in the file is named ahead of a short tail.
    if (layout.newline) {
        // A record that is short or long in the middle of the file moves every newline after it:
        // the first record whose last byte is not one is the one at fault.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            reason = "cannot open '" + path + "': " + systemError();
            return false;
        }
        std::vector<char> buffer(chunkRecords(length) * static_cast<size_t>(length));
        uint64_t number = 0;
        bool ok = true;
        while (ok && number < whole) {
            // Reads no more than the chunk holds and never past the last whole record.
            const uint64_t want = std::min<uint64_t>(whole - number, buffer.size() / static_cast<size_t>(length));
            const size_t bytes = static_cast<size_t>(want * static_cast<uint64_t>(length));
            if (std::fread(buffer.data(), 1, bytes, f) != bytes) {
                reason = "cannot read '" + path + "': " + systemError();
                std::fclose(f);
                return false;
            }
            for (uint64_t i = 0; i < want; ++i, ++number) {
                // Record i of the chunk ends at byte (i + 1) * length - 1.
                const unsigned char last = static_cast<unsigned char>(buffer[(i + 1) * length - 1]);
                if (last != '\n') {
                    char byte[8];
                    std::snprintf(byte, sizeof byte, "0x%02X", last);
                    reason = "record " + std::to_string(number + 1) + " does not end with a newline: its byte " +
                             std::to_string(length) + " is " + byte + " (record length " + std::to_string(length - 1) +
                             " bytes and a newline)";
                    ok = false;
                    break;
                }
            }
        }
        std::fclose(f);
        if (!ok) return false;
    }
    if (rest != 0) {
        reason = "record " + std::to_string(whole + 1) + " is short: it has " + std::to_string(rest) + " of its " +
                 std::to_string(length) + " bytes (the file's size, " + std::to_string(size) +
                 " bytes, is not a multiple of the record length)";
        return false;
    }
    records = whole;
    return true;
}

RecordReader::~RecordReader() {
    if (file_) std::fclose(file_);
}

bool RecordReader::open(const std::string& path, uint64_t skip, std::string& reason) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        reason = "cannot open '" + path + "': " + systemError();
        return false;
    }
    // fseeko takes a signed off_t, so offsets above INT64_MAX are refused before seeking.
    const uint64_t offset = skip * static_cast<uint64_t>(layout_.recordBytes());
    if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        reason = "cannot move to record " + std::to_string(skip + 1) + " of '" + path + "': " + systemError();
        return false;
    }
    // The buffer is sized only here, so next before a successful open finds file_ null, reads
    // nothing and returns nullptr.
    buffer_.resize(chunkRecords(layout_.recordBytes()) * static_cast<size_t>(layout_.recordBytes()));
    return true;
}

const char* RecordReader::next() {
    const size_t length = static_cast<size_t>(layout_.recordBytes());
    // Refills only when the bytes left in the buffer cannot hold a whole record.
    if (used_ + length > filled_) {
        // Refill with whole records; the check made sure the file holds no partial one.
        filled_ = file_ ? std::fread(buffer_.data(), 1, buffer_.size(), file_) : 0;
        used_ = 0;
        if (file_ && std::ferror(file_)) failed_ = true;
        // A fill that is not a multiple of the record width is marked as failed; the whole records
        // in it are still handed out.
        if (filled_ % length != 0) failed_ = true;
        // Fewer bytes than one record means the end of the file, and failed() tells a read error
        // apart from a normal end.
        if (filled_ < length) return nullptr;
    }
    const char* record = buffer_.data() + used_;
    used_ += length;
    return record;
}

}  // namespace migrate

// Bulk loading of a record file into an open table: every record through the library's codec
// and code-page conversion exactly as Sql_Append_Record composes it, many records per INSERT,
// each batch one transaction. A record the server refuses is found by halving the batch's
// statement until the refused record stands alone; it goes to the rejects file with its number
// and the server's reason, and the rest of the batch loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "definition.h"

class SqlForAbal;
struct TableDef;

namespace migrate {

class Progress;
class RecordReader;

struct LoadSettings {
    int64_t batch = 2000;             // records per INSERT and transaction at most
    size_t statementBytes = 4 << 20;  // and at most this many bytes per statement
    uint64_t skip = 0;                // records already loaded by an earlier run
    std::string rejectsPath;
};

struct LoadReport {
    uint64_t loaded = 0, rejected = 0;
    uint64_t done = 0;  // records after the skipped ones that are loaded or rejected, in file order
    bool stopped = false;
    std::string error;
};

// The rejects file: one line per refused record, "NUMBER<TAB>CODE<TAB>REASON" in UTF-8, NUMBER
// counting the file's records from 1, CODE the server's error number (or the library's result
// code when the record could not be turned into a statement). Created at the first refusal;
// appended to when append is set, else started afresh.
class RejectsFile {
public:
    RejectsFile(std::string path, bool append);
    ~RejectsFile();
    RejectsFile(const RejectsFile&) = delete;
    RejectsFile& operator=(const RejectsFile&) = delete;
    // reason in the Windows code page. False when the line could not be written.
    bool write(uint64_t number, int32_t code, const std::string& reason);
    bool flush();

private:
    std::string path_;
    bool append_;
    std::FILE* file_ = nullptr;
};

class Loader {
public:
    Loader(SqlForAbal& backend, int32_t numLogico, const Layout& layout, const LoadSettings& settings);
    LoadReport run(RecordReader& reader, RejectsFile& rejects, Progress* progress);

private:
    struct Item {
        uint64_t number = 0;
        std::string tuple;  // "(literal,...)" as the append statement has it
        enum State { Pending, Inserted, Loaded, Rejected } state = Pending;
        int32_t code = 0;
        std::string reason;
    };
    enum class Outcome { Done, Reconnected, Fatal };

    bool compose(const char* record, Item& item);
    Outcome runBatch(std::vector<Item>& items);
    Outcome insertRange(std::vector<Item*>& items, size_t lo, size_t hi, const std::string& connection, bool retry);
    bool present(const Item& item);
    // An item before this one in the batch with the same values is in the table already.
    bool earlierTwin(const Item& item) const;
    std::string connection();
    int32_t exec(const char* sql);
    std::string failure(const char* what);

    SqlForAbal& b_;
    int32_t num_;
    Layout layout_;
    LoadSettings settings_;
    std::string prefix_;  // "INSERT INTO <table> (<columns>) VALUES "
    std::vector<char> key_, data_;
    std::string statement_;
    std::string error_;
    const std::vector<Item>* batch_ = nullptr;  // the batch runBatch works on
};

}  // namespace migrate

// Bulk loading of a record file into an open table: every record through the library's codec
// and code-page conversion exactly as Sql_Append_Record composes it, each batch one transaction.
// A batch goes to the server as one LOAD DATA LOCAL INFILE of the append statements' values,
// streamed from memory. The server takes such a load whole or skips and cuts values with a
// warning: then the batch is rolled back and goes again as INSERTs of those values, halved
// until a refused record stands alone; it goes to the rejects file with its number and the
// server's reason, and the rest of the batch loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "definition.h"

namespace migrate {

class Progress;
class RecordReader;

struct LoadSettings {
    int64_t batch = 8191;             // records per transaction at most
    size_t statementBytes = 4 << 20;  // bytes of an INSERT at most
    uint64_t skip = 0;                // records already loaded by an earlier run
    std::string rejectsPath;
};

struct LoadReport {
    uint64_t loaded = 0, rejected = 0;
    uint64_t done = 0;  // records after the skipped ones that are loaded or rejected, in file order
    bool stopped = false;
    std::string error;
    bool withoutLocalInfile = false;  // the server took no LOAD DATA LOCAL: the records went as INSERTs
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
        std::string record;  // the file's bytes: key part, data part
        std::string tuple;   // "(literal,...)" as the append statement has it, once composed
        enum State { Raw, Pending, Inserted, Loaded, Rejected } state = Raw;
        int32_t code = 0;
        std::string reason;
    };
    enum class Outcome { Done, Refused, Reconnected, Fatal };
    // What LOAD DATA LOCAL reads: the items' values as lines, composed as the server asks for
    // them, so that the server works on the first lines while the next are made.
    struct Stream {
        Loader* loader = nullptr;
        const std::vector<Item*>* items = nullptr;
        size_t next = 0;
        size_t sent = 0;
        bool failed = false;
        std::string pending;
        size_t used = 0;
    };
    static int streamInit(void** state, const char* name, void* userdata);
    static int streamRead(void* state, char* buffer, unsigned int size);
    static void streamEnd(void* state);
    static int streamError(void* state, char* message, unsigned int size);

    // Composes a Raw item: Pending, or Rejected when the library cannot write the record. False
    // when the record gives no append statement like the others (error_ says so).
    bool prepare(Item& item);
    // The append statement of an item's record, and with check the count of rows holding it.
    int32_t composeAppend(const Item& item, std::string& statement, std::string* check);
    LoadReport runBatches(RecordReader& reader, RejectsFile& rejects, Progress* progress);
    Outcome runBatch(std::vector<Item>& batch);
    Outcome loadItems(const std::vector<Item*>& items, const std::string& connection);
    Outcome insertRange(std::vector<Item*>& items, size_t lo, size_t hi, const std::string& connection, bool retry);
    bool present(const Item& item);
    // An item before this one in the batch with the same values is in the table already.
    bool earlierTwin(const Item& item) const;
    std::string connection();
    int32_t exec(const char* sql);
    std::string failure(const std::string& what);

    SqlForAbal& b_;
    int32_t num_;
    Layout layout_;
    LoadSettings settings_;
    std::string prefix_;  // "INSERT INTO <table> (<columns>) VALUES "
    std::string table_;   // <table> and <columns> as the prefix has them
    std::vector<std::string> columns_;
    Stream stream_;
    std::vector<char> key_, data_;
    SqlForAbal::RecordWork work_;  // the append statement's texts, kept from record to record
    std::string statement_;
    std::string error_;
    std::vector<Item>* batch_ = nullptr;  // the batch runBatch works on
    bool withoutLocalInfile_ = false;
};

}  // namespace migrate

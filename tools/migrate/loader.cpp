#include "loader.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>

#include "backend/MySqlForAbal.h"
#include "frame/errors.h"
#include "progress.h"
#include "recordfile.h"
#include "records/compose.h"
#include "session.h"
#include "tabledef/utf8.h"

namespace migrate {

namespace {

// Server errors that refuse one record for what it holds (the statement is rolled back, the
// transaction goes on): a batch that meets one is halved until the record stands alone. Any
// other failure stops the load.
bool refusesRecord(int32_t error) {
    switch (error) {
        case 1048:  // column cannot be null
        case 1062:  // duplicate entry for a unique key
        case 1169:  // unique constraint
        case 1264:  // out of range value
        case 1265:  // data truncated
        case 1292:  // incorrect value
        case 1364:  // no default value
        case 1366:  // incorrect value for the column
        case 1406:  // data too long
        case 1451:  // foreign key: a row refers to it
        case 1452:  // foreign key: no row to refer to
        case 1586:  // duplicate entry for a named key
        case 1644:  // a trigger's SIGNAL
        case 1690:  // value out of range
        case 1859:  // duplicate entry for an unknown key
        case 3819:  // check constraint
        case 4025:  // check constraint
            return true;
        default:
            return false;
    }
}

// The values of an append statement's tuple, each literal as it stands.
std::vector<std::string> splitTuple(const std::string& tuple) {
    std::vector<std::string> out;
    size_t i = 1;  // after "("
    while (i < tuple.size()) {
        size_t end = i;
        if (tuple[i] == '\'') {
            // Inside the quotes every quote and backslash of the value is doubled.
            for (end = i + 1; end < tuple.size(); ++end) {
                if (tuple[end] == '\\') {
                    ++end;
                } else if (tuple[end] == '\'') {
                    if (end + 1 < tuple.size() && tuple[end + 1] == '\'')
                        ++end;
                    else
                        break;
                }
            }
            ++end;
        } else {
            while (end < tuple.size() && tuple[end] != ',' && tuple[end] != ')') ++end;
        }
        out.push_back(tuple.substr(i, end - i));
        i = end + 1;  // past the "," or the closing ")"
    }
    return out;
}

// The server or the client does not allow LOAD DATA LOCAL (the server's local_infile is off):
// the records then go as INSERTs.
bool localInfileRefused(int32_t error) {
    switch (error) {
        case 1148:  // the command is not allowed with this version
        case 2068:  // the client library rejected the request for the file
        case 3948:  // loading local data is disabled (MySQL)
        case 4166:  // the local infile capability is disabled (MariaDB)
            return true;
        default:
            return false;
    }
}

// One line of LOAD DATA's default format from a tuple: the values separated by tabs, a text
// without its quotes and their doubling, in UTF-8 as the statement would travel, with
// backslash, tab and newline escaped.
void appendLine(const std::string& tuple, std::string& out) {
    std::string text, utf8Text;
    bool first = true;
    for (const std::string& literal : splitTuple(tuple)) {
        if (!first) out += '\t';
        first = false;
        if (literal.empty() || literal[0] != '\'') {
            out += literal;
            continue;
        }
        text.clear();
        for (size_t i = 1; i + 1 < literal.size(); ++i) {
            text += literal[i];
            if (literal[i] == '\'' || literal[i] == '\\') ++i;
        }
        const std::string* value = &text;
        if (!utf8::isAscii(text.data(), text.size())) {
            utf8Text.clear();
            utf8::fromWindows(text.data(), text.size(), utf8Text);
            value = &utf8Text;
        }
        for (char c : *value) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
    }
    out += '\n';
}

// A name the default stream handler cannot open, should a new connection lack ours.
constexpr const char* kStreamName = "/dev/null/pirasql-load";

}  // namespace

// ---- Rejects file ------------------------------------------------------------------------------

RejectsFile::RejectsFile(std::string path, bool append) : path_(std::move(path)), append_(append) {
    // A new load does not keep an earlier run's refusals as if they were its own.
    if (!append_) std::remove(path_.c_str());
}

RejectsFile::~RejectsFile() {
    if (file_) std::fclose(file_);
}

bool RejectsFile::write(uint64_t number, int32_t code, const std::string& reason) {
    if (!file_) file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) return false;
    std::string text;
    utf8::fromWindows(reason.data(), reason.size(), text);
    // One line per record, whatever the reason quotes.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    return std::fprintf(file_, "%llu\t%d\t%s\n", static_cast<unsigned long long>(number), code, text.c_str()) > 0;
}

bool RejectsFile::flush() { return !file_ || std::fflush(file_) == 0; }

// ---- Loader ------------------------------------------------------------------------------------

Loader::Loader(SqlForAbal& backend, int32_t numLogico, const Layout& layout, const LoadSettings& settings)
    : b_(backend), num_(numLogico), layout_(layout), settings_(settings) {
    key_.resize(static_cast<size_t>(layout_.keyLength) + 1);
    data_.resize(static_cast<size_t>(layout_.dataLength) + 1);
}

std::string Loader::connection() {
    ServerInfo info;
    b_.serverInfo(info);
    return std::to_string(info.threadId) + "@" + info.hostInfo;
}

int32_t Loader::exec(const char* sql) { return b_.dbExecute(num_, sql); }

std::string Loader::failure(const std::string& what) {
    const int32_t error = b_.lastErrorNumber(num_);
    const char* text = b_.lastErrorText();
    return what + ": server error " + std::to_string(error) + (text && *text ? std::string(" ") + text : "");
}

// The record's key and data parts as Sql_Append_Record takes them: each terminated at its
// length and its text fields converted from the DOS to the Windows code page, then the append
// statement the library composes from them.
int32_t Loader::composeAppend(const Item& item, std::string& statement, std::string* check) {
    const TableDef* t = b_.findTable(num_);
    if (!t) return 5108;
    std::memcpy(key_.data(), item.record.data(), static_cast<size_t>(layout_.keyLength));
    key_[static_cast<size_t>(layout_.keyLength)] = '\0';
    std::memcpy(data_.data(), item.record.data() + layout_.keyLength, static_cast<size_t>(layout_.dataLength));
    data_[static_cast<size_t>(layout_.dataLength)] = '\0';
    b_.convertFields(*t, 1, key_.data(), true);
    b_.convertFields(*t, 2, data_.data(), true);
    const int32_t rc = records::composeInsert(b_, num_, *t, key_.data(), data_.data(), work_);
    if (rc != 0) return rc;
    statement = work_.statement;
    if (check) records::composeInsertCheck(b_, num_, *t, work_, *check);
    return 0;
}

bool Loader::prepare(Item& item) {
    if (item.state != Item::Raw) return true;
    if (!b_.findTable(num_)) {
        error_ = "the table is not open";
        return false;
    }
    const int32_t rc = composeAppend(item, statement_, nullptr);
    if (rc != 0) {
        item.state = Item::Rejected;
        item.code = rc;
        item.reason = std::string("the library cannot write this record: ") + errorText(rc);
        return true;
    }
    if (prefix_.empty()) {
        const size_t values = statement_.find(") VALUES (");
        const size_t open = statement_.find(" (");
        const size_t start = std::strlen("INSERT INTO ");
        if (values != std::string::npos && open != std::string::npos && open >= start &&
            statement_.compare(0, start, "INSERT INTO ") == 0) {
            prefix_ = statement_.substr(0, values + std::strlen(") VALUES "));
            table_ = prefix_.substr(start, open - start);
            const std::string list = prefix_.substr(open + 2, values - open - 2);
            for (size_t from = 0, comma; from <= list.size(); from = comma + 1) {
                comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                columns_.push_back(list.substr(from, comma - from));
            }
        }
    }
    // Every record's statement is the same text up to its values.
    if (prefix_.empty() || statement_.compare(0, prefix_.size(), prefix_) != 0 ||
        statement_.size() < prefix_.size() + 3 || statement_.compare(statement_.size() - 2, 2, ");") != 0) {
        error_ = "record " + std::to_string(item.number) + " gives no append statement like the others";
        return false;
    }
    item.tuple.assign(statement_, prefix_.size(), statement_.size() - prefix_.size() - 1);
    item.state = Item::Pending;
    return true;
}

// Whether a row with exactly the record's values is on the server: the question the library
// asks of an append whose connection was lost.
bool Loader::present(const Item& item) {
    std::string insert, check;
    bool any = false;
    return composeAppend(item, insert, &check) == 0 && !check.empty() && b_.rowsExist(num_, check, any) == 0 && any;
}

bool Loader::earlierTwin(const Item& item) const {
    for (const Item& other : *batch_) {
        if (&other == &item) return false;
        if ((other.state == Item::Loaded || other.state == Item::Inserted) && other.tuple == item.tuple) return true;
    }
    return false;
}

int Loader::streamInit(void** state, const char*, void* userdata) {
    *state = userdata;
    return 0;
}

int Loader::streamRead(void* state, char* buffer, unsigned int size) {
    auto* s = static_cast<Stream*>(state);
    unsigned int written = 0;
    while (written < size) {
        if (s->used == s->pending.size()) {
            if (!s->items || s->next == s->items->size()) break;
            s->pending.clear();
            s->used = 0;
            // A few kilobytes of lines at a time.
            while (s->next < s->items->size() && s->pending.size() < 16384) {
                Item& item = *(*s->items)[s->next++];
                if (!s->loader->prepare(item)) {
                    s->failed = true;
                    return -1;
                }
                if (item.state != Item::Pending) continue;
                appendLine(item.tuple, s->pending);
                ++s->sent;
            }
        }
        const size_t n = std::min<size_t>(size - written, s->pending.size() - s->used);
        std::memcpy(buffer + written, s->pending.data() + s->used, n);
        written += static_cast<unsigned int>(n);
        s->used += n;
    }
    return static_cast<int>(written);
}

void Loader::streamEnd(void*) {}

int Loader::streamError(void*, char* message, unsigned int size) {
    std::snprintf(message, size, "pirasql-load: the stream of values stopped");
    return 2000;
}

// The items as one LOAD DATA LOCAL: Done when the server took every one of them as it is,
// Refused when it skipped or changed any (it does so with a warning, not an error).
Loader::Outcome Loader::loadItems(const std::vector<Item*>& items, const std::string& conn) {
    if (withoutLocalInfile_) return Outcome::Refused;
    // The statement names the columns of the append statement: one record composed first.
    for (Item* item : items) {
        if (!prefix_.empty()) break;
        if (!prepare(*item)) return Outcome::Fatal;
    }
    auto* my = dynamic_cast<MySqlForAbal*>(&b_);
    if (!my || !my->handle || prefix_.empty()) return Outcome::Refused;
    // The handle is the connection's of the moment: a lost connection brings a new one.
    unsigned int allowed = 1;
    mysql_options(my->handle, MYSQL_OPT_LOCAL_INFILE, &allowed);
    stream_ = Stream();
    stream_.loader = this;
    stream_.items = &items;
    mysql_set_local_infile_handler(my->handle, streamInit, streamRead, streamEnd, streamError, &stream_);
    std::string sql = std::string("LOAD DATA LOCAL INFILE '") + kStreamName + "' INTO TABLE " + table_ +
                      " CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (";
    for (size_t i = 0; i < columns_.size(); ++i) sql += (i ? "," : "") + columns_[i];
    sql += ");";
    const int32_t rc = exec(sql.c_str());
    if (stream_.failed) return Outcome::Fatal;
    if (connection() != conn) return Outcome::Reconnected;
    if (rc != 0) {
        const int32_t error = b_.lastErrorNumber(num_);
        if (localInfileRefused(error)) withoutLocalInfile_ = true;
        if (withoutLocalInfile_ || refusesRecord(error)) return Outcome::Refused;
        error_ = failure("the load of records " + std::to_string(items.front()->number) + " to " +
                         std::to_string(items.back()->number) + " failed");
        return Outcome::Fatal;
    }
    if (mysql_warning_count(my->handle) != 0 || b_.lastAffectedRows() != static_cast<int64_t>(stream_.sent))
        return Outcome::Refused;
    for (Item* item : items)
        if (item->state == Item::Pending) item->state = Item::Inserted;
    return Outcome::Done;
}

Loader::Outcome Loader::insertRange(std::vector<Item*>& items, size_t lo, size_t hi, const std::string& conn,
                                    bool retry) {
    statement_ = prefix_;
    for (size_t i = lo; i < hi; ++i) {
        if (i > lo) statement_ += ',';
        statement_ += items[i]->tuple;
    }
    statement_ += ';';
    // A statement stays below the server's packet size, also once its text is UTF-8.
    const bool tooLong = statement_.size() > settings_.statementBytes && hi - lo > 1;
    const int32_t rc = tooLong ? -1 : exec(statement_.c_str());
    if (!tooLong && connection() != conn) return Outcome::Reconnected;
    if (rc == 0) {
        for (size_t i = lo; i < hi; ++i) items[i]->state = Item::Inserted;
        return Outcome::Done;
    }
    const int32_t error = tooLong ? 0 : b_.lastErrorNumber(num_);
    if (!tooLong && !refusesRecord(error)) {
        error_ = failure("the INSERT of records " + std::to_string(items[lo]->number) + " to " +
                         std::to_string(items[hi - 1]->number) + " failed");
        return Outcome::Fatal;
    }
    if (hi - lo == 1) {
        Item& item = *items[lo];
        // After a lost connection the record's own earlier INSERT may have committed after all.
        if (retry && (error == 1062 || error == 1586) && !earlierTwin(item) && present(item)) {
            item.state = Item::Loaded;
            return Outcome::Done;
        }
        const char* text = b_.lastErrorText();
        item.state = Item::Rejected;
        item.code = error;
        item.reason = text ? text : "";
        return Outcome::Done;
    }
    const size_t mid = lo + (hi - lo) / 2;
    const Outcome first = insertRange(items, lo, mid, conn, retry);
    if (first != Outcome::Done) return first;
    return insertRange(items, mid, hi, conn, retry);
}

Loader::Outcome Loader::runBatch(std::vector<Item>& batch) {
    constexpr int kRounds = 4;
    batch_ = &batch;
    auto undecided = [&](bool composedOnly) {
        std::vector<Item*> items;
        for (Item& item : batch)
            if (item.state == Item::Pending || (!composedOnly && item.state == Item::Raw)) items.push_back(&item);
        return items;
    };
    auto prepareAll = [&] {
        for (Item& item : batch)
            if (!prepare(item)) return false;
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Item*> items = undecided(false);
        if (items.empty()) return Outcome::Done;
        const std::string conn = connection();
        Outcome outcome = Outcome::Done;
        int32_t rc = exec("START TRANSACTION");
        if (connection() != conn) {
            outcome = Outcome::Reconnected;
        } else if (rc != 0) {
            error_ = failure("START TRANSACTION failed");
            return Outcome::Fatal;
        } else {
            outcome = loadItems(items, conn);
            if (outcome == Outcome::Refused) {
                // Back to the start of the batch, then as INSERTs, halved where it matters.
                rc = exec("ROLLBACK");
                const int32_t again = rc == 0 ? exec("START TRANSACTION") : rc;
                if (connection() != conn) {
                    outcome = Outcome::Reconnected;
                } else if (again != 0) {
                    error_ = failure("starting the batch again failed");
                    return Outcome::Fatal;
                } else if (!prepareAll()) {
                    outcome = Outcome::Fatal;
                } else {
                    items = undecided(true);
                    outcome = items.empty() ? Outcome::Done : insertRange(items, 0, items.size(), conn, round > 0);
                }
            }
        }
        if (outcome == Outcome::Fatal) {
            exec("ROLLBACK");
            return Outcome::Fatal;
        }
        if (outcome == Outcome::Done) {
            rc = exec("COMMIT");
            if (connection() == conn) {
                if (rc != 0) {
                    error_ = failure("COMMIT failed, the batch is rolled back");
                    return Outcome::Fatal;
                }
                for (Item& item : batch)
                    if (item.state == Item::Inserted) item.state = Item::Loaded;
                return Outcome::Done;
            }
        }
        // The connection was lost and made again on the way (the library runs a statement once
        // more on the new connection): what this batch left on the server is found out record
        // by record, and whatever is not there goes again.
        exec("ROLLBACK");
        if (!prepareAll()) return Outcome::Fatal;
        for (Item& item : batch) {
            if (item.state == Item::Rejected || item.state == Item::Loaded) continue;
            // A record equal to an earlier one of the batch is not told apart by its row: it
            // goes again, and its twin's row refuses it as before.
            item.state = !earlierTwin(item) && present(item) ? Item::Loaded : Item::Pending;
        }
    }
    error_ = "the connection was lost again and again while a batch was loading";
    return Outcome::Fatal;
}

LoadReport Loader::run(RecordReader& reader, RejectsFile& rejects, Progress* progress) {
    LoadReport report = runBatches(reader, rejects, progress);
    report.withoutLocalInfile = withoutLocalInfile_;
    return report;
}

LoadReport Loader::runBatches(RecordReader& reader, RejectsFile& rejects, Progress* progress) {
    LoadReport report;
    std::vector<Item> batch;
    uint64_t number = settings_.skip;
    const size_t length = static_cast<size_t>(layout_.keyLength) + static_cast<size_t>(layout_.dataLength);
    for (;;) {
        batch.clear();
        while (static_cast<int64_t>(batch.size()) < settings_.batch) {
            const char* record = reader.next();
            if (!record) break;
            Item& item = batch.emplace_back();
            item.number = ++number;
            item.record.assign(record, length);
        }
        if (batch.empty()) break;
        if (runBatch(batch) != Outcome::Done) {
            report.stopped = true;
            report.error = "stopped in the batch of records " + std::to_string(batch.front().number) + " to " +
                           std::to_string(batch.back().number) + ", which is not loaded: " + error_;
            return report;
        }
        for (const Item& item : batch) {
            if (item.state == Item::Rejected) {
                ++report.rejected;
                if (!rejects.write(item.number, item.code, item.reason)) {
                    report.stopped = true;
                    report.error = "cannot write the rejects file " + settings_.rejectsPath;
                }
            } else {
                ++report.loaded;
            }
        }
        report.done += batch.size();
        if (!rejects.flush() && !report.stopped) {
            report.stopped = true;
            report.error = "cannot write the rejects file " + settings_.rejectsPath;
        }
        if (report.stopped) return report;
        if (progress) progress->update(report.done);
    }
    if (reader.failed()) {
        report.stopped = true;
        report.error = "the record file could not be read to its end";
    }
    return report;
}

}  // namespace migrate

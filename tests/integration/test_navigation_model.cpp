// Keyed navigation checked against a reference model: seeded random sequences of searches,
// moves, record changes, filters, column lists and changes by a second client, run through the
// library on the real server and through a small model of an indexed file side by side. After
// every call the result code, and the record each logical number reads, must be the model's.
//
// PIRASQL_MODEL_SEED (first seed, default 1), PIRASQL_MODEL_SEEDS (how many, default 200) and
// PIRASQL_MODEL_STEPS (calls per sequence, default 200) choose the run. A failing sequence is
// shrunk by dropping steps and printed with its seed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backend_helpers.h"

using namespace backendtest;

namespace {

// Drives the library's numbered table handles and a Model side by side. The fixture creates both
// test tables; reset fills one with starting rows and opens it under numbers 1, 2 and 3. nextStep
// draws a step from the model's current rows and positions, and runStep sends it to the library
// (or, for a second client, straight to the server through Direct) and to Model, then reads all
// three numbers back with Sql_get_record. Model keeps the rows in Windows bytes and, per number, a
// position between keys, inclusive flags, a pending change, a read-ahead batch and the current
// snapshot; each library call must be mirrored by one Model call in the same order, or the two
// drift apart. When a sequence disagrees, shrink replays shorter copies from reset and the test
// reports the shortest.
constexpr const char* kSchema = "pirasql_navmodel";

// ---- Texts: the DOS letters keys are made of, their Windows bytes, the server's order ------

struct Letter {
    // dos is the byte a caller passes, win the byte the server stores for the same letter; for the
    // letters below 0x80 both are the same byte.
    unsigned char dos, win;
};
// Quotes, backslashes and blanks (inside and trailing) next to letters above 0x7F: à, è and ƒ,
// whose Windows byte stands for a character beyond Latin-1.
constexpr Letter kLetters[] = {{'A', 'A'}, {'B', 'B'},   {'a', 'a'},   {'\'', '\''}, {'\\', '\\'},
                               {' ', ' '}, {0x85, 0xE0}, {0x8A, 0xE8}, {0x9F, 0x83}};

// Maps each byte found in kLetters on the chosen side to its partner, one byte for one, so the
// length never changes; bytes not in the table pass unchanged. For example, toWin of the DOS bytes
// 0x85 and 'A' gives 0xE0 and 'A'.
std::string convert(const std::string& s, bool dosToWin) {
    std::string out = s;
    for (char& c : out)
        for (const Letter& l : kLetters)
            if (static_cast<unsigned char>(c) == (dosToWin ? l.dos : l.win)) {
                // The first matching entry wins, and the scan of kLetters stops there for this
                // byte.
                c = static_cast<char>(dosToWin ? l.win : l.dos);
                break;
            }
    return out;
}
std::string toWin(const std::string& dos) { return convert(dos, true); }
std::string toDos(const std::string& win) { return convert(win, false); }

// The character a Windows byte stands for: key columns compare by it.
uint32_t codePoint(unsigned char c) {
    // Indexed by the byte minus 0x80; the value is what compareKeys compares in place of the byte.
    static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Only bytes 0x80 to 0x9F go through the table, and every other byte is its own value. So the
    // Windows byte 0x83 from kLetters compares as k80[3], which sorts it after bytes such as 0xE0.
    return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

// The key columns' order: by character, the shorter text padded with blanks.
int compareKeys(const std::string& a, const std::string& b) {
    // Walks to the longer length, reading a missing byte as a blank, so trailing blanks never
    // change the order. "AB" and "AB  " compare equal, and "A" against "A!" compares a blank
    // (0x20) with '!' (0x21) and gives -1.
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = i < a.size() ? codePoint(static_cast<unsigned char>(a[i])) : ' ';
        const uint32_t y = i < b.size() ? codePoint(static_cast<unsigned char>(b[i])) : ' ';
        // The first differing character decides, and case matters: 'a' (0x61) sorts after 'B'
        // (0x42).
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A text as a C string literal, so that a shrunk sequence can be read and typed again.
std::string shown(const std::string& s) {
    // Keeps printable ASCII as it is and escapes quotes and backslashes, so the output can be
    // pasted back into a C++ call.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            // Any other byte becomes a hex escape followed by "" to close and reopen the literal,
            // because a hex escape would swallow the hex digits after it. Byte 0x85 followed by
            // 'A' prints as \x85""A, not \x85A.
            std::snprintf(hex, sizeof hex, "\\x%02X\"\"", c);
            out += hex;
        }
    }
    return out + "\"";
}

// setFields uses this to match list items to field names ignoring ASCII case, so "nome" names
// NOME; names of different lengths never match.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Makes an SQL string literal for the second-client statements: each quote and backslash is
// written twice, so a'b becomes 'a''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    return out + "'";
}

// ---- Table shapes ----------------------------------------------------------------------------

struct FieldShape {
    const char* name;
    bool text;  // "$", else "#" of one byte
    // The bytes the field takes in the caller's key or data part; withData reads a number as a
    // single byte but still advances by this length.
    int length;
    // Whether the field belongs to the caller's key part rather than the data part.
    bool key;
    // The model never stores such a field: rows hold an empty string there, key texts skip it, and
    // records give blanks or a zero byte in its place.
    bool unread;  // flagged X
};

// One test table: the texts passed as struttura and indici to Sql_Create_Table and Sql_OpenTable,
// with the same layout spelled out for the model.
struct Shape {
    const char* table;
    const char* struttura;
    const char* indici;
    std::vector<FieldShape> fields;
    std::vector<std::vector<size_t>> indexes;  // the members of K1 and K2
    // Includes the empty list, a lower-case list padded with blanks and a tab, and lists naming an
    // unknown field, which setFields answers with 5001.
    std::vector<const char*> fieldLists;       // for Sql_searchFieldsSet
    // This must be a one-byte number field, because passes reads byte 0 of the row at this
    // position.
    size_t numField;                           // the field the filters test
};

// The test alternates between the two by seed parity: even seeds use navm_plain, odd seeds
// navm_xkey.
const Shape kShapes[] = {
    // K2 is over a data field: number 2, an index-only view on it, has NOME for its key.
    {"navm_plain",
     "CODICE $ 6 1,NOME $ 8 0,NUM # 1 0,FLAG # 1 0 X;",
     "K1(CODICE) K2(NOME)",
     {{"CODICE", true, 6, true, false},
      {"NOME", true, 8, false, false},
      {"NUM", false, 1, false, false},
      {"FLAG", false, 1, false, true}},
     {{0}, {1}},
     {"", "NOME", "NUM", "NOME,NUM", " nome ,\tnum", "NOPE", "NUM,NOPE"},
     2},
    // B is a key field that never reaches the server: the key column K1 holds A and C.
    {"navm_xkey",
     "A $ 3 1,B $ 2 1 X,C $ 3 1,D $ 4 0,NUM # 1 0;",
     "K1(A,C) K2(D)",
     {{"A", true, 3, true, false},
      {"B", true, 2, true, true},
      {"C", true, 3, true, false},
      {"D", true, 4, false, false},
      {"NUM", false, 1, false, false}},
     {{0, 2}, {3}},
     {"", "D", "NUM", "D,NUM", "NOPE"},
     4},
};

// The logical numbers of a run: a main table on K1, an index-only view on K2, and a second main
// table on K1 that Sql_SearchOptimized reads from.
constexpr int32_t kMain = 1, kView = 2, kRef = 3;
// Number 2 walks the rows by index 1 (K2), and numbers 1 and 3 by index 0 (K1), so kMain and kRef
// share an order but not a position.
int indexOf(int32_t n) { return n == kView ? 1 : 0; }

// One row as the server holds it: the Windows text of each string field, the value of each
// number; unread fields hold nothing.
using Row = std::vector<std::string>;

// Filters the runs set, and the model's reading of them.
struct Filter {
    // The text sent to Sql_searchFilterSet.
    const char* text;
    // How passes reads the filter: '>' means at least value, '<' below value, '!' different from
    // value, 0 no filter.
    char op;
    int value;
};
// Choice 0 is the empty filter, which setFilter records as state 0, as if no filter were set.
const Filter kFilters[] = {{"", 0, 0}, {"AND NUM >= 3", '>', 3}, {"AND NUM < 5", '<', 5}, {"AND NUM <> 2", '!', 2}};

// ---- Steps -------------------------------------------------------------------------------------

enum class Kind {
    Search,
    Down,
    Up,
    Append,
    Update,
    Delete,
    Filter,
    Fields,
    Optimized,
    RefSearch,
    // Kinds from here on are second-client statements; runStep counts results only for kinds
    // ordered before PeerInsert, so new caller kinds belong above it.
    PeerInsert,
    PeerDelete,
    PeerUpdate,
    PeerRekey
};

// One call of a sequence, kept whole so that shrink can replay it; fields a kind does not use keep
// their defaults.
struct Step {
    Kind kind = Kind::Down;
    int32_t n = kMain;
    std::string key;   // the caller's key (DOS), or the K1 value (Windows) a peer statement names
    std::string data;  // the caller's data part (DOS)
    // The read-ahead count given to Sql_Search; the model keeps its absolute value and answers 78
    // to a negative one.
    int32_t qtCache = 0;
    int choice = 0;  // filter or field list
    Row row;         // the values a peer statement writes (Windows)
};

// ---- The model ---------------------------------------------------------------------------------

struct Snapshot {
    // The row's values as they were when read, so a later change by a second client does not alter
    // what a held batch gives.
    Row row;
    std::vector<bool> columns;  // data fields the statement that read it selected
};

struct Number {
    // Until the first search, moves answer 5563.
    bool searched = false;
    std::string position;  // the key the browse statements stand around
    // Whether the row exactly at position may be returned by the next Down or Up. standOn clears
    // both flags, and running off one end sets the other, so the row just left is found again.
    bool downInclusive = false, upInclusive = false;
    bool pending = false;  // a record changed under this number since the last move
    // The key of the changed record; takePending makes it the position before the next move.
    std::string changedKey;
    // The absolute qtCache of the last search; above 1, Down reads through batches.
    int32_t readAheadSize = 0;
    bool batchActive = false;
    // The rows newBatch read ahead, each a snapshot; consumed counts those already handed out.
    std::vector<Snapshot> batch;
    size_t consumed = 0;
    // Whether the last Down inside a batch gave a row; this decides whether running off the end
    // repositions on the batch's last row.
    bool lastFetchHadRow = false;
    // What Sql_get_record reads; it is empty after a miss or after running off an end.
    std::optional<Snapshot> current;
    // filterState 0 means no filter, 1 set but not yet used by a search, 2 used. A search moves 1
    // to 2, and clearUsed drops a state-2 filter at the next search, so a filter lasts for one
    // search and the moves after it.
    int filter = 0, filterState = 0;
    std::vector<bool> listed;  // the data fields read; all when no list is set
    // The same three states as filterState, for the column list.
    int fieldsState = 0;
};

// Holds the rows the server should hold and the state of numbers 1 to 3; each call named after a
// library call returns the result code that call should return.
class Model {
public:
    // Every number starts out reading all fields, as if no column list were set.
    Model(const Shape& s, std::vector<Row> rows) : shape(s), rows(std::move(rows)) {
        for (Number& n : numbers) n.listed.assign(shape.fields.size(), true);
    }

    // Refers to one entry of kShapes, which has static storage and so outlives every Model.
    const Shape& shape;
    std::vector<Row> rows;
    // Indexed by logical number, 1 to 3; entry 0 is never used.
    Number numbers[4];

    // Concatenates the index's fields in Windows bytes: K1 of navm_xkey is A followed by C,
    // because B is never stored.
    std::string indexKey(const Row& r, int index) const {
        std::string k;
        for (size_t f : shape.indexes[index]) k += r[f];
        return k;
    }
    // The Windows key column value a caller's key names.
    std::string rowKey(int32_t n, const std::string& dosKey) const {
        // Through the view, the caller's whole key is the K2 value.
        if (n == kView) return toWin(dosKey);
        // For K1, the caller's key holds every key field in order, unread ones included, so the
        // offset still advances past them. With navm_xkey, the DOS key "abcXYdef" names the K1
        // value "abc" + "def".
        std::string k;
        size_t at = 0;
        for (const FieldShape& f : shape.fields) {
            if (!f.key) continue;
            if (!f.unread) k += toWin(dosKey.substr(at, f.length));
            at += f.length;
        }
        return k;
    }
    // Applies the number's filter to the row's one-byte number, read as a signed value.
    bool passes(int32_t n, const Row& r) const {
        const Filter& f = kFilters[numbers[n].filter];
        const int v = static_cast<signed char>(r[shape.numField][0]);
        return f.op == 0 || (f.op == '>' && v >= f.value) || (f.op == '<' && v < f.value) ||
               (f.op == '!' && v != f.value);
    }
    // Would a row with these values break the uniqueness of a key column (other than row skip)?
    bool collides(const Row& r, const Row* skip) const {
        // Compares with compareKeys, so keys that differ only in trailing blanks also collide;
        // both K1 and K2 must stay unique.
        for (const Row& o : rows) {
            if (&o == skip) continue;
            for (int i = 0; i < 2; ++i)
                if (compareKeys(indexKey(o, i), indexKey(r, i)) == 0) return true;
        }
        return false;
    }
    // The first row whose key on that index equals key. Rows are kept unique on both indexes, so
    // at most one row matches.
    Row* findRow(int index, const std::string& key) {
        for (Row& r : rows)
            if (compareKeys(indexKey(r, index), key) == 0) return &r;
        return nullptr;
    }
    // Records the number's column list at the time of reading; read later compares it with the
    // list then in force.
    Snapshot snap(int32_t n, const Row& r) const {
        Snapshot s{r, numbers[n].listed};
        return s;
    }

    // The first row after (or last before) a position, in the number's key order.
    const Row* neighbour(int32_t n, const std::string& position, bool inclusive, bool down) const {
        const int index = indexOf(n);
        const Row* best = nullptr;
        for (const Row& r : rows) {
            if (!passes(n, r)) continue;
            const int c = compareKeys(indexKey(r, index), position);
            if (!(down ? c > 0 : c < 0) && !(c == 0 && inclusive)) continue;
            // Going down, a row replaces best when it sorts lower; going up, when it does not sort
            // lower.
            if (!best || (compareKeys(indexKey(r, index), indexKey(*best, index)) < 0) == down) best = &r;
        }
        return best;
    }

    // Stands on a key between moves, excluding that key itself in both directions.
    void standOn(Number& x, const std::string& key) {
        x.position = key;
        x.downInclusive = x.upInclusive = false;
    }
    // If a record changed through this number since the last move, the next move continues from
    // the changed key rather than from where the number stood.
    void takePending(Number& x) {
        if (!x.pending) return;
        standOn(x, x.changedKey);
        x.pending = false;
    }
    // When leaving a batch from which rows were handed out, the position becomes the last row
    // handed out, so an Up or a new batch continues from there rather than from where the batch
    // started.
    void endBatch(Number& x, int32_t n) {
        if (!x.batchActive) return;
        if (x.consumed > 0 && x.current) standOn(x, indexKey(x.current->row, indexOf(n)));
        x.batchActive = false;
        x.consumed = 0;
    }
    // A filter or column list changed: the statements are composed again where they stand.
    void recompose(int32_t n) {
        Number& x = numbers[n];
        if (!x.searched) return;
        endBatch(x, n);
    }
    // Drops a filter or list that a search has already used (state 2), going back to no filter and
    // all fields.
    void clearUsed(int32_t n) {
        Number& x = numbers[n];
        if (x.filterState > 1) x.filter = x.filterState = 0;
        if (x.fieldsState > 1) {
            x.listed.assign(shape.fields.size(), true);
            x.fieldsState = 0;
        }
    }

    // First clears what the previous search used, then stands on the caller's key and drops any
    // batch or pending change; a filter or list set before is marked used. A negative qtCache
    // answers 78 and leaves current as it was. Otherwise the first row equal to the key that
    // passes the filter becomes current and 0 comes back. With no such row, current is emptied,
    // the position stays on the key asked for, and 78 comes back.
    int32_t search(int32_t n, const std::string& dosKey, int32_t qtCache) {
        Number& x = numbers[n];
        clearUsed(n);
        x.searched = true;
        standOn(x, rowKey(n, dosKey));
        x.pending = false;
        x.readAheadSize = std::abs(qtCache);
        x.batchActive = false;
        x.consumed = 0;
        if (x.filterState > 0) x.filterState = 2;
        if (x.fieldsState > 0) x.fieldsState = 2;
        if (qtCache < 0) return 78;
        x.current.reset();
        for (const Row& r : rows)
            if (compareKeys(indexKey(r, indexOf(n)), x.position) == 0 && passes(n, r)) {
                x.current = snap(n, r);
                // Stands on the row's own key rather than the caller's, which may differ from it
                // in trailing blanks.
                x.position = indexKey(r, indexOf(n));
                return 0;
            }
        return 78;
    }

    // Before a search, Up answers 5563. A pending change takes priority over a batch: the position
    // becomes the changed key and the batch is dropped without standing on its current row.
    // Otherwise the batch ends as endBatch does. Up never reads ahead.
    int32_t up(int32_t n) {
        Number& x = numbers[n];
        if (!x.searched) return 5563;
        if (x.pending) {
            takePending(x);
            x.batchActive = false;
            x.consumed = 0;
        } else {
            endBatch(x, n);
        }
        return move(n, false);
    }

    // With qtCache 0 or 1, Down moves one row at a time like Up. Otherwise it hands out rows from
    // a batch: a pending change starts a new batch from the changed key, a batch not yet used up
    // to readAheadSize gives its next row, and a full batch gives way to a new one read from the
    // last row handed out.
    int32_t down(int32_t n) {
        Number& x = numbers[n];
        if (!x.searched) return 5563;
        if (x.readAheadSize <= 1) {
            takePending(x);
            return move(n, true);
        }
        if (x.pending) {
            takePending(x);
            newBatch(n);
        } else if (x.batchActive && x.consumed < static_cast<size_t>(x.readAheadSize)) {
            // the next row of the result held
        } else {
            if (x.batchActive && x.current) standOn(x, indexKey(x.current->row, indexOf(n)));
            newBatch(n);
        }
        // Trace with qtCache 2, keys A to D and a search on A: Down reads the batch B,C and gives
        // B, then C. The third Down finds the batch used up, reads D and gives it. The fourth gets
        // 48 and stands on D with upInclusive set, so Up then gives D again.
        if (x.consumed < x.batch.size()) {
            x.current = x.batch[x.consumed++];
            x.lastFetchHadRow = true;
            return 0;
        }
        x.current.reset();
        // Only the first miss after a row moves the position; a repeated Down past the end leaves
        // it where it is.
        if (x.lastFetchHadRow) standOn(x, indexKey(x.batch.back().row, indexOf(n)));
        x.lastFetchHadRow = false;
        x.upInclusive = true;
        return 48;
    }

    // One unbuffered step. If no row lies past the position, current is emptied, the opposite
    // inclusive flag is set, and the answer is 48 going down or 64 going up, so the next move the
    // other way returns the row last stood on.
    int32_t move(int32_t n, bool isDown) {
        Number& x = numbers[n];
        const Row* r = neighbour(n, x.position, isDown ? x.downInclusive : x.upInclusive, isDown);
        if (!r) {
            x.current.reset();
            (isDown ? x.upInclusive : x.downInclusive) = true;
            return isDown ? 48 : 64;
        }
        x.current = snap(n, *r);
        standOn(x, indexKey(*r, indexOf(n)));
        return 0;
    }

    // Reads up to readAheadSize rows down from the position, with 32767 meaning all rows; each
    // later row comes strictly after the one before. The first row may be the position's own row
    // when downInclusive is set. The snapshots fix the values and column list as they are at this
    // moment.
    void newBatch(int32_t n) {
        Number& x = numbers[n];
        x.batch.clear();
        const size_t limit = x.readAheadSize == 32767 ? rows.size() : static_cast<size_t>(x.readAheadSize);
        std::string from = x.position;
        bool inclusive = x.downInclusive;
        while (x.batch.size() < limit) {
            const Row* r = neighbour(n, from, inclusive, true);
            if (!r) break;
            x.batch.push_back(snap(n, *r));
            from = indexKey(*r, indexOf(n));
            inclusive = false;
        }
        x.batchActive = true;
        x.consumed = 0;
        x.lastFetchHadRow = false;
        x.current.reset();
    }

    // The caller's data part (DOS) as the row's values.
    Row withData(Row r, const std::string& dosData) const {
        // Offsets run over the non-key fields in order, unread ones included, so their bytes in
        // the data part are skipped rather than stored; a number takes one raw byte. For
        // navm_plain, the data part is NOME's 8 bytes, then NUM, then FLAG, which is skipped.
        size_t at = 0;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            if (f.key) continue;
            if (!f.unread) r[i] = f.text ? toWin(dosData.substr(at, f.length)) : dosData.substr(at, 1);
            at += f.length;
        }
        return r;
    }
    // Builds the row Sql_Append_Record should insert: text fields blank, numbers zero, then the
    // key part laid over the key fields. Through the view only the K2 fields come from the key,
    // and every other field keeps its blank or zero; for the other numbers the data part follows.
    Row fromCaller(int32_t n, const std::string& dosKey, const std::string& dosData) const {
        Row r(shape.fields.size());
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            if (!f.unread) r[i] = f.text ? std::string(f.length, ' ') : std::string(1, '\0');
        }
        if (n == kView) {
            size_t at = 0;
            for (size_t f : shape.indexes[1]) {
                r[f] = toWin(dosKey.substr(at, shape.fields[f].length));
                at += shape.fields[f].length;
            }
            return r;
        }
        size_t at = 0;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            if (!f.key) continue;
            if (!f.unread) r[i] = toWin(dosKey.substr(at, f.length));
            at += f.length;
        }
        return withData(r, dosData);
    }
    // Marks only the number the call went through; the other numbers keep their positions.
    void mark(int32_t n, const std::string& key) {
        numbers[n].pending = true;
        numbers[n].changedKey = key;
    }

    // A new row whose K1 or K2 equals an existing one is refused with 5008, and nothing changes.
    int32_t append(int32_t n, const std::string& dosKey, const std::string& dosData) {
        const Row r = fromCaller(n, dosKey, dosData);
        if (collides(r, nullptr)) return 5008;
        rows.push_back(r);
        mark(n, rowKey(n, dosKey));
        return 0;
    }
    // Through the view the answer is 5007 without any lookup. Otherwise the row is found by K1 and
    // only its data fields change. The answer is 78 when the key names no row, and 5007 when the
    // new K2 value would equal another row's.
    int32_t update(int32_t n, const std::string& dosKey, const std::string& dosData) {
        if (n == kView) return 5007;
        const std::string k = rowKey(n, dosKey);
        Row* r = findRow(0, k);
        if (!r) return 78;
        const Row changed = withData(*r, dosData);
        if (collides(changed, r)) return 5007;
        *r = changed;
        mark(n, k);
        return 0;
    }
    // Finds the row on the number's own index, so through the view the key is a K2 value; the
    // answer is 78 when no row matches.
    int32_t remove(int32_t n, const std::string& dosKey) {
        const std::string k = rowKey(n, dosKey);
        Row* r = findRow(indexOf(n), k);
        if (!r) return 78;
        rows.erase(rows.begin() + (r - rows.data()));
        mark(n, k);
        return 0;
    }
    // Any choice, 0 included, takes effect at once through recompose; choice 0 behaves the same as
    // no filter.
    int32_t setFilter(int32_t n, int choice) {
        numbers[n].filter = choice;
        numbers[n].filterState = choice ? 1 : 0;
        recompose(n);
        return 0;
    }
    // Parses a list of comma-separated names, trims blanks and tabs, and matches the names
    // ignoring case. An unknown name answers 5001 before anything changes.
    int32_t setFields(int32_t n, int choice) {
        const char* text = shape.fieldLists[choice];
        std::vector<bool> listed(shape.fields.size(), false);
        std::string list = text;
        for (size_t from = 0; from <= list.size();) {
            size_t comma = list.find(',', from);
            if (comma == std::string::npos) comma = list.size();
            std::string item = list.substr(from, comma - from);
            // Parsing ends at an empty item, so the empty list, anything after ",,", and a
            // trailing comma add nothing.
            if (item.empty()) break;
            item.erase(0, item.find_first_not_of(" \t"));
            item.erase(item.find_last_not_of(" \t") + 1);
            bool found = false;
            for (size_t i = 0; i < shape.fields.size(); ++i)
                if (sameName(shape.fields[i].name, item)) listed[i] = found = true;
            if (!found) return 5001;
            from = comma + 1;
        }
        Number& x = numbers[n];
        // The empty list means all fields with state 0, not a list to be cleared after the next
        // search.
        if (!*text) {
            x.listed.assign(shape.fields.size(), true);
            x.fieldsState = 0;
        } else {
            x.listed = listed;
            x.fieldsState = 1;
        }
        recompose(n);
        return 0;
    }
    // Sql_SearchOptimized(kMain, kRef, key): the data part of kRef's current record when its key
    // is the caller's.
    int32_t optimized(const std::string& dosKey, std::string& dosData) {
        // Clears a filter or list that an earlier search on number 1 used, and drops its batch if
        // it did so. The answer is 78 unless number 3 has a current record whose text starts with
        // the caller's key bytes. On a match, a filter or list on number 1 counts as used, and the
        // data part after the separator is given back.
        Number& x = numbers[kMain];
        const bool cleared = x.filterState > 1 || x.fieldsState > 1;
        clearUsed(kMain);
        if (cleared) recompose(kMain);
        const Number& ref = numbers[kRef];
        if (!ref.current) return 78;
        const std::string record = recordOf(kRef, *ref.current);
        // The whole caller key is compared with the start of the record, so every key byte must
        // match, including unread key fields, which recordOf writes as blanks.
        const size_t keyLength = dosKey.size();
        if (record.compare(0, keyLength, dosKey) != 0) return 78;
        if (x.filterState > 0) x.filterState = 2;
        if (x.fieldsState > 0) x.fieldsState = 2;
        // keyLength + 1 skips the separator; the data part comes from number 3's snapshot and
        // column list.
        dosData = record.substr(keyLength + 1);
        return 0;
    }

    // The record Sql_get_record gives for a row: key part, the separator (not written here), data
    // part; a field not read (flagged X, or left out by the column list) comes back empty.
    std::string recordOf(int32_t n, const Snapshot& s) const {
        // Through the view, the record is just the K2 value in DOS bytes, with no separator or
        // data part.
        if (n == kView) return toDos(indexKey(s.row, 1));
        // Each field goes to the key or the data part in field order; for example, navm_xkey gives
        // A, a blank B, C, '~', then D and NUM.
        std::string key, data;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            // Key fields are always read; data fields only when they are in the number's current
            // column list.
            const bool read = !f.unread && (f.key || numbers[n].listed[i]);
            std::string v = read ? (f.text ? toDos(s.row[i]) : s.row[i])
                                 : (f.text ? std::string(f.length, ' ') : std::string(1, '\0'));
            (f.key ? key : data) += v;
        }
        return key + '~' + data;
    }
    // The result code of Sql_get_record, and the record when it is 0.
    int32_t read(int32_t n, std::string& record) const {
        const Number& x = numbers[n];
        // With no current record, the answer is 78 through the view and 5102 elsewhere.
        if (!x.current) return n == kView ? 78 : 5102;
        // If a data field is in the list now but was not selected when the record was read, 5116
        // comes back instead of a record.
        if (n != kView)
            for (size_t i = 0; i < shape.fields.size(); ++i) {
                const FieldShape& f = shape.fields[i];
                if (!f.key && !f.unread && x.listed[i] && !x.current->columns[i]) return 5116;
            }
        record = recordOf(n, *x.current);
        return 0;
    }
};

// ---- The run ---------------------------------------------------------------------------------

int envNumber(const char* name, int fallback) {
    // An unset or empty variable gives the fallback; otherwise atoi reads it, so text that is not
    // a number gives 0.
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Shares one schema across the suite; each test starts with the library closed and reinitialised
// and both tables created empty.
class NavigationModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { freshSchema(kSchema); }
    // Drops the whole schema once the suite has run.
    static void TearDownTestSuite() { Direct("", true).exec(std::string("DROP DATABASE IF EXISTS ") + kSchema); }
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        testsupport::resetRegistry();
        traceRegistry(999);  // the trace of a few hundred thousand calls would only slow the run
        ASSERT_EQ(initLibrary(kSchema), 0);
        char noTrigger[] = "";
        // Drops each shape's table, creates it through the library under number 1 and closes it
        // again, so reset can open it under all three numbers.
        for (const Shape& s : kShapes) {
            ASSERT_EQ(db.exec(std::string("DROP TABLE IF EXISTS ") + s.table), "");
            ASSERT_EQ(Sql_Create_Table(s.table, kMain, s.struttura, s.indici, "K1", 1, noTrigger, 110), 0);
            ASSERT_EQ(Sql_CloseTable(kMain), 0);
        }
    }
    void TearDown() override { Sql_Close(); }

    // A second client straight to the server: second-client statements, table refills and drops go
    // through it, never through the library.
    Direct db{kSchema};
    std::map<int32_t, long> results, reads;  // how often each result code came, for the summary

    // Random texts over the letters, blank-padded to width; short ones, so that keys meet.
    std::string text(std::mt19937& rng, int width) {
        // Draws 1 to min(width, 3) letters from kLetters, then pads with blanks. A width-8 field
        // gets at most 3 letters and 5 blanks, so the same short keys recur and equal keys are
        // common.
        std::string s(std::uniform_int_distribution<int>(1, std::min(width, 3))(rng), ' ');
        for (char& c : s)
            c = static_cast<char>(kLetters[std::uniform_int_distribution<size_t>(0, std::size(kLetters) - 1)(rng)].dos);
        s.resize(width, ' ');
        return s;
    }
    // Gives Windows values for every field the server stores; numbers are bytes 0 to 9, and unread
    // fields stay empty, as in Model rows.
    Row randomRow(std::mt19937& rng, const Shape& shape) {
        Row r(shape.fields.size());
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            if (f.unread) continue;
            r[i] = f.text ? toWin(text(rng, f.length)) : std::string(1, static_cast<char>(rng() % 10));
        }
        return r;
    }
    // The caller's key (DOS) of a row under number n; an unread key field gets random bytes.
    std::string callerKey(std::mt19937& rng, const Model& m, int32_t n, const Row& r) {
        std::string k;
        // Through the view, the key is the K2 value itself.
        if (n == kView) return toDos(m.indexKey(r, 1));
        for (size_t i = 0; i < m.shape.fields.size(); ++i) {
            const FieldShape& f = m.shape.fields[i];
            // The random bytes for an unread key field are never checked, because rowKey skips
            // them.
            if (f.key) k += f.unread ? text(rng, f.length) : toDos(r[i]);
        }
        return k;
    }
    // The caller's data part: every non-key field in order, unread ones included, each text at its
    // full length and each number as one byte.
    std::string callerData(std::mt19937& rng, const Shape& shape) {
        std::string d;
        for (const FieldShape& f : shape.fields) {
            if (f.key) continue;
            d += f.text ? text(rng, f.length) : std::string(1, static_cast<char>(rng() % 10));
        }
        return d;
    }
    // The data part's length: 10 bytes for navm_plain and 5 for navm_xkey.
    int dataLength(const Shape& shape) {
        int d = 0;
        for (const FieldShape& f : shape.fields)
            if (!f.key) d += f.length;
        return d;
    }

    // The next step, chosen with the model's rows and positions at hand.
    Step nextStep(std::mt19937& rng, const Model& m) {
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        const Shape& shape = m.shape;
        Step s;
        // One step in four goes through the view; kinds that need a particular number override
        // this below.
        s.n = pick(4) == 0 ? kView : kMain;
        // A key: of an existing row, of the current row, or made up.
        auto someKey = [&](int32_t n) {
            const Number& x = m.numbers[n];
            const int how = pick(3);
            if (how == 0 && x.current) return callerKey(rng, m, n, x.current->row);
            if (how <= 1 && !m.rows.empty()) return callerKey(rng, m, n, m.rows[pick(static_cast<int>(m.rows.size()))]);
            return callerKey(rng, m, n, randomRow(rng, shape));
        };
        // Zero is listed twice, so it is drawn one time in five; negative values lead to the 78
        // answer, and 32767 to a batch of all rows.
        static const int32_t kCaches[] = {0, 0, 1, 2, 3, 7, 100, 32767, -1, -3};
        // Out of 100 rolls: 12 searches, 28 Down, 18 Up, 6 appends, 6 updates, 5 deletes, 4
        // filters, 4 column lists, 3 Sql_SearchOptimized, 3 searches on number 3, and 11
        // second-client statements.
        const int roll = pick(100);
        if (roll < 12) {
            s.kind = Kind::Search;
            s.key = someKey(s.n);
            s.qtCache = kCaches[pick(static_cast<int>(std::size(kCaches)))];
        } else if (roll < 40) {
            s.kind = Kind::Down;
        } else if (roll < 58) {
            s.kind = Kind::Up;
        } else if (roll < 64) {
            s.kind = Kind::Append;
            s.n = pick(5) == 0 ? kView : kMain;
            // One append in four, when rows exist, reuses a key likely to be present already,
            // which collides; the rest use a random row's key.
            s.key = pick(4) == 0 && !m.rows.empty() ? someKey(s.n) : callerKey(rng, m, s.n, randomRow(rng, shape));
            // Through the view there is no data part.
            s.data = s.n == kView ? "" : callerData(rng, shape);
        } else if (roll < 70) {
            s.kind = Kind::Update;
            s.n = pick(8) == 0 ? kView : kMain;
            s.key = someKey(s.n);
            s.data = s.n == kView ? "" : callerData(rng, shape);
        } else if (roll < 75) {
            s.kind = Kind::Delete;
            s.key = someKey(s.n);
        } else if (roll < 79) {
            s.kind = Kind::Filter;
            s.choice = pick(static_cast<int>(std::size(kFilters)));
        } else if (roll < 83) {
            s.kind = Kind::Fields;
            s.choice = pick(static_cast<int>(shape.fieldLists.size()));
        } else if (roll < 86) {
            s.kind = Kind::Optimized;
            s.n = kMain;
            const Number& ref = m.numbers[kRef];
            // Two times in three, when number 3 has a record, the key is that record's key, so the
            // comparison can succeed.
            s.key = pick(3) && ref.current ? callerKey(rng, m, kMain, ref.current->row) : someKey(kMain);
            // The unread key field is compared as it comes back: blank.
            if (&shape == &kShapes[1]) s.key.replace(3, 2, "  ");
        } else if (roll < 89) {
            s.kind = Kind::RefSearch;
            s.n = kRef;
            s.key = someKey(kRef);
        } else {
            // Each second-client kind has an equal chance; with no rows only an insert is
            // possible, so the other kinds become inserts.
            const int what = pick(4);
            s.kind = what == 0   ? Kind::PeerInsert
                     : what == 1 ? Kind::PeerDelete
                     : what == 2 ? Kind::PeerUpdate
                                 : Kind::PeerRekey;
            const Row* target = m.rows.empty() ? nullptr : &m.rows[pick(static_cast<int>(m.rows.size()))];
            if (s.kind != Kind::PeerInsert && !target) s.kind = Kind::PeerInsert;
            s.row = randomRow(rng, shape);
            // Statements other than an insert name the target by its K1 value in Windows bytes;
            // s.row supplies the new values, of which only some are used.
            if (target) s.key = m.indexKey(*target, 0);
        }
        return s;
    }

    // Prints the step as a call that can be typed again: DOS texts go through shown, and
    // second-client steps appear as their SQL.
    static std::string describe(const Model& m, const Step& s) {
        char head[64];
        std::snprintf(head, sizeof head, "(%d", s.n);
        std::string out;
        switch (s.kind) {
            case Kind::Search:
                return "Sql_Search" + std::string(head) + ", " + shown(s.key) + ", " + std::to_string(s.qtCache) + ")";
            case Kind::Down:
                return "Sql_Down" + std::string(head) + ")";
            case Kind::Up:
                return "Sql_Up" + std::string(head) + ")";
            case Kind::Append:
                return "Sql_Append_Record" + std::string(head) + ", " + shown(s.key) + ", " + shown(s.data) + ")";
            case Kind::Update:
                return "Sql_UpdateRecord" + std::string(head) + ", " + shown(s.key) + ", " + shown(s.data) + ")";
            case Kind::Delete:
                return "Sql_DeleteRecord" + std::string(head) + ", " + shown(s.key) + ")";
            case Kind::Filter:
                return "Sql_searchFilterSet" + std::string(head) + ", \"" + kFilters[s.choice].text + "\")";
            case Kind::Fields:
                return "Sql_searchFieldsSet" + std::string(head) + ", \"" + m.shape.fieldLists[s.choice] + "\")";
            case Kind::Optimized:
                return "Sql_SearchOptimized(1, 3, " + shown(s.key) + ")";
            case Kind::RefSearch:
                return "Sql_Search(3, " + shown(s.key) + ", 0)";
            default:
                return "second client: " + peerStatement(m.shape, s);
        }
    }

    // Inserts name each stored field. Deletes and updates pick the row with WHERE K1 =, the
    // server's key column. PeerUpdate sets only data fields and PeerRekey only key fields; unread
    // fields are never written.
    static std::string peerStatement(const Shape& shape, const Step& s) {
        auto value = [&](size_t i) {
            // A text becomes a quoted literal, and a number the signed decimal of its byte.
            return shape.fields[i].text ? quoted(s.row[i]) : std::to_string(static_cast<signed char>(s.row[i][0]));
        };
        std::string sql;
        if (s.kind == Kind::PeerInsert) {
            std::string names, values;
            for (size_t i = 0; i < shape.fields.size(); ++i) {
                if (shape.fields[i].unread) continue;
                names += (names.empty() ? "" : ",") + std::string(shape.fields[i].name);
                values += (values.empty() ? "" : ",") + value(i);
            }
            return std::string("INSERT INTO ") + shape.table + " (" + names + ") VALUES (" + values + ")";
        }
        if (s.kind == Kind::PeerDelete)
            return std::string("DELETE FROM ") + shape.table + " WHERE K1 = " + quoted(s.key);
        std::string set;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            const FieldShape& f = shape.fields[i];
            if (f.unread || f.key != (s.kind == Kind::PeerRekey)) continue;
            set += (set.empty() ? "" : ",") + std::string(f.name) + "=" + value(i);
        }
        return std::string("UPDATE ") + shape.table + " SET " + set + " WHERE K1 = " + quoted(s.key);
    }

    // The model's side of a peer statement: whether the server should take it.
    static bool peerApply(Model& m, const Step& s) {
        // Finds the target by K1 before anything changes. An insert that collides, or a change
        // that would duplicate a key, leaves rows untouched and answers false, because the server
        // is expected to refuse it.
        Row* target = s.kind == Kind::PeerInsert ? nullptr : m.findRow(0, s.key);
        if (s.kind == Kind::PeerInsert) {
            if (m.collides(s.row, nullptr)) return false;
            m.rows.push_back(s.row);
            return true;
        }
        if (!target) return true;  // no row has that key: nothing changes
        if (s.kind == Kind::PeerDelete) {
            m.rows.erase(m.rows.begin() + (target - m.rows.data()));
            return true;
        }
        Row changed = *target;
        for (size_t i = 0; i < m.shape.fields.size(); ++i) {
            const FieldShape& f = m.shape.fields[i];
            // Copies the same fields that peerStatement's SET names: data fields for an update,
            // key fields for a rekey.
            if (!f.unread && f.key == (s.kind == Kind::PeerRekey)) changed[i] = s.row[i];
        }
        // The changed row is checked against all others, itself excepted, so a rekey onto a key
        // already present is refused.
        if (m.collides(changed, target)) return false;
        *target = changed;
        return true;
    }

    // Opens the three numbers afresh on the shape's table holding exactly rows.
    void reset(const Shape& shape, const std::vector<Row>& rows) {
        // Closes all three numbers first without checking the results, since on the first reset
        // none is open yet.
        for (int32_t n : {kMain, kView, kRef}) Sql_CloseTable(n);
        // Refills the table through the second client, so the library starts from exactly these
        // rows.
        ASSERT_EQ(db.exec(std::string("DELETE FROM ") + shape.table), "");
        for (const Row& r : rows) {
            Step insert;
            insert.kind = Kind::PeerInsert;
            insert.row = r;
            ASSERT_EQ(db.exec(peerStatement(shape, insert)), "");
        }
        // Numbers 1 and 3 read by K1 and number 2 by K2, matching indexOf.
        ASSERT_EQ(Sql_OpenTable(shape.table, kMain, shape.struttura, shape.indici, "K1", 0, 0, 1), 0);
        ASSERT_EQ(Sql_OpenTable(shape.table, kView, shape.struttura, shape.indici, "K2", 0, 0, 0), 0);
        ASSERT_EQ(Sql_OpenTable(shape.table, kRef, shape.struttura, shape.indici, "K1", 0, 0, 1), 0);
    }

    // Runs one step through the library and the model; the first difference, or "".
    std::string runStep(Model& m, const Step& s) {
        const Shape& shape = m.shape;
        // dl is used only by Sql_SearchOptimized, whose steps always go through number 1.
        const int dl = s.n == kView ? 0 : dataLength(shape);
        // The eight zero bytes after the text give the library a terminator and spare bytes past
        // the key and data parts.
        std::string key = s.key + std::string(8, '\0');
        std::string data = s.data + std::string(8, '\0');
        int32_t got = 0, want = 0;
        switch (s.kind) {
            case Kind::Search:
            case Kind::RefSearch:
                got = Sql_Search(s.n, key.data(), s.qtCache);
                want = m.search(s.n, s.key, s.qtCache);
                break;
            case Kind::Down:
                got = Sql_Down(s.n);
                want = m.down(s.n);
                break;
            case Kind::Up:
                got = Sql_Up(s.n);
                want = m.up(s.n);
                break;
            case Kind::Append:
                got = Sql_Append_Record(s.n, key.data(), data.data());
                want = m.append(s.n, s.key, s.data);
                break;
            case Kind::Update:
                got = Sql_UpdateRecord(s.n, key.data(), data.data());
                want = m.update(s.n, s.key, s.data);
                break;
            case Kind::Delete:
                got = Sql_DeleteRecord(s.n, key.data());
                want = m.remove(s.n, s.key);
                break;
            case Kind::Filter:
                got = Sql_searchFilterSet(s.n, kFilters[s.choice].text);
                want = m.setFilter(s.n, s.choice);
                break;
            case Kind::Fields:
                got = Sql_searchFieldsSet(s.n, shape.fieldLists[s.choice]);
                want = m.setFields(s.n, s.choice);
                break;
            case Kind::Optimized: {
                // The buffer holds dl + 1 bytes of 'q', and the model's expected data part starts
                // as dl 'q's, so when both answer 78 the first dl bytes must still be untouched.
                std::string dati(static_cast<size_t>(dl) + 1, 'q'), expected = std::string(dl, 'q');
                got = Sql_SearchOptimized(kMain, kRef, key.data(), dati.data(), dl + 1);
                want = m.optimized(s.key, expected);
                // The data part is compared only when the codes agree; a differing code is
                // reported below.
                if (got == want && dati.compare(0, dl, expected) != 0)
                    return "data part " + shown(dati.substr(0, dl)) + ", model " + shown(expected);
                break;
            }
            default: {
                // An empty error text means the server accepted the statement.
                const std::string error = db.exec(peerStatement(shape, s));
                const bool taken = peerApply(m, s);
                if (error.empty() != taken)
                    return std::string("the server ") + (error.empty() ? "took it" : "refused it: " + error) +
                           ", the model " + (taken ? "takes it" : "refuses it");
                break;
            }
        }
        // Counts the result codes of caller steps only.
        if (s.kind < Kind::PeerInsert) ++results[got];
        if (got != want) return "returned " + std::to_string(got) + ", model " + std::to_string(want);
        // What every number reads now.
        for (int32_t n : {kMain, kView, kRef}) {
            char buffer[64];
            // The buffer is filled with '~' first; only the expected length is compared, so bytes
            // past the record are not checked.
            std::memset(buffer, '~', sizeof buffer);
            // Reading all three numbers after every step catches a change through one number that
            // disturbs another.
            const int32_t r = Sql_get_record(n, 1, buffer, sizeof buffer);
            ++reads[r];
            std::string expected;
            const int32_t w = m.read(n, expected);
            if (r != w)
                return "Sql_get_record(" + std::to_string(n) + ") returned " + std::to_string(r) + ", model " +
                       std::to_string(w);
            if (r == 0 && std::string(buffer, expected.size()) != expected)
                return "Sql_get_record(" + std::to_string(n) + ") gave " + shown(std::string(buffer, expected.size())) +
                       ", model " + shown(expected);
        }
        return "";
    }

    // Where a sequence first disagreed: the index of the step and the message runStep gave.
    struct Failure {
        size_t step;
        std::string what;
    };
    // Runs steps from the initial rows; the first difference.
    std::optional<Failure> run(const Shape& shape, const std::vector<Row>& rows, const std::vector<Step>& steps) {
        // Every replay starts from the initial rows with the numbers reopened and a fresh model,
        // so earlier steps of the sequence are its only history.
        reset(shape, rows);
        // An assertion that fails inside reset ends the replay as a failure at step 0.
        if (::testing::Test::HasFatalFailure()) return Failure{0, "reset failed"};
        Model m(shape, rows);
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string what = runStep(m, steps[i]);
            if (!what.empty()) return Failure{i, what};
        }
        return std::nullopt;
    }

    // The shortest sequence found by dropping steps that still shows a difference: chunks of
    // halving size, then single steps until none can go.
    std::vector<Step> shrink(const Shape& shape, const std::vector<Row>& rows, std::vector<Step> steps) {
        // Caps the reruns at 3000 over the whole shrink, so a long sequence ends with whatever was
        // found by then.
        int replays = 0;
        auto dropFrom = [&](size_t chunk) {
            bool dropped = false;
            for (size_t at = 0; at < steps.size() && replays < 3000;) {
                std::vector<Step> fewer = steps;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                            fewer.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, fewer.size())));
                ++replays;
                // A shorter sequence that still fails replaces steps, cut after its own failing
                // step, and the same position is tried again; one that passes keeps the chunk and
                // moves past it.
                if (auto f = run(shape, rows, fewer)) {
                    fewer.resize(f->step + 1);
                    steps = fewer;
                    dropped = true;
                } else {
                    at += chunk;
                }
            }
            return dropped;
        };
        // Chunks of half, a quarter and so on down to 2, then single steps repeated until a full
        // pass drops nothing: 200 steps try chunks of 100, 50, 25, 12, 6 and 3.
        for (size_t chunk = steps.size() / 2; chunk > 1; chunk /= 2) dropFrom(chunk);
        while (dropFrom(1)) {
        }
        return steps;
    }
};

TEST_F(NavigationModel, SeededSequencesAgreeWithTheModel) {
    const int first = envNumber("PIRASQL_MODEL_SEED", 1);
    const int seeds = envNumber("PIRASQL_MODEL_SEEDS", 200);
    const int length = envNumber("PIRASQL_MODEL_STEPS", 200);
    std::printf("model: seeds %d..%d, %d steps each\n", first, first + seeds - 1, length);
    long calls = 0;
    // Each seed gets its own generator, so running one seed alone replays the same rows and steps.
    for (int seed = first; seed < first + seeds; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        // Even seeds use navm_plain, odd seeds navm_xkey.
        const Shape& shape = kShapes[seed % std::size(kShapes)];
        // Rows a little apart in their keys, so that both indexes stay unique.
        std::vector<Row> rows;
        {
            Model probe(shape, {});
            // Makes 4 to 12 draws; a drawn row that would repeat a K1 or K2 value is dropped, so
            // fewer rows may start.
            const int count = 4 + static_cast<int>(rng() % 9);
            for (int i = 0; i < count; ++i) {
                Row r = randomRow(rng, shape);
                if (!probe.collides(r, nullptr)) probe.rows.push_back(r);
            }
            rows = probe.rows;
        }
        // The first run starts from the same reset that the shrink replays use.
        reset(shape, rows);
        ASSERT_FALSE(HasFatalFailure());
        Model m(shape, rows);
        std::vector<Step> steps;
        std::optional<Failure> failure;
        // Each step is drawn from the model as it stands after the step before, so the sequence
        // depends on the results so far; drawing stops at the first difference.
        for (int i = 0; i < length && !failure; ++i) {
            steps.push_back(nextStep(rng, m));
            const std::string what = runStep(m, steps.back());
            if (!what.empty()) failure = Failure{steps.size() - 1, what};
        }
        calls += static_cast<long>(steps.size());
        if (!failure) continue;

        std::vector<Step> shortest = shrink(shape, rows, steps);
        // The shortest sequence is run once more for its own message; if it does not fail again,
        // the first run's message is shown.
        const std::optional<Failure> again = run(shape, rows, shortest);
        std::string report = "seed " + std::to_string(seed) + " (table " + shape.table + ", " +
                             std::to_string(rows.size()) + " rows to start):\n";
        for (const Row& r : rows) {
            report += "  row";
            for (size_t i = 0; i < shape.fields.size(); ++i)
                if (!shape.fields[i].unread)
                    report +=
                        std::string(" ") + shape.fields[i].name + "=" +
                        (shape.fields[i].text ? shown(toDos(r[i])) : std::to_string(static_cast<signed char>(r[i][0])));
            report += "\n";
        }
        report += "shortest sequence (" + std::to_string(shortest.size()) + " of " + std::to_string(steps.size()) +
                  " steps):\n";
        // A fresh model only supplies the shape's field lists to describe.
        Model shownModel(shape, rows);
        for (size_t i = 0; i < shortest.size(); ++i)
            report += "  " + std::to_string(i + 1) + ". " + describe(shownModel, shortest[i]) + "\n";
        report += "  -> " + (again ? again->what : failure->what) + "\n";
        report += "reproduce with PIRASQL_MODEL_SEED=" + std::to_string(seed) +
                  " PIRASQL_MODEL_SEEDS=1 PIRASQL_MODEL_STEPS=" + std::to_string(length);
        ADD_FAILURE() << report;
        // The test ends at the first failing seed, so later seeds are not run.
        return;
    }
    // When all seeds agree, prints how often each result code and each read code came back.
    std::string summary;
    for (const auto& [code, count] : results) summary += " " + std::to_string(code) + ":" + std::to_string(count);
    summary += "; reads";
    for (const auto& [code, count] : reads) summary += " " + std::to_string(code) + ":" + std::to_string(count);
    std::printf("model: %ld steps agreed; results%s\n", calls, summary.c_str());
}

}  // namespace

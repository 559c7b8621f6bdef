/*
 * Checks a structure text and index list with the library's own parser and yields the record's key
 * and data lengths. describeRecord builds a MySQL back-end, registers an empty table definition
 * under logical number 1, prepares the structure text and lets filltabledef_fromabal fill the
 * definition. It then walks the comma-separated descriptions beside the parsed fields to name the
 * first one that failed. Failures come back as library codes together with a reason text.
 */
#include "definition.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/errors.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace migrate {

namespace {

constexpr int32_t kNumLogico = 1;

// The field descriptions of a prepared structure text (ending in ","), each trimmed.
std::vector<std::string> descriptions(const std::string& prepared) {
    std::vector<std::string> out;
    size_t start = 0;
    // A piece after the last comma is never returned: "A $ 6 1, B $ 4 0," gives "A $ 6 1" and "B $
    // 4 0".
    for (size_t comma = prepared.find(','); comma != std::string::npos; comma = prepared.find(',', start)) {
        std::string piece = prepared.substr(start, comma - start);
        trim(piece);
        out.push_back(piece);
        start = comma + 1;
    }
    return out;
}

}  // namespace

std::string firstIndexName(const std::string& indexes) {
    std::vector<IndexDef> list;
    parseIndexList(indexes.c_str(), list);
    return list.empty() ? std::string() : list.front().name;
}

int32_t describeRecord(const std::string& structure, const std::string& indexes, const std::string& index, Layout& out,
                       std::string& reason) {
    const std::string indice = index.empty() ? firstIndexName(indexes) : index;
    if (indice.empty()) {
        reason = "the index list '" + indexes + "' names no index";
        return 5116;
    }
    std::unique_ptr<SqlForAbal> b(createBackend(kDbTypeMySql));
    if (!b) return 5558;
    // If registration fails the definition is deleted here; once registered, this function never
    // deletes it.
    auto* t = new TableDef;
    if (!b->registerTable(kNumLogico, t)) {
        delete t;
        return 5558;
    }
    std::string prepared = structure;
    if (!prepareStructureString(prepared)) {
        reason = "the structure text must end with ';' or ','";
        return 5559;
    }
    const int32_t rc = b->filltabledef_fromabal(kNumLogico, prepared.c_str(), indexes.c_str(), indice.c_str(), 1);
    // Every description must have become a field of its own, in order: the first that did not
    // is the one at fault (the parser stops at it, or takes a repeated name as the first).
    const std::vector<std::string> pieces = descriptions(prepared);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The name is the text before the first space; it is cut to the stored name's length and
        // compared without case, so "codice" matches a stored "CODICE".
        const std::string name = pieces[i].substr(0, pieces[i].find(' '));
        const bool taken =
            i < t->allFields.size() && !t->allFields[i].name.empty() &&
            equalsNoCase(t->allFields[i].name.c_str(), name.substr(0, t->allFields[i].name.size()).c_str());
        if (taken) continue;
        // Blank descriptions at the end hold no field.
        const bool blanksOnly = std::all_of(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.end(),
                                            [](const std::string& p) { return p.empty(); });
        // Trailing empty pieces, as from "A $ 6 1,,", are accepted only when the parser itself
        // succeeded.
        if (rc == 0 && blanksOnly) break;
        reason = "field description " + std::to_string(i + 1) + " ('" + pieces[i] +
                 "') does not parse as NAME TYPE LENGTH KEYORDER [SQLFLAG], or repeats a field name";
        // The parser's own code is kept when it failed; a silent mismatch becomes 5559.
        return rc != 0 ? rc : 5559;
    }
    if (rc != 0) {
        reason = "the structure and index texts do not make a table definition (index '" + indice +
                 "' missing or misnamed, or an index field missing or not a text field)";
        return rc;
    }
    // A record of zero bytes is refused even when the texts parse.
    if (t->keyLength + t->dataLength <= 0) {
        reason = "the structure text describes no bytes of a record";
        return 5559;
    }
    out.keyLength = t->keyLength;
    out.dataLength = t->dataLength;
    return 0;
}

}  // namespace migrate

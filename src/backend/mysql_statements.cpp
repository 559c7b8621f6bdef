// The MySQL back-end's statements: every SQL text runs through here, with the error mapping,
// the one-time recovery of a lost connection and the statement history. Also the result sets
// bound to logical numbers and the free-query entries (miniOpen, miniClose, fetch).
#include <mysql.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "backend/MySqlForAbal.h"
#include "backend/mysql_internal.h"
#include "frame/errors.h"
#include "tabledef/utf8.h"

using namespace mysqlbackend;

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

MYSQL_RES* resultOf(TableDef* t) { return t ? static_cast<MYSQL_RES*>(t->resultSet.result) : nullptr; }

// Signed decimal with leading blanks; stops at the first non-digit; clamped to 32 bits.
int32_t readInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int32_t>(value);
}

// After a failed reconnect the handle holds the reconnect's error (refused, unreachable); the
// statement still failed because the connection was lost, and says so.
int32_t failureCode(int32_t mapped, int32_t recovery) { return recovery == 2013 ? mapClientError(2013) : mapped; }

}  // namespace

int32_t MySqlForAbal::queryResultCheck(int32_t numLogico, const char* codeLocation) {
    unsigned int error = handle ? mysql_errno(handle) : 0;
    if (numLogico != -999)
        TraceF(500, "QUERY.ESITO", codeLocation, numLogico, tableNameOf(numLogico), "ERROR ON SQL QUERY (%d): %s",
               static_cast<int>(error), errorText(handle).c_str());
    return mapClientError(error);
}

int32_t MySqlForAbal::dbExecute(int32_t numLogico, const char* statement) {
    return dbQueryNoResult(numLogico, statement, nullptr);
}

int32_t MySqlForAbal::dbQueryNoResult(int32_t numLogico, const char* statement, std::string* info) {
    return executeStatement(numLogico, statement, info, nullptr);
}

int32_t MySqlForAbal::dbExecuteChecked(int32_t numLogico, const char* statement, const TookEffect& tookEffect,
                                       std::string* info) {
    return executeStatement(numLogico, statement, info, &tookEffect);
}

int32_t MySqlForAbal::executeStatement(int32_t numLogico, const char* statement, std::string* info,
                                       const TookEffect* tookEffect) {
    static constexpr const char* kWhere = "MySqlForAbal::dbQueryNoResult";
    const char* sql = orEmpty(statement);
    if (acquireConnection(-1) != 1) return 5107;
    Trace(501, "QUERY", kWhere, numLogico, "", sql);
    dbDescribeQuery(sql);

    // An error behind the first result (a procedure that breaks after a SELECT) is the
    // statement's error: it ran in part, so it is reported and never run again.
    auto finish = [&](Literal argument, const char* okText) -> int32_t {
        const char* i = mysql_info(handle);  // before the later results replace it
        std::string& taken = infoTaken;
        taken.assign(i ? i : "");
        if (discardResults(handle) != 0) {
            int32_t code = queryResultCheck(-1, kWhere);
            recordStatement(sql, code);
            return code;
        }
        // The caller's string takes the text only when the statement succeeded.
        if (info) info->swap(taken);
        if (info && okText == nullptr)
            TraceV(500, argument, kWhere, numLogico, "", "QUERY OK - %s", info->c_str());
        else
            Trace(500, argument, kWhere, numLogico, "", okText ? okText : "QUERY OK");
        return 0;
    };
    if (runQuery(handle, sql) == 0) return finish("QUERY.ESITO", nullptr);
    int32_t recovery = RecoverErrorQuery(mysql_errno(handle));
    // The connection was lost after the statement went out: a write that can tell whether it
    // took effect is asked first, and is sent again only when it did not.
    if (recovery == 0 && tookEffect && *tookEffect) {
        bool took = false;
        const int32_t asked = (*tookEffect)(took);
        if (asked != 0) {
            TraceF(500, "re-QUERY.ESITO", kWhere, numLogico, "",
                   "connection lost while the statement ran; whether it took effect cannot be told (%d)", asked);
            const int32_t code = mapClientError(2013);
            recordStatement(sql, code);
            return code;
        }
        if (took) {
            Trace(500, "re-QUERY.ESITO", kWhere, numLogico, "",
                  "connection lost after the statement ran: it had taken effect, not sent again");
            if (info) info->clear();
            return 0;
        }
    }
    if (recovery == 0 && runQuery(handle, sql) == 0) return finish("re-QUERY.ESITO", "re-QUERY OK");
    int32_t code = failureCode(queryResultCheck(-1, kWhere), recovery);
    recordStatement(sql, code);
    return code;
}

int32_t MySqlForAbal::dbQueryStringResult(int32_t numLogico, const char* statement, std::string& out) {
    static constexpr const char* kWhere = "MySqlForAbal::dbQueryStringResult";
    const char* sql = orEmpty(statement);
    if (acquireConnection(-1) != 1) return 5107;
    Trace(501, "QUERY", kWhere, numLogico, "", sql);
    dbDescribeQuery(sql);

    Literal argument = "QUERY.ESITO";
    const char* okText = "QUERY OK";
    bool ran = false;
    if (runQuery(handle, sql) == 0) {
        ran = true;
    } else if (RecoverErrorQuery(mysql_errno(handle)) == 0 && runQuery(handle, sql) == 0) {
        argument = "re-QUERY.ESITO";
        okText = "re-QUERY OK";
        ran = true;
    }

    int32_t code = 5099;
    if (ran) {
        // The statement ran; an error while its rows came, or in a result after the first, is
        // the statement's own error and is reported as such.
        bool failed = false;
        std::string value;
        MYSQL_RES* r = mysql_store_result(handle);
        if (!r) {
            failed = mysql_errno(handle) != 0;
            code = 5006;
        } else if (mysql_num_fields(r) == 0) {
            code = 5102;
        } else {
            MYSQL_ROW row = mysql_fetch_row(r);
            // Columns but no row: nothing to give, as for a statement without a result.
            if (!row) {
                code = 5006;
            } else {
                const unsigned long* lengths = mysql_fetch_lengths(r);
                if (row[0]) toWindows(row[0], lengths ? lengths[0] : std::strlen(row[0]), value);
                code = 0;
            }
        }
        if (r) mysql_free_result(r);
        if (failed || discardMoreResults(handle) != 0) {
            code = queryResultCheck(-1, kWhere);
        } else {
            Trace(500, argument, kWhere, numLogico, "", okText);
            if (code == 0 || code == 5006) out = value;
        }
    }
    recordStatement(sql, code);
    return code;
}

int32_t MySqlForAbal::dbQueryIntResult(int32_t numLogico, const char* statement, int32_t& out) {
    std::string text;
    int32_t code = dbQueryStringResult(numLogico, statement, text);
    if (code != 0) return code;
    if (text.empty()) return 5006;
    out = readInteger(text);
    return 0;
}

int32_t MySqlForAbal::queryKeepingRows(int32_t numLogico, const char* tableName, const char* sql, Literal codeLocation,
                                       void*& result) {
    result = nullptr;
    Trace(501, "QUERY", codeLocation, numLogico, tableName, sql);
    dbDescribeQuery(sql);

    auto fail = [&](int32_t code) {
        if (result) mysql_free_result(static_cast<MYSQL_RES*>(result));
        result = nullptr;
        recordStatement(sql, code);
        return code;
    };
    // A result that broke off while its rows came, or an error in a later result, makes the
    // statement fail: half a result is no result.
    auto keepResult = [&](bool again) -> int32_t {
        result = mysql_store_result(handle);
        if ((!result && mysql_errno(handle) != 0) || discardMoreResults(handle) != 0)
            return fail(queryResultCheck(numLogico, codeLocation.text));
        if (again)
            Trace(500, "re-QUERY.ESITO", codeLocation, -1, "", "re-QUERY OK");
        else
            Trace(500, "QUERY.ESITO", codeLocation, numLogico, tableName, "QUERY OK");
        recordStatement(sql, 0);
        return 0;
    };
    if (runQuery(handle, sql) == 0) return keepResult(false);
    int32_t recovery = RecoverErrorQuery(mysql_errno(handle));
    if (recovery == 0 && runQuery(handle, sql) == 0) return keepResult(true);
    return fail(failureCode(queryResultCheck(numLogico, codeLocation.text), recovery));
}

int32_t MySqlForAbal::dbQuery(int32_t numLogico, const char* statement) {
    TableDef* t = findTable(numLogico);
    if (!t) return 5104;  // a result needs an open logical number to live in
    if (acquireConnection(-1) != 1) return 5107;
    dbFreeResult(numLogico);
    t->resultLayout = 0;  // the keyed operations name the layout of their own statements
    t->hasResultSet = true;
    // The rows are kept for the caller.
    return queryKeepingRows(numLogico, t->tableName.c_str(), orEmpty(statement), "MySqlForAbal::dbQuery",
                            t->resultSet.result);
}

int32_t MySqlForAbal::dbQueryRows(int32_t numLogico, const char* statement, QueryRows& out) {
    out = QueryRows();
    if (acquireConnection(-1) != 1) return 5107;
    void* kept = nullptr;
    const int32_t rc =
        queryKeepingRows(numLogico, tableNameOf(numLogico), orEmpty(statement), "MySqlForAbal::dbQueryRows", kept);
    auto* r = static_cast<MYSQL_RES*>(kept);
    if (rc != 0 || !r) return rc;
    out.columns = static_cast<int32_t>(mysql_num_fields(r));
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        const unsigned long* lengths = mysql_fetch_lengths(r);
        std::vector<std::string>& texts = out.rows.emplace_back(static_cast<size_t>(out.columns));
        for (int32_t i = 0; i < out.columns; ++i)
            if (row[i]) toWindows(row[i], lengths[i], texts[static_cast<size_t>(i)]);
    }
    mysql_free_result(r);
    return 0;
}

namespace {

// A row with a value outside ASCII is converted to the Windows page, and the result set's row
// points at the converted values; an ASCII row is used as the server sent it.
void convertRow(TableDef& t, unsigned int columns) {
    char** row = t.resultSet.row;
    unsigned long* lengths = t.resultSet.lengths;
    bool ascii = true;
    for (unsigned int i = 0; ascii && i < columns; ++i) ascii = !row[i] || utf8::isAscii(row[i], lengths[i]);
    if (ascii) return;
    RowText& text = t.rowText;
    text.values.resize(columns);
    text.pointers.resize(columns);
    text.lengths.resize(columns);
    text.exact.assign(columns, 1);
    text.serverRow = row;
    text.serverLengths = lengths;
    for (unsigned int i = 0; i < columns; ++i) {
        if (!row[i] || utf8::isAscii(row[i], lengths[i])) {
            text.pointers[i] = row[i];
            text.lengths[i] = lengths[i];
            continue;
        }
        text.exact[i] = toWindows(row[i], lengths[i], text.values[i]) ? 1 : 0;
        text.pointers[i] = text.values[i].data();
        text.lengths[i] = static_cast<unsigned long>(text.values[i].size());
    }
    t.resultSet.row = text.pointers.data();
    t.resultSet.lengths = text.lengths.data();
}

}  // namespace

bool MySqlForAbal::dbFetch(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    MYSQL_RES* r = resultOf(t);
    if (t) {
        t->resultSet.row = r ? mysql_fetch_row(r) : nullptr;
        t->resultSet.lengths = t->resultSet.row ? mysql_fetch_lengths(r) : nullptr;
        if (t->resultSet.row) convertRow(*t, mysql_num_fields(r));
    }
    bool hasRow = t && t->resultSet.row;
    Trace(500, "QUERY.ESITO", "MySqlForAbal::dbFetch", numLogico, t ? t->tableName.c_str() : "(null)",
          hasRow ? "esito = ci sono dati" : "esito = NON ci sono dati");
    return hasRow;
}

bool MySqlForAbal::dbFreeResult(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    if (!t || !t->resultSet.result) return false;
    freeResult(*t);
    return true;
}

bool MySqlForAbal::hasCurrentRow(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    return t && t->resultSet.row;
}

int32_t MySqlForAbal::resultColumnCount(int32_t numLogico) {
    MYSQL_RES* r = resultOf(findTable(numLogico));
    return r ? static_cast<int32_t>(mysql_num_fields(r)) : 0;
}

const char* MySqlForAbal::resultColumnValue(int32_t numLogico, int32_t column) {
    TableDef* t = findTable(numLogico);
    MYSQL_RES* r = resultOf(t);
    if (!r || !t->resultSet.row || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(r))) return nullptr;
    return t->resultSet.row[column];
}

const char* MySqlForAbal::resultColumnName(int32_t numLogico, int32_t column) {
    TableDef* t = findTable(numLogico);
    MYSQL_RES* r = resultOf(t);
    if (!r || !t->resultSet.row || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(r))) return nullptr;
    MYSQL_FIELD* f = mysql_fetch_field_direct(r, static_cast<unsigned int>(column));
    return f ? f->name : nullptr;
}

namespace {
// The current row is a converted one: its values are in rowText, the server's beside them.
bool rowConverted(const TableDef* t) { return t && t->resultSet.row && t->resultSet.row == t->rowText.pointers.data(); }
}  // namespace

bool MySqlForAbal::currentRow(int32_t numLogico, RowView& out) {
    TableDef* t = findTable(numLogico);
    MYSQL_RES* r = resultOf(t);
    // A number without a client result of its own may still be given a row another way.
    if (!r) return SqlForAbal::currentRow(numLogico, out);
    out = RowView();
    if (!t->resultSet.row) return false;
    out.columns = static_cast<int32_t>(mysql_num_fields(r));
    out.values = t->resultSet.row;
    out.lengths = t->resultSet.lengths;
    out.fields = mysql_fetch_fields(r);
    out.typeOf = [](const void* fields, int32_t column) {
        return static_cast<int32_t>(static_cast<const MYSQL_FIELD*>(fields)[column].type);
    };
    out.converted = rowConverted(t);
    return true;
}

int32_t MySqlForAbal::currentColumn(int32_t numLogico, int32_t column, const char*& name, const char*& value) {
    TableDef* t = findTable(numLogico);
    MYSQL_RES* r = resultOf(t);
    if (!r) return SqlForAbal::currentColumn(numLogico, column, name, value);
    if (!t->resultSet.row) return -1;
    const auto columns = static_cast<int32_t>(mysql_num_fields(r));
    if (column >= 0 && column < columns) {
        const MYSQL_FIELD* f = mysql_fetch_field_direct(r, static_cast<unsigned int>(column));
        name = f ? f->name : nullptr;
        value = t->resultSet.row[column];
    }
    return columns;
}

bool MySqlForAbal::resultColumnExact(int32_t numLogico, int32_t column) {
    const TableDef* t = findTable(numLogico);
    if (!rowConverted(t) || column < 0 || static_cast<size_t>(column) >= t->rowText.exact.size()) return true;
    return t->rowText.exact[static_cast<size_t>(column)] != 0;
}

std::string MySqlForAbal::resultColumnServerText(int32_t numLogico, int32_t column) {
    const TableDef* t = findTable(numLogico);
    if (rowConverted(t) && column >= 0 && static_cast<size_t>(column) < t->rowText.exact.size()) {
        const char* v = t->rowText.serverRow[column];
        return v ? std::string(v, t->rowText.serverLengths[column]) : std::string();
    }
    const char* v = resultColumnValue(numLogico, column);
    return v ? v : "";
}

int32_t MySqlForAbal::resultColumnType(int32_t numLogico, int32_t column) {
    MYSQL_RES* r = resultOf(findTable(numLogico));
    if (!r || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(r))) return 0;
    MYSQL_FIELD* f = mysql_fetch_field_direct(r, static_cast<unsigned int>(column));
    return f ? static_cast<int32_t>(f->type) : 0;
}

int32_t MySqlForAbal::dbDescribeQuery(const char* statement) {
    static constexpr const char* kWhere = "MySqlForAbal::dbDescribeQuery";
    if (!describeQueries || !TraceOn(500) || !handle) return 0;
    std::string sql = std::string("DESCRIBE ") + orEmpty(statement);
    int status = runQuery(handle, sql.c_str());
    if (status != 0) {
        TraceF(500, "DESCRIBE QUERY", kWhere, -1, "", "ERRORE %d = '%s'", status, errorText(handle).c_str());
        // The statement that follows would only see "gone away", which is never recovered: the
        // lost connection is recovered here, once, so the statement runs on the new one.
        if (mysql_errno(handle) == 2013 || tlsConnectionLost(handle)) RecoverErrorQuery(2013);
        return 0;
    }
    MYSQL_RES* r = mysql_store_result(handle);
    if (!r) {
        discardMoreResults(handle);
        return 0;
    }
    std::string text;
    unsigned int n = mysql_num_fields(r);
    MYSQL_FIELD* fields = mysql_fetch_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        for (unsigned int i = 0; i < n; ++i) {
            if (i > 0) text += ", ";
            text += fields[i].name;
            text += "=";
            text += row[i] ? row[i] : "(null)";
        }
    }
    Trace(500, "DESCRIBE QUERY", kWhere, -1, "", text.c_str());
    mysql_free_result(r);
    discardMoreResults(handle);
    return 0;
}

int32_t MySqlForAbal::serverDateTime(std::string& out) { return dbQueryStringResult(-1, "SELECT NOW()", out); }

int32_t MySqlForAbal::miniOpen(int32_t numLogico, const char* name) {
    if (findTable(numLogico)) {
        TraceF(201, "OPEN.CHECK", "MySqlForAbal::miniOpen", numLogico, "-",
               "Il numero logico %d risulta già aperto. Non viene fatto alcun controllo sul nome eventualmente "
               "passato",
               numLogico);
        return 5110;
    }
    auto* t = new TableDef();
    t->hasResultSet = true;
    t->tableName = name && *name ? name : "miniOpen";
    if (!registerTable(numLogico, t)) {
        delete t;
        return 5103;
    }
    return 0;
}

int32_t MySqlForAbal::miniClose(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    if (!t) {
        Trace(100, "CLOSE.CHECK", "MySqlForAbal::miniClose", numLogico, "-", errorText(5112));
        return 5112;
    }
    removeTable(numLogico);
    return 0;
}

int32_t MySqlForAbal::fetch(int32_t numLogico) {
    static constexpr const char* kWhere = "MySqlForAbal::fetch";
    if (stato != 0 || !findTable(numLogico)) {
        Trace(100, "FETCH.ESITO", kWhere, numLogico, tableNameOf(numLogico),
              " ERRORE, CLASSE NON INIZIALIZZATA O INDICE NON VALIDO (num logico)");
        return 5104;
    }
    if (!hasConnection()) {
        Trace(100, "FETCH.ESITO", kWhere, numLogico, tableNameOf(numLogico), " ERRORE, IMPOSSIBILE CONNETTERSI");
        return 5107;
    }
    // Called once per row: the routine lines cost nothing unless someone reads them.
    if (dbFetch(numLogico)) {
        if (TraceOn(100)) Trace(100, "FETCH.ESITO", kWhere, numLogico, tableNameOf(numLogico), "RECORD TROVATO");
        return 0;
    }
    if (TraceOn(100)) Trace(100, "FETCH.ESITO", kWhere, numLogico, tableNameOf(numLogico), "EOF FETCH");
    return 5006;
}

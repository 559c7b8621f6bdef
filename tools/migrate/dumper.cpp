/*
 * Writes every row of an open table as fixed-width records, in index order. The rows come from one
 * `SELECT` whose streamed result is attached to the table's number, so the library's `dbFetch`,
 * `get_record` and `convertFields` read and convert one row at a time. After the query runs, every
 * exit path frees that result. A stream that ends with a server error is reported as stopped.
 */
#include "dumper.h"

#include <mysql.h>

#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend/mysql_internal.h"
#include "session.h"
#include "util/strutil.h"

namespace migrate {

DumpReport dumpTable(SqlForAbal& backend, int32_t numLogico, const Layout& layout, std::FILE* out,
                     const InexactRecord& inexact) {
    DumpReport report;
    auto* my = dynamic_cast<MySqlForAbal*>(&backend);
    TableDef* t = backend.findTable(numLogico);
    if (!my || !t) {
        report.stopped = true;
        report.error = "the table is not open";
        return report;
    }
    std::string sql = "SELECT " + t->selectList + " FROM ";
    appendSqlName(sql, t->tableName);
    sql += " ORDER BY " + t->orderAsc;
    auto fail = [&](const std::string& what) {
        report.stopped = true;
        report.error = what + ": " + mysqlbackend::errorText(my->handle);
        return report;
    };
    if (my->acquireConnection(-1) != 1) return fail("no connection");
    // Any result still attached to the number is freed first, because this query's result takes
    // its place.
    backend.dbFreeResult(numLogico);
    SqlForAbal::Trace(501, "QUERY", "pirasql-dump", numLogico, t->tableName.c_str(), sql.c_str());
    if (mysqlbackend::runQuery(my->handle, sql.c_str()) != 0) return fail("the SELECT of the rows failed");
    // The rows stream into the number's result, so the library's own row reading and record
    // filling work on them one at a time.
    MYSQL_RES* rows = mysql_use_result(my->handle);
    if (!rows) return fail("the SELECT of the rows gave no result");
    // `dbFetch` and `get_record` read the rows through this field, so the result must be attached
    // before the loop.
    t->resultSet.result = rows;

    const size_t keyLength = static_cast<size_t>(layout.keyLength);
    const size_t dataLength = static_cast<size_t>(layout.dataLength);
    // Room for the key, one separator byte, the data and a terminator: a key of 10 and data of 20
    // give 32 bytes.
    std::vector<char> buffer(keyLength + 1 + dataLength + 1, '\0');
    const int32_t size = static_cast<int32_t>(buffer.size());
    while (backend.dbFetch(numLogico)) {
        const int32_t rc = backend.get_record(numLogico, 1, buffer.data(), size);
        if (rc != 0) {
            backend.dbFreeResult(numLogico);
            report.stopped = true;
            report.error = "row " + std::to_string(report.records + 1) +
                           " in index order cannot be read as a record: " + codeText(rc);
            return report;
        }
        backend.convertFields(*t, 3, buffer.data(), false);
        // The data is written from keyLength + 1, so the separator byte between the parts never
        // reaches the file.
        if (std::fwrite(buffer.data(), 1, keyLength, out) != keyLength ||
            std::fwrite(buffer.data() + keyLength + 1, 1, dataLength, out) != dataLength ||
            (layout.newline && std::fputc('\n', out) == EOF)) {
            backend.dbFreeResult(numLogico);
            report.stopped = true;
            report.error = "cannot write the records";
            return report;
        }
        ++report.records;
        // `report.records` is already counted, so the callback's numbers start at 1.
        if (!t->lossyFields.empty()) {
            ++report.inexact;
            std::vector<std::string> fields;
            for (const LossyField& f : t->lossyFields) fields.push_back(f.name);
            if (inexact) inexact(report.records, fields);
        }
    }
    // The end of the rows, or a connection that broke while they came.
    const unsigned int broken = mysql_errno(my->handle);
    const std::string reason = mysqlbackend::errorText(my->handle);
    backend.dbFreeResult(numLogico);
    if (broken != 0) {
        report.stopped = true;
        report.error = "the rows stopped coming after " + std::to_string(report.records) + ": " + reason;
    }
    return report;
}

}  // namespace migrate

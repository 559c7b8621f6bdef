// Moving record files into tables and back, side by side in one run on the private server:
//   Load_Paired  the same 100,000 records through per-record Sql_Append_Record (the first 5,000
//                of them), through pirasql-load, and as a CSV of the same rows through the
//                server's own LOAD DATA INFILE, each into a table created by Sql_Create_Table;
//                tool_vs_append and tool_vs_server are the ratios of the rates.
//   Dump_Paired  those rows out again in key order: pirasql-dump against SELECT ... INTO OUTFILE;
//                dump_time_vs_outfile is the ratio of the times.
//   LoadMethod_Paired  the two ways a client can send many rows, with the raw client and the
//                same rows: multi-row INSERT and LOAD DATA LOCAL INFILE from a stream, each in
//                transactions of 2,000 rows; local_vs_insert is the ratio of the rates.
// The tools run as their own processes, as an operator runs them. The server comes from
// PIRASQL_TEST_HOST, _PORT, _USER, _PASSWORD, _ROOT_PASSWORD and _SCHEMA, as scripts/bench.sh
// sets them; the server's own file statements run as root (they need the FILE privilege).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mysql.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pirasql.h"
#include "recordgen.h"

extern char** environ;

namespace {

constexpr uint64_t kRecords = 100000;
constexpr uint64_t kAppended = 5000;
constexpr int kRowsPerTransaction = 2000;
constexpr const char* kColumns = "CODICE,NOME,CITTA,IMPORTO,QTA,FLAG,NOTE";

using benchsupport::server;

struct Files {
    std::string dir, records, csv, dump, outfile;
};

// Removed again when the program ends.
struct TemporaryDirectory {
    std::string path;
    ~TemporaryDirectory() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

const Files& files() {
    static TemporaryDirectory temporary;
    static const Files f = [] {
        Files out;
        out.dir =
            (std::filesystem::temp_directory_path() / ("pirasql-bench-migrate-" + std::to_string(getpid()))).string();
        out.records = out.dir + "/records.dat";
        out.csv = out.dir + "/rows.csv";
        out.dump = out.dir + "/dump.dat";
        out.outfile = out.dir + "/outfile.csv";
        temporary.path = out.dir;
        return out;
    }();
    return f;
}

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

MYSQL* connect(bool asRoot) {
    const auto& s = server();
    MYSQL* m = mysql_init(nullptr);
    if (!m) return nullptr;
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "latin1");
    unsigned int localInfile = 1;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    const char* rootPassword = std::getenv("PIRASQL_TEST_ROOT_PASSWORD");
    if (!mysql_real_connect(m, s.host.c_str(), asRoot ? "root" : s.user.c_str(),
                            asRoot ? (rootPassword ? rootPassword : "") : s.password.c_str(), s.schema.c_str(), s.port,
                            nullptr, 0)) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(m));
        mysql_close(m);
        return nullptr;
    }
    return m;
}

bool run(MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%.200s: %s\n", sql.c_str(), mysql_error(m));
        return false;
    }
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    return true;
}

// A fresh table of the records' structure, created as Sql_Create_Table creates it.
bool freshTable(const char* name, int32_t numLogico) {
    MYSQL* m = connect(false);
    const bool dropped = m && run(m, std::string("DROP TABLE IF EXISTS ") + name);
    if (m) mysql_close(m);
    char noTrigger[] = "";
    return dropped &&
           Sql_Create_Table(name, numLogico, recordgen::kStructure, recordgen::kIndexes, "K1", 1, noTrigger, 110) ==
               0 &&
           Sql_CloseTable(numLogico) == 0;
}

// Runs a tool with the connection options and args; its outputs go nowhere. Its exit status.
int runTool(const char* tool, const std::vector<std::string>& args) {
    const auto& s = server();
    std::vector<std::string> words = {
        tool,   "--server",    s.serverArg(),         "--schema",  s.schema,           "--user",
        s.user, "--structure", recordgen::kStructure, "--indexes", recordgen::kIndexes};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("PIRASQL_PASSWORD", s.password.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The library started once, the record file written, and a CSV of the rows pirasql-load makes of
// it, written by the server from a table loaded once.
bool prepare() {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    if (!server().known) return false;
    const Files& f = files();
    std::filesystem::create_directories(f.dir);
    // No registry file: the default configuration.
    setenv("XDG_CONFIG_HOME", f.dir.c_str(), 1);
    const auto& s = server();
    if (Sql_Init(1, s.serverArg().c_str(), s.schema.c_str(), s.user.c_str(), s.password.c_str(), nullptr) != 0)
        return false;
    if (!recordgen::writeFile(f.records, recordgen::Generator(42, false), kRecords)) return false;
    if (!freshTable("bench_mig_rows", 1) || runTool(LOAD_TOOL_PATH, {"--table", "bench_mig_rows", f.records}) != 0)
        return false;
    std::filesystem::remove(f.csv);
    MYSQL* root = connect(true);
    const bool ok =
        root && run(root, std::string("SELECT ") + kColumns + " FROM bench_mig_rows ORDER BY pIdx INTO OUTFILE '" +
                              f.csv + "' CHARACTER SET utf8mb4");
    if (root) mysql_close(root);
    state = ok ? 1 : 2;
    return ok;
}

// ---- Load: append, the tool and the server's own load ------------------------------------------

bool appendRecords(double& elapsed) {
    if (!freshTable("bench_mig_append", 2)) return false;
    if (Sql_OpenTable("bench_mig_append", 2, recordgen::kStructure, recordgen::kIndexes, "K1", 0, 3, 1) != 0)
        return false;
    const recordgen::Generator g(42, false);
    std::vector<std::string> keys, datas;
    for (uint64_t i = 0; i < kAppended; ++i) {
        const std::string r = g.record(i);
        keys.push_back(r.substr(0, recordgen::kKeyLength) + std::string(2, '\0'));
        datas.push_back(r.substr(recordgen::kKeyLength) + std::string(2, '\0'));
    }
    const double t0 = seconds();
    for (uint64_t i = 0; i < kAppended; ++i)
        if (Sql_Append_Record(2, keys[i].data(), datas[i].data()) != 0) return false;
    elapsed = seconds() - t0;
    return Sql_CloseTable(2) == 0;
}

bool serverLoad(double& elapsed) {
    if (!freshTable("bench_mig_server", 3)) return false;
    MYSQL* root = connect(true);
    if (!root) return false;
    const double t0 = seconds();
    const bool ok = run(root, "LOAD DATA INFILE '" + files().csv +
                                  "' INTO TABLE bench_mig_server CHARACTER SET utf8mb4 (" + kColumns + ")");
    elapsed = seconds() - t0;
    mysql_close(root);
    return ok;
}

bool toolLoad(double& elapsed) {
    if (!freshTable("bench_mig_tool", 4)) return false;
    const double t0 = seconds();
    const int status = runTool(LOAD_TOOL_PATH, {"--table", "bench_mig_tool", files().records});
    elapsed = seconds() - t0;
    return status == 0;
}

void Load_Paired(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("no server, or the records could not be prepared");
        return;
    }
    double append = 0, server = 0, tool = 0;
    for (auto _ : state) {
        double a = 0, s = 0, t = 0;
        if (!appendRecords(a) || !serverLoad(s) || !toolLoad(t)) {
            state.SkipWithError("a load failed");
            return;
        }
        append += a;
        server += s;
        tool += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    const double appendRate = kAppended * n / append, serverRate = kRecords * n / server,
                 toolRate = kRecords * n / tool;
    state.counters["append_rps"] = appendRate;
    state.counters["server_rps"] = serverRate;
    state.counters["tool_rps"] = toolRate;
    state.counters["tool_vs_append"] = toolRate / appendRate;
    state.counters["tool_vs_server"] = toolRate / serverRate;
}
BENCHMARK(Load_Paired)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Dump: the tool and SELECT ... INTO OUTFILE -----------------------------------------------

void Dump_Paired(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("no server, or the records could not be prepared");
        return;
    }
    const Files& f = files();
    double outfile = 0, dump = 0;
    for (auto _ : state) {
        std::filesystem::remove(f.outfile);
        MYSQL* root = connect(true);
        double t0 = seconds();
        const bool selected =
            root && run(root, std::string("SELECT ") + kColumns + " FROM bench_mig_rows ORDER BY K1 INTO OUTFILE '" +
                                  f.outfile + "' CHARACTER SET utf8mb4");
        outfile += seconds() - t0;
        if (root) mysql_close(root);
        t0 = seconds();
        const int status = runTool(DUMP_TOOL_PATH, {"--table", "bench_mig_rows", f.dump});
        const double t = seconds() - t0;
        dump += t;
        if (!selected || status != 0 ||
            std::filesystem::file_size(f.dump) != kRecords * static_cast<uint64_t>(recordgen::kRecordLength)) {
            state.SkipWithError("a dump failed");
            return;
        }
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["outfile_rps"] = kRecords * n / outfile;
    state.counters["dump_rps"] = kRecords * n / dump;
    state.counters["dump_time_vs_outfile"] = dump / outfile;
}
BENCHMARK(Dump_Paired)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The two ways of sending many rows, raw client ---------------------------------------------

// The rows of the loaded table as texts (Windows code page, the connection's latin1).
const std::vector<std::vector<std::string>>& rows() {
    static const std::vector<std::vector<std::string>> out = [] {
        std::vector<std::vector<std::string>> r;
        MYSQL* m = connect(false);
        if (!m ||
            mysql_query(m, (std::string("SELECT ") + kColumns + " FROM bench_mig_rows ORDER BY pIdx").c_str()) != 0)
            return r;
        MYSQL_RES* res = mysql_store_result(m);
        const unsigned int columns = res ? mysql_num_fields(res) : 0;
        while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) {
            const unsigned long* lengths = mysql_fetch_lengths(res);
            auto& values = r.emplace_back();
            for (unsigned int c = 0; c < columns; ++c) values.emplace_back(row[c], lengths[c]);
        }
        if (res) mysql_free_result(res);
        mysql_close(m);
        return r;
    }();
    return out;
}

bool insertRows(MYSQL* m, size_t first, size_t last) {
    std::string sql = std::string("INSERT INTO bench_mig_method (") + kColumns + ") VALUES ";
    std::vector<char> escaped;
    for (size_t i = first; i < last; ++i) {
        sql += i > first ? ",(" : "(";
        for (size_t c = 0; c < rows()[i].size(); ++c) {
            const std::string& v = rows()[i][c];
            escaped.resize(2 * v.size() + 1);
            mysql_real_escape_string(m, escaped.data(), v.data(), static_cast<unsigned long>(v.size()));
            sql += c ? ",'" : "'";
            sql += escaped.data();
            sql += "'";
        }
        sql += ")";
    }
    return run(m, sql);
}

// LOAD DATA LOCAL reads its rows from a stream the client fills as the server asks.
struct Stream {
    size_t next, last;
    std::string pending;
    size_t used = 0;
};
int streamInit(void** p, const char*, void* userdata) {
    *p = userdata;
    return 0;
}
int streamRead(void* p, char* buffer, unsigned int size) {
    auto* s = static_cast<Stream*>(p);
    unsigned int written = 0;
    while (written < size) {
        if (s->used == s->pending.size()) {
            if (s->next == s->last) break;
            s->pending.clear();
            s->used = 0;
            for (const std::string& v : rows()[s->next++]) {
                if (!s->pending.empty()) s->pending += '\t';
                for (char c : v) {
                    if (c == '\\' || c == '\t' || c == '\n') s->pending += '\\';
                    s->pending += c == '\t' ? 't' : c == '\n' ? 'n' : c;
                }
            }
            s->pending += '\n';
        }
        const size_t n = std::min<size_t>(size - written, s->pending.size() - s->used);
        std::memcpy(buffer + written, s->pending.data() + s->used, n);
        written += static_cast<unsigned int>(n);
        s->used += n;
    }
    return static_cast<int>(written);
}
void streamEnd(void*) {}
int streamError(void*, char* buffer, unsigned int size) {
    std::snprintf(buffer, size, "stream error");
    return 1;
}

bool localInfileRows(MYSQL* m, size_t first, size_t last) {
    Stream s{first, last, "", 0};
    mysql_set_local_infile_handler(m, streamInit, streamRead, streamEnd, streamError, &s);
    return run(m, std::string("LOAD DATA LOCAL INFILE 'rows' INTO TABLE bench_mig_method CHARACTER SET latin1 (") +
                      kColumns + ")") &&
           mysql_warning_count(m) == 0;
}

template <typename Send>
bool loadInTransactions(Send send, double& elapsed) {
    if (!freshTable("bench_mig_method", 5)) return false;
    MYSQL* m = connect(false);
    if (!m) return false;
    const double t0 = seconds();
    bool ok = true;
    for (size_t first = 0; ok && first < rows().size(); first += kRowsPerTransaction) {
        const size_t last = std::min(rows().size(), first + kRowsPerTransaction);
        ok = run(m, "START TRANSACTION") && send(m, first, last) && run(m, "COMMIT");
    }
    elapsed = seconds() - t0;
    mysql_close(m);
    return ok;
}

void LoadMethod_Paired(benchmark::State& state) {
    if (!prepare() || rows().size() != kRecords) {
        state.SkipWithError("no server, or the rows could not be prepared");
        return;
    }
    double insert = 0, local = 0;
    for (auto _ : state) {
        double i = 0, l = 0;
        if (!loadInTransactions(insertRows, i) || !loadInTransactions(localInfileRows, l)) {
            state.SkipWithError("a load failed");
            return;
        }
        insert += i;
        local += l;
        state.SetIterationTime(i);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["insert_rps"] = kRecords * n / insert;
    state.counters["local_rps"] = kRecords * n / local;
    state.counters["local_vs_insert"] = insert / local;
}
BENCHMARK(LoadMethod_Paired)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

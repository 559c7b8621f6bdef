// A second client for the lock tests: a separate process that uses the shared library the way
// an application does. It reads one command per line on standard input, its parts separated by
// "|", and answers each with one line on standard output (a result code unless said otherwise):
//   init|SERVER|SCHEMA|USER         Sql_Init; the password comes from PIRASQL_PEER_PASSWORD
//   open|N|TABLE|STRUCTURE|INDEXES|INDEX
//   lock|N|KEY                      Sql_LockRecord with KEY as the key part
//   unlock|N   close|N   user|NAME   locktables|NAMES   unlocktables
//   pid                             answers the process id
//   create|N|TABLE|STRUCTURE|INDEXES|INDEX|OPTIONS   Sql_Create_Table without trigger text
//   append|N|KEY|DATA               Sql_Append_Record; KEY and DATA padded with blanks
//   search|N|KEY                    Sql_Search with KEY padded with blanks
//   record|N                        answers "CODE|RECORD" from Sql_get_record (key, separator, data)
//   quit
// Its trace files go to a directory of its own, away from the test's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pirasql.h"

int main() {
    std::filesystem::create_directories("peer");
    if (chdir("peer") != 0) return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> part;
        std::istringstream in(line);
        for (std::string p; std::getline(in, p, '|');) part.push_back(p);
        part.resize(8);
        const std::string& cmd = part[0];
        const int n = std::atoi(part[1].c_str());
        long answer = 0;
        if (cmd == "init") {
            const char* pw = std::getenv("PIRASQL_PEER_PASSWORD");
            answer = Sql_Init(1, part[1].c_str(), part[2].c_str(), part[3].c_str(), pw ? pw : "", nullptr);
        } else if (cmd == "open") {
            answer = Sql_OpenTable(part[2].c_str(), n, part[3].c_str(), part[4].c_str(), part[5].c_str(), 0, 1, 1);
        } else if (cmd == "lock") {
            std::string key = part[2];
            key.resize(key.size() + 1024, ' ');  // room for any key part, plus the separator byte
            answer = Sql_LockRecord(n, key.data());
        } else if (cmd == "unlock") {
            answer = Sql_UnLockRecord(n);
        } else if (cmd == "close") {
            answer = Sql_CloseTable(n);
        } else if (cmd == "user") {
            answer = Sql_SetApplicationUser(part[1].c_str());
        } else if (cmd == "locktables") {
            answer = Sql_LockTables(part[1].c_str());
        } else if (cmd == "unlocktables") {
            answer = Sql_UnLockTables();
        } else if (cmd == "create") {
            char noTrigger[] = "";
            answer = Sql_Create_Table(part[2].c_str(), n, part[3].c_str(), part[4].c_str(), part[5].c_str(), 1,
                                      noTrigger, std::atoi(part[6].c_str()));
        } else if (cmd == "append") {
            std::string key = part[2], data = part[3];
            key.resize(key.size() + 1024, ' ');
            data.resize(data.size() + 4096, ' ');
            answer = Sql_Append_Record(n, key.data(), data.data());
        } else if (cmd == "search") {
            std::string key = part[2];
            key.resize(key.size() + 1024, ' ');
            answer = Sql_Search(n, key.data(), 0);
        } else if (cmd == "record") {
            char buffer[4096] = {};
            const int32_t rc = Sql_get_record(n, 1, buffer, sizeof buffer);
            // Key, separator byte and data: every byte up to the last non-zero one, shown printable.
            size_t used = sizeof buffer;
            while (used > 0 && buffer[used - 1] == '\0') --used;
            std::string text(buffer, used);
            for (char& c : text)
                if (c == '\n' || c == '\r' || c == '\0') c = '~';
            std::cout << rc << "|" << text << std::endl;
            continue;
        } else if (cmd == "pid") {
            answer = static_cast<long>(getpid());
        } else if (cmd == "quit") {
            Sql_Close();
            std::cout << "0" << std::endl;
            return 0;
        } else {
            answer = -9999;
        }
        std::cout << answer << std::endl;
    }
    Sql_Close();
    return 0;
}

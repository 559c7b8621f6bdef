// A second client for the lock tests: a separate process that uses the shared library the way
// an application does. It reads one command per line on standard input and answers each with
// one line on standard output (a result code unless said otherwise):
//   init SERVER SCHEMA USER        Sql_Init; the password comes from PIRASQL_PEER_PASSWORD
//   open N TABLE STRUCTURE INDEXES INDEX
//   lock N KEY                     Sql_LockRecord with KEY as the key part ("~" stands for a blank)
//   unlock N | close N | user NAME | locktables NAMES | unlocktables
//   pid                            answers the process id
//   quit
// Its trace files go to a directory of its own, away from the test's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "pirasql.h"

int main() {
    std::filesystem::create_directories("peer");
    if (chdir("peer") != 0) return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        long answer = 0;
        if (cmd == "init") {
            std::string server, schema, user;
            in >> server >> schema >> user;
            const char* pw = std::getenv("PIRASQL_PEER_PASSWORD");
            answer = Sql_Init(1, server.c_str(), schema.c_str(), user.c_str(), pw ? pw : "", nullptr);
        } else if (cmd == "open") {
            int n = 0;
            std::string table, structure, indexes, index;
            in >> n >> table >> structure >> indexes >> index;
            answer = Sql_OpenTable(table.c_str(), n, structure.c_str(), indexes.c_str(), index.c_str(), 0, 1, 1);
        } else if (cmd == "lock") {
            int n = 0;
            std::string key;
            in >> n >> key;
            for (char& c : key)
                if (c == '~') c = ' ';
            key.resize(key.size() + 1024, ' ');  // room for any key part, plus the separator byte
            answer = Sql_LockRecord(n, key.data());
        } else if (cmd == "unlock" || cmd == "close") {
            int n = 0;
            in >> n;
            answer = cmd == "unlock" ? Sql_UnLockRecord(n) : Sql_CloseTable(n);
        } else if (cmd == "user") {
            std::string name;
            in >> name;
            answer = Sql_SetApplicationUser(name.c_str());
        } else if (cmd == "locktables") {
            std::string names;
            in >> names;
            answer = Sql_LockTables(names.c_str());
        } else if (cmd == "unlocktables") {
            answer = Sql_UnLockTables();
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

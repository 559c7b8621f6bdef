// MySQL back-end operations that belong to later work: the full table open and close, the
// index-key read and the index statements. Each reports 5556 until then.
#include "backend/MySqlForAbal.h"

int32_t MySqlForAbal::opentable(int32_t, const char*, int32_t, const char*, const char*, const char*, int32_t, int32_t,
                                int32_t, const char*) {
    return 5556;
}
int32_t MySqlForAbal::closetable(int32_t) { return 5556; }
int32_t MySqlForAbal::readIndexKey(int32_t, char*, int32_t, int32_t&) { return 5556; }
void MySqlForAbal::createIndexSql(const char*, const char*, const char*, std::string&) {}
void MySqlForAbal::dropIndexSql(const char*, const char*, std::string&) {}

// Creation of the back-end instance by the dbType of Sql_Init and Sql_CreateDb.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SqlForAbal;
class SqlServerProvider;

constexpr int32_t kDbTypeMySql = 1;
constexpr int32_t kDbTypeSqlServer = 2;

inline bool isValidDbType(int32_t dbType) { return dbType == kDbTypeMySql || dbType == kDbTypeSqlServer; }

// nullptr when the instance cannot be allocated.
SqlForAbal* createBackend(int32_t dbType);

// The SQL Server back-end reaches its data source through a provider: the platform's OLE DB
// provider, or a fake one that a test installs a factory for. Null when none can be made;
// failure then says why.
void setSqlServerProviderFactory(std::function<std::unique_ptr<SqlServerProvider>()> factory);
std::unique_ptr<SqlServerProvider> makeSqlServerProvider(std::string& failure);

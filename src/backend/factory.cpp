/*
 * Builds the back-end for a dbType, and builds the SQL Server provider. A factory installed
 * through setSqlServerProviderFactory replaces the platform's OLE DB provider for every later
 * init, and installing an empty one restores it.
 */
#include "backend/factory.h"

#include <new>

#include "backend/MySqlForAbal.h"
#include "backend/SqlServerForAbal.h"
#include "platform/platform.h"

namespace {
std::function<std::unique_ptr<SqlServerProvider>()>& providerFactory() {
    static std::function<std::unique_ptr<SqlServerProvider>()> f;
    return f;
}
}  // namespace

SqlForAbal* createBackend(int32_t dbType) {
    if (dbType == kDbTypeMySql) return new (std::nothrow) MySqlForAbal();
    if (dbType == kDbTypeSqlServer) return new (std::nothrow) SqlServerForAbal();
    return nullptr;
}

void setSqlServerProviderFactory(std::function<std::unique_ptr<SqlServerProvider>()> factory) {
    providerFactory() = std::move(factory);
}

std::unique_ptr<SqlServerProvider> makeSqlServerProvider(std::string& failure) {
    if (!providerFactory()) return platform::createOleDbProvider(failure);
    auto provider = providerFactory()();
    // An installed factory that yields nothing gets this fixed failure text.
    if (!provider) failure = "no provider";
    return provider;
}

#include "backend/factory.h"

#include <new>

#include "backend/MySqlForAbal.h"
#include "backend/SqlServerForAbal.h"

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

std::unique_ptr<SqlServerProvider> makeSqlServerProvider() {
    // No OLE DB provider exists on this platform unless a test supplies one.
    if (providerFactory()) return providerFactory()();
    return nullptr;
}

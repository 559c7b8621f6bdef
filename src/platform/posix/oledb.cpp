// No COM here, so no OLE DB provider: the SQL Server back-end stays not initialised.
#include "backend/SqlServerProvider.h"
#include "platform/platform.h"

namespace platform {

std::unique_ptr<SqlServerProvider> createOleDbProvider(std::string& failure) {
    failure = "OLE DB non disponibile su questa piattaforma";
    return nullptr;
}

}  // namespace platform

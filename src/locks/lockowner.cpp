// The identity that owns a lock (computer, process, server connection) and the application
// user the caller may name.
#include <string>

#include "backend/SqlForAbal.h"
#include "platform/platform.h"

namespace {
constexpr size_t kComputerNameWidth = 15;
}

void SqlForAbal::fillLockOwner(LockOwner& owner) {
    ServerInfo info;
    serverInfo(info);
    owner.serverThreadId = static_cast<uint32_t>(info.threadId);
    owner.serverHostInfo = info.hostInfo;
    owner.processId = platform::processId();
    owner.computerName = platform::computerName();
    if (owner.computerName.size() > kComputerNameWidth) owner.computerName.resize(kComputerNameWidth);
    if (owner.computerName.empty()) owner.computerName = "?";
}

int32_t SqlForAbal::SetApplicationUser(const char* user) {
    if (!user) return 5559;
    applicationUser = user;
    hasApplicationUser = true;
    return 0;
}

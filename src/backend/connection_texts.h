// The refusal texts of incomplete connection data, shared by every back-end's init and by
// database creation.
#pragma once

#include <string>

namespace backendtexts {

// Each part reads "ok" or "null".
inline std::string nullConnectionData(const char* server, const char* schema, const char* user, const char* password) {
    auto state = [](const char* p) { return p ? "ok" : "null"; };
    return std::string("One or more variables are null: server : ") + state(server) + " / schema : " + state(schema) +
           " / user : " + state(user) + " / password : " + state(password);
}

// Each part reads "ok" or "empty"; the texts must not be null.
inline std::string missingConnectionData(const char* server, const char* schema, const char* user) {
    auto state = [](const char* p) { return *p ? "ok" : "empty"; };
    return std::string("One or more connection data is missing: server : ") + state(server) +
           " / schema : " + state(schema) + " / user : " + state(user);
}

}  // namespace backendtexts

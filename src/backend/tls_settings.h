// How the connection to the server is encrypted, from the settings SqlTlsMode, SqlTlsCa,
// SqlTlsCert and SqlTlsKey. The same settings serve every connection of one instance.
#pragma once

#include <cstdint>
#include <string>

struct TlsSettings {
    static constexpr int32_t kOff = 0;         // as the client library connects by default
    static constexpr int32_t kEncrypted = 1;   // encrypted, the server's certificate not checked
    static constexpr int32_t kVerifyCa = 2;    // and the certificate checked against the CA file
    static constexpr int32_t kVerifyHost = 3;  // and the certificate names the host connected to

    int32_t mode = kOff;
    std::string ca;    // PEM file of the CA; modes 2 and 3 need one
    std::string cert;  // optional client certificate (PEM)
    std::string key;   // its private key (PEM)
};

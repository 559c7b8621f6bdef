// The refusal texts of incomplete connection data, shared by every back-end's init and by
// database creation.
#pragma once

#include <cstddef>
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

// The text with the password replaced by mask, looked for as given and as written into a
// statement (escaped). The server quotes a statement near an error and cuts the quote short
// after some dozens of characters, so after "IDENTIFIED BY '" even a first part of it is masked.
// Elsewhere a password of fewer than kMinMaskedLength characters is left alone: masking every
// "p" of a message would garble it and hide nothing that a guess would not find.
constexpr size_t kMinMaskedLength = 4;

inline std::string maskPassword(std::string text, const std::string& password, const std::string& written,
                                const char* mask) {
    const std::string maskText = mask;
    static const std::string kIntroducer = "IDENTIFIED BY '";
    if (!written.empty()) {
        for (size_t at = text.find(kIntroducer); at != std::string::npos; at = text.find(kIntroducer, at + 1)) {
            size_t start = at + kIntroducer.size();
            size_t n = 0;
            while (start + n < text.size() && n < written.size() && text[start + n] == written[n]) ++n;
            if (n > 0) text.replace(start, n, maskText);
        }
    }
    for (const std::string* secret : {&written, &password}) {
        if (secret->size() < kMinMaskedLength) continue;
        for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + maskText.size()))
            text.replace(at, secret->size(), maskText);
    }
    return text;
}

}  // namespace backendtexts

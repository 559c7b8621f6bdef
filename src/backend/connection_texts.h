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

// The text with every appearance of a password replaced by mask. The password is looked for as
// given and as written into a statement (escaped). The server quotes a statement near an error
// and cuts the quote short after some dozens of characters, so after "IDENTIFIED BY '" even a
// first part of the password is masked.
inline std::string maskPassword(std::string text, const std::string& password, const std::string& written,
                                const char* mask) {
    for (const std::string* secret : {&written, &password}) {
        if (secret->empty()) continue;
        for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 1))
            text.replace(at, secret->size(), mask);
    }
    if (written.empty()) return text;
    static const std::string kIntroducer = "IDENTIFIED BY '";
    const std::string maskText = mask;
    for (size_t at = text.find(kIntroducer); at != std::string::npos; at = text.find(kIntroducer, at + 1)) {
        size_t start = at + kIntroducer.size();
        if (text.compare(start, maskText.size(), maskText) == 0) continue;
        size_t n = 0;
        while (start + n < text.size() && n < written.size() && text[start + n] == written[n]) ++n;
        if (n > 0) text.replace(start, n, maskText);
    }
    return text;
}

}  // namespace backendtexts

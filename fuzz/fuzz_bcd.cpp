// Packed decimals and escaping. Input: one byte for the field width (0..40), the rest as text
// for TextToBcd and as raw packed bytes for BcdToText.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tabledef/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t width = data[0] % 41;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t textLen = size - 1;

    // Exactly the field's bytes on the heap, so a write past them is caught.
    std::unique_ptr<unsigned char[]> field(new unsigned char[width ? width : 1]);
    std::string back;
    if (TextToBcd(text, textLen, field.get(), width)) {
        BcdToText(field.get(), width, '.', back);
        // What a conversion made reads back as a text that converts again.
        std::unique_ptr<unsigned char[]> again(new unsigned char[width ? width : 1]);
        if (!TextToBcd(back.c_str(), again.get(), width)) abort();
    }

    std::unique_ptr<unsigned char[]> raw(new unsigned char[textLen ? textLen : 1]);
    std::memcpy(raw.get(), text, textLen);
    BcdToText(raw.get(), static_cast<int32_t>(textLen), ',', back);
    if (back.empty()) abort();

    // Bounded escaping never writes past the destination and never splits a doubled pair.
    const size_t dstSize = width;
    std::unique_ptr<char[]> dst(new char[dstSize ? dstSize : 1]);
    const bool fitted = sqlEscape(kQuoteOpen | kQuoteClose, text, textLen, dst.get(), dstSize);
    if (dstSize) {
        const std::string out(dst.get());
        if (out.size() >= dstSize) abort();
        if (fitted && std::memchr(text, 0, textLen) == nullptr && out != "'" + sqlEscape(text, textLen) + "'") abort();
    }
    return 0;
}

// Strict Base64: whatever decodes must encode back to exactly the same text.
#include <cstdint>
#include <string_view>

#include "crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bytes = halvorn::base64Decode(text)) {
        if (halvorn::base64Encode(*bytes) != text) __builtin_trap();
    }
    const auto again = halvorn::base64Decode(halvorn::base64Encode(halvorn::ByteView(data, size)));
    if (!again || *again != halvorn::Bytes(data, data + size)) __builtin_trap();
    return 0;
}

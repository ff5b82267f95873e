// Any bytes may arrive as an attachment: the stripper must refuse them with a CryptoError or
// return a JPEG, never crash, hang, or exhaust memory.
#include <cstddef>
#include <cstdint>

#include "crypto/errors.h"
#include "crypto/image/image_strip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const halvorn::Bytes jpeg = halvorn::stripImageMetadata({data, size});
        // What comes out is always a complete JPEG.
        if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 ||
            jpeg[jpeg.size() - 2] != 0xFF || jpeg.back() != 0xD9) {
            __builtin_trap();
        }
    } catch (const halvorn::CryptoError&) {
    }
    return 0;
}

// JPEG in and out through TurboJPEG.
#include <cstring>
#include <memory>

#include <turbojpeg.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

struct TjHandleCloser {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleCloser>;

struct TjBufferFree {
    void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferFree>;

// Photoshop writes CMYK with every channel inverted (255 = no ink) and marks such files with
// an APP14 "Adobe" segment; libjpeg-based writers add that segment to all CMYK output too.
// Absent the segment the values are plain ink amounts.
bool hasAdobeSegment(ByteView jpeg) {
    std::size_t pos = 2;  // past SOI
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return false;
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // markers without a length
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // the segments before SOS are over
        const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) return false;
        if (marker == 0xEE && length >= 2 + 5 && std::memcmp(&jpeg[pos + 4], "Adobe", 5) == 0) {
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

inline std::uint8_t mul255(unsigned a, unsigned b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Naive conversion without a colour profile: the ICC profile that would do better is exactly
// the kind of source property that must not travel, and a photo attachment needs no more.
// Works in place: the CMYK pixel becomes RGBX, which TurboJPEG compresses directly.
void cmykToRgbx(DecodedImage& image, bool adobeInverted) {
    std::uint8_t* p = image.pixels.get();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!adobeInverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        // Now 255 means no ink: R = (1 - C)(1 - K) and so on.
        p[0] = mul255(c, k);
        p[1] = mul255(m, k);
        p[2] = mul255(y, k);
        p[3] = 0xFF;
    }
    image.pixelFormat = TJPF_RGBX;
}

}  // namespace

DecodedImage decodeJpeg(ByteView data) {
    TjHandle handle(tjInitDecompress());
    if (!handle) throw PQCryptoError::invalidImageData();

    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data.data(), size, &width, &height, &subsampling,
                            &colorspace) != 0) {
        throw PQCryptoError::invalidImageData();
    }
    if (width <= 0 || height <= 0) throw PQCryptoError::invalidImageData();
    requireAcceptableSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    // Decode straight into what the encoder takes, so the common JPEG -> JPEG path does no
    // conversion or copy of its own. Only CMYK needs a pass of ours: libjpeg cannot turn it
    // into RGB.
    TJPF format = TJPF_RGB;
    if (colorspace == TJCS_GRAY) {
        format = TJPF_GRAY;
    } else if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        format = TJPF_CMYK;
    }
    // No zero fill needed: tjDecompress2 writes every output row unless it fails fatally, and
    // then the buffer is dropped.
    DecodedImage image = allocateImage(width, height, format, /*zeroed=*/false);

    // A hostile progressive file can repeat scans to burn CPU; more than 500 is refused.
    const int result = tjDecompress2(handle.get(), data.data(), size, image.pixels.get(), width, 0,
                                     height, format, TJFLAG_LIMITSCANS);
    // A warning (truncated or slightly corrupt data) still produced a complete image.
    if (result != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        throw PQCryptoError::invalidImageData();
    }
    if (format == TJPF_CMYK) cmykToRgbx(image, hasAdobeSegment(data));
    return image;
}

Bytes encodeJpeg(const DecodedImage& image) {
    TjHandle handle(tjInitCompress());
    if (!handle || !image.pixels) throw PQCryptoError::metadataStripFailed();

    // TurboJPEG writes only what the format needs (SOI, a JFIF APP0, tables, frame, scan):
    // nothing of the source reaches this point but its pixels.
    const int subsampling = image.pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int result = tjCompress2(handle.get(), image.pixels.get(), image.width, 0, image.height,
                                   image.pixelFormat, &out, &outSize, subsampling, kJpegQuality, 0);
    TjBuffer owned(out);
    if (result != 0 || !out || outSize == 0) throw PQCryptoError::metadataStripFailed();
    return Bytes(out, out + outSize);
}

}  // namespace halvorn::image

// Internal to the image stripper: the decoded pixels every decoder hands to the one encoder.
#pragma once

#include <cstdint>
#include <memory>

#include <turbojpeg.h>

#include "crypto/bytes.h"

namespace halvorn::image {

// A header may claim any size; a hostile one must not make us allocate gigabytes.
inline constexpr std::uint64_t kMaxPixelCount = 100'000'000;

// Quality 0.88 on the 0-1 scale is libjpeg quality 88.
inline constexpr int kJpegQuality = 88;

// Packed, top-down pixels in a layout TurboJPEG compresses without conversion.
struct DecodedImage {
    int width = 0;
    int height = 0;
    TJPF pixelFormat = TJPF_RGB;
    std::unique_ptr<std::uint8_t[]> pixels;
};

// Throws invalidImageData unless both sides are non-zero and the area is at most
// kMaxPixelCount; the product is never formed where it could overflow.
void requireAcceptableSize(std::uint64_t width, std::uint64_t height);

// Allocates width x height pixels of `format` (size already accepted). Zeroed on request:
// a zeroed RGB(X) canvas is black, which is what transparency is composited onto.
DecodedImage allocateImage(int width, int height, TJPF format, bool zeroed);

// Each decoder throws invalidImageData on any failure.
DecodedImage decodeJpeg(ByteView data);
DecodedImage decodePng(ByteView data);
DecodedImage decodeGif(ByteView data);
DecodedImage decodeWebp(ByteView data);

// Throws metadataStripFailed on failure.
Bytes encodeJpeg(const DecodedImage& image);

}  // namespace halvorn::image

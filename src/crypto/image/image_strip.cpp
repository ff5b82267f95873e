#include "crypto/image/image_strip.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn {
namespace image {
namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint64_t blocksAcross(std::uint64_t pixels, std::uint64_t blockSize) {
    return (pixels + blockSize - 1) / blockSize;
}

}  // namespace

std::uint64_t PeakEstimate::total() const {
    std::uint64_t sum = 0;
    for (const std::uint64_t part : {input, decoder, pixels, encoder, output}) {
        sum = saturatingAdd(sum, part);
    }
    return sum;
}

std::uint64_t outputAllowance(std::uint64_t width, std::uint64_t height, bool grey) {
    constexpr std::uint64_t kBytesPerBlock = 96;
    // Luma in 8x8 blocks; with colour, two chroma planes subsampled 2x2 (4:2:0).
    std::uint64_t blocks = blocksAcross(width, 8) * blocksAcross(height, 8);
    if (!grey) blocks += 2 * blocksAcross(width, 16) * blocksAcross(height, 16);
    return blocks * kBytesPerBlock;
}

std::uint64_t encoderWorkingBytes(std::uint64_t width) {
    // libjpeg keeps one MCU row (16 lines) of each of the three components, and converts
    // into them from our band of at most 16 rows of 4 bytes per pixel; tables and the MCU
    // buffer fit in the fixed part.
    const std::uint64_t padded = blocksAcross(width, 16) * 16;
    return (1u << 20) + 2 * kLargestOutputChunk + padded * 3 * 16 * 2 + padded * 4 * 16;
}

std::size_t requireWithinBudget(const PeakEstimate& estimate) {
    const std::uint64_t total = estimate.total();
    if (total > kStripMemoryBudget) throw PQCryptoError::invalidImageData();
    return static_cast<std::size_t>(estimate.output + (kStripMemoryBudget - total));
}

void requireAcceptableSize(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxPixelCount / height) {
        throw PQCryptoError::invalidImageData();
    }
}

std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::grey:
            return 1;
        case PixelFormat::rgb:
            return 3;
        case PixelFormat::rgbx:
            return 4;
    }
    return 4;
}

DecodedImage allocateImage(int width, int height, PixelFormat format, std::size_t outputLimit) {
    // Callers pass sizes that passed requireAcceptableSize, so this stays far below SIZE_MAX.
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel(format);
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.pixels = std::make_unique<std::uint8_t[]>(size);
    image.outputLimit = outputLimit;
    return image;
}

namespace {

enum class Format { jpeg, png, gif, webp, unknown };

bool startsWith(ByteView data, std::size_t offset, std::string_view magic) {
    return data.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Decided by the content alone; a name or a MIME type from elsewhere could lie.
Format sniff(ByteView data) {
    if (startsWith(data, 0, "\xFF\xD8\xFF")) return Format::jpeg;
    if (startsWith(data, 0, "\x89PNG\r\n\x1A\n")) return Format::png;
    if (startsWith(data, 0, "GIF87a") || startsWith(data, 0, "GIF89a")) return Format::gif;
    if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "WEBP")) return Format::webp;
    return Format::unknown;
}

DecodedImage decodeWhole(Format format, ByteView data) {
    try {
        switch (format) {
            case Format::png:
                return decodePng(data);
            case Format::gif:
                return decodeGif(data);
            case Format::webp:
                return decodeWebp(data);
            case Format::jpeg:
            case Format::unknown:
                break;
        }
    } catch (const std::bad_alloc&) {
        // An image within the budget can still be more than this device can hold.
    }
    throw PQCryptoError::invalidImageData();
}

}  // namespace
}  // namespace image

Bytes stripImageMetadata(ByteView imageData) {
    // The input alone would break the budget; no need to look further.
    if (imageData.size() > image::kStripMemoryBudget) throw PQCryptoError::invalidImageData();
    const image::Format format = image::sniff(imageData);
    if (format == image::Format::jpeg) return image::transcodeJpeg(imageData);
    return image::encodeJpeg(image::decodeWhole(format, imageData));
}

}  // namespace halvorn

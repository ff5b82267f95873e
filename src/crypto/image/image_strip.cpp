#include "crypto/image/image_strip.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn {
namespace image {

void requireAcceptableSize(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxPixelCount / height) {
        throw PQCryptoError::invalidImageData();
    }
}

DecodedImage allocateImage(int width, int height, TJPF format, bool zeroed) {
    // Callers pass sizes that passed requireAcceptableSize, so this stays far below SIZE_MAX.
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                      static_cast<std::size_t>(tjPixelSize[format]);
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixelFormat = format;
    // Skipping the zero fill matters on the JPEG path, where the decoder writes every row.
    image.pixels = zeroed ? std::make_unique<std::uint8_t[]>(size)
                          : std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return image;
}

namespace {

enum class Format { jpeg, png, gif, webp, unknown };

bool startsWith(ByteView data, std::size_t offset, std::string_view magic) {
    return data.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(), data.begin() + offset,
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

DecodedImage decodeFirstImage(ByteView data) {
    switch (sniff(data)) {
        case Format::jpeg:
            return decodeJpeg(data);
        case Format::png:
            return decodePng(data);
        case Format::gif:
            return decodeGif(data);
        case Format::webp:
            return decodeWebp(data);
        case Format::unknown:
            break;
    }
    throw PQCryptoError::invalidImageData();
}

}  // namespace
}  // namespace image

Bytes stripImageMetadata(ByteView imageData) {
    image::DecodedImage pixels;
    try {
        pixels = image::decodeFirstImage(imageData);
    } catch (const std::bad_alloc&) {
        // An image within the size limit can still be more than this device can hold.
        throw PQCryptoError::invalidImageData();
    }
    try {
        return image::encodeJpeg(pixels);
    } catch (const std::bad_alloc&) {
        throw PQCryptoError::metadataStripFailed();
    }
}

}  // namespace halvorn

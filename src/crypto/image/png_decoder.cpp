// PNG through libpng's simplified API.
#include <cstring>

#include <png.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

// png_image_free is safe on an image that finished reading or never started.
struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

DecodedImage decodePng(ByteView data) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&png};

    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
        throw PQCryptoError::invalidImageData();
    }
    requireAcceptableSize(png.width, png.height);

    // 8-bit sRGB (or grey) without alpha; palettes, tRNS and 16-bit samples are expanded or
    // reduced by libpng. Text chunks, iCCP, eXIf and the like are never read out.
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // With a NULL background libpng composites alpha onto what the buffer already holds:
    // zeroed, that is black.
    DecodedImage image = allocateImage(static_cast<int>(png.width), static_cast<int>(png.height),
                                       colour ? TJPF_RGB : TJPF_GRAY, /*zeroed=*/true);
    if (!png_image_finish_read(&png, nullptr, image.pixels.get(), 0, nullptr)) {
        throw PQCryptoError::invalidImageData();
    }
    return image;
}

}  // namespace halvorn::image

// PNG through libpng's push reader, fed one whole chunk at a time: the size, the memory and
// the data needed are known from our own walk over the chunks before libpng starts, and
// feeding stops at the chunk that completes the last row. Whatever follows (more compressed
// data, more chunks) is never read, let alone inflated.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <png.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Deflate cannot expand better than about 1032 to 1 (a 258-byte match in two bits).
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Chunk {
    std::size_t offset;  // of its length field
    std::size_t size;    // length, type, data and CRC
};

bool isChunk(ByteView data, const Chunk& chunk, const char* type) {
    return std::memcmp(data.data() + chunk.offset + 4, type, 4) == 0;
}

// The complete chunk at `pos`, if there is one. A chunk cut short by the end of the data is
// not fed to libpng: the image is then judged by the rows the complete ones gave.
bool chunkAt(ByteView data, std::size_t pos, Chunk& chunk) {
    if (pos > data.size() || data.size() - pos < 12) return false;
    const std::uint32_t length = readBigEndian32(data.data() + pos);
    if (length > 0x7FFFFFFFu || data.size() - pos - 12 < length) return false;
    chunk = {pos, std::size_t{length} + 12};
    return true;
}

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bitDepth = 0;
    unsigned colourType = 0;
    bool interlaced = false;
    std::uint64_t compressedBytes = 0;  // in complete IDAT chunks
};

// The header from the first chunk, which must be IHDR, and the compressed data of the
// complete chunks up to IEND. Throws invalidImageData if there is no valid header.
PngLayout walkChunks(ByteView data) {
    PngLayout layout;
    Chunk chunk{};
    if (!chunkAt(data, sizeof kSignature, chunk) || !isChunk(data, chunk, "IHDR") ||
        chunk.size != 13 + 12) {
        throw PQCryptoError::invalidImageData();
    }
    const std::uint8_t* ihdr = data.data() + chunk.offset + 8;
    layout.width = readBigEndian32(ihdr);
    layout.height = readBigEndian32(ihdr + 4);
    layout.bitDepth = ihdr[8];
    layout.colourType = ihdr[9];
    layout.interlaced = ihdr[12] != 0;
    for (std::size_t pos = sizeof kSignature; chunkAt(data, pos, chunk); pos += chunk.size) {
        if (isChunk(data, chunk, "IDAT")) layout.compressedBytes += chunk.size - 12;
        if (isChunk(data, chunk, "IEND")) break;
    }
    return layout;
}

unsigned channelsOf(unsigned colourType) {
    switch (colourType) {
        case 0:  // grey
        case 3:  // palette
            return 1;
        case 4:  // grey + alpha
            return 2;
        case 2:  // RGB
            return 3;
        case 6:  // RGBA
            return 4;
        default:
            return 0;
    }
}

// What the callbacks write into. Plain data: libpng's jumps may skip any frame holding it.
struct RowSink {
    std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t channels;  // of the output: 1 (grey) or 3 (RGB)
    bool interlaced;
    std::uint64_t rowsExpected;
    std::uint64_t rowsSeen;
};

[[noreturn]] void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Once the header has been read: 8-bit grey or RGB, palettes and low bit depths expanded,
// 16-bit samples scaled, transparency composited onto black.
void onInfo(png_structp png, png_infop info) {
    auto* sink = static_cast<RowSink*>(png_get_progressive_ptr(png));
    png_set_expand(png);
    png_set_scale_16(png);
    png_color_16 black{};
    png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    png_read_update_info(png, info);
    if (png_get_image_width(png, info) != sink->width ||
        png_get_image_height(png, info) != sink->height || png_get_bit_depth(png, info) != 8 ||
        png_get_channels(png, info) != sink->channels ||
        png_get_rowbytes(png, info) != std::size_t{sink->width} * sink->channels ||
        (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) != sink->interlaced) {
        png_error(png, "unexpected layout");
    }
}

// Adam7: the seven reduced images of an interlaced PNG, each taking every dx-th pixel of
// every dy-th row from (x0, y0).
struct Adam7Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint32_t stepsFrom(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Rows of an interlaced image arrive pass by pass as the rows of its reduced images; we place
// their pixels ourselves.
void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* sink = static_cast<RowSink*>(png_get_progressive_ptr(png));
    if (!row || pass < 0 || pass > 6) return;
    const std::size_t ch = sink->channels;
    if (!sink->interlaced) {
        if (number >= sink->height) png_error(png, "row out of range");
        std::memcpy(sink->pixels + std::size_t{number} * sink->width * ch, row, sink->width * ch);
    } else {
        const Adam7Pass& p = kAdam7[pass];
        const std::uint64_t y = p.y0 + std::uint64_t{number} * p.dy;
        if (y >= sink->height) png_error(png, "row out of range");
        std::uint8_t* out = sink->pixels + y * sink->width * ch;
        const std::uint32_t columns = stepsFrom(sink->width, p.x0, p.dx);
        for (std::uint32_t i = 0; i < columns; ++i) {
            std::memcpy(out + (p.x0 + std::size_t{i} * p.dx) * ch, row + i * ch, ch);
        }
    }
    ++sink->rowsSeen;
}

// libpng skips the passes of a small image that have no pixels.
std::uint64_t rowsToExpect(std::uint32_t width, std::uint32_t height, bool interlaced) {
    if (!interlaced) return height;
    std::uint64_t rows = 0;
    for (const Adam7Pass& p : kAdam7) {
        if (stepsFrom(width, p.x0, p.dx) > 0) rows += stepsFrom(height, p.y0, p.dy);
    }
    return rows;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Feeds the complete chunks one by one until the sink has every row. False if libpng gave up.
bool feed(PngReader& reader, ByteView data, RowSink& sink) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) return false;
    auto* bytes = const_cast<png_bytep>(data.data());
    png_process_data(reader.png, reader.info, bytes, sizeof kSignature);
    Chunk chunk{};
    for (std::size_t pos = sizeof kSignature; chunkAt(data, pos, chunk); pos += chunk.size) {
        png_process_data(reader.png, reader.info, bytes + chunk.offset, chunk.size);
        if (sink.rowsSeen == sink.rowsExpected || isChunk(data, chunk, "IEND")) break;
    }
    return true;
}

}  // namespace

DecodedImage decodePng(ByteView data) {
    if (data.size() < sizeof kSignature) throw PQCryptoError::invalidImageData();
    const PngLayout layout = walkChunks(data);
    requireAcceptableSize(layout.width, layout.height);
    const unsigned sourceChannels = channelsOf(layout.colourType);
    const unsigned depth = layout.bitDepth;
    if (sourceChannels == 0 ||
        (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) {
        throw PQCryptoError::invalidImageData();
    }

    // The compressed data must be able to hold the pixels it claims, at deflate's best.
    const std::uint64_t rowBytes = (std::uint64_t{layout.width} * sourceChannels * depth + 7) / 8;
    if (rowBytes * layout.height > (layout.compressedBytes + 1) * kMaxInflateRatio) {
        throw PQCryptoError::invalidImageData();
    }

    const bool colour = layout.colourType == 2 || layout.colourType == 3 || layout.colourType == 6;
    const PixelFormat format = colour ? PixelFormat::rgb : PixelFormat::grey;
    PeakEstimate estimate;
    estimate.input = data.size();
    // libpng's structures and zlib's window, and two rows of up to 8 bytes per pixel (16-bit
    // RGBA) before its transformations.
    estimate.decoder = (1u << 20) + std::uint64_t{layout.width} * 8 * 4;
    estimate.pixels = std::uint64_t{layout.width} * layout.height * bytesPerPixel(format);
    estimate.encoder = encoderWorkingBytes(layout.width);
    estimate.output = outputAllowance(layout.width, layout.height, !colour);
    const std::size_t outputLimit = requireWithinBudget(estimate);

    DecodedImage image = allocateImage(static_cast<int>(layout.width),
                                       static_cast<int>(layout.height), format, outputLimit);
    RowSink sink{image.pixels.get(),
                 layout.width,
                 layout.height,
                 bytesPerPixel(format),
                 layout.interlaced,
                 rowsToExpect(layout.width, layout.height, layout.interlaced),
                 0};

    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!reader.png) throw PQCryptoError::invalidImageData();
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) throw PQCryptoError::invalidImageData();
    // Only what the pixels need is processed; text, profiles, EXIF and every other chunk are
    // skipped unread (and so never decompressed).
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_progressive_read_fn(reader.png, &sink, onInfo, onRow, nullptr);

    // A decode that did not write every row is a failure.
    if (!feed(reader, data, sink) || sink.rowsSeen != sink.rowsExpected) {
        throw PQCryptoError::invalidImageData();
    }
    return image;
}

}  // namespace halvorn::image

// Internal to the image stripper: the memory budget every decoder plans against, the decoded
// pixels the non-JPEG decoders hand to the one encoder, and the decoders themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "crypto/bytes.h"

namespace halvorn::image {

// A header may claim any size; a hostile one must not make us allocate gigabytes.
inline constexpr std::uint64_t kMaxPixelCount = 100'000'000;

// The most one strip may hold at its peak, the input it reads included. Every decoder works
// out its peak from the headers alone (codec state, coefficient arrays, the decoded pixels,
// the JPEG compressor and an allowance for its output) and refuses an image above this
// before it allocates a pixel or coefficient buffer. 320 MiB leaves room under 512 MB of
// resident memory for a process whose own baseline stays under 150 MB (the desktop
// application's target); in practice a 100-megapixel baseline JPEG fits, and so do PNG and
// GIF up to about 60 megapixels, progressive JPEG up to about 60 and lossless WebP up to
// about 30.
inline constexpr std::uint64_t kStripMemoryBudget = 320ull << 20;

// Quality 0.88 on the 0-1 scale is libjpeg quality 88.
inline constexpr int kJpegQuality = 88;

// The peak of one strip, part by part. Saturating: a sum never wraps.
struct PeakEstimate {
    std::uint64_t input = 0;    // the caller holds the bytes for the whole strip
    std::uint64_t decoder = 0;  // codec state: tables, row buffers, coefficient arrays
    std::uint64_t pixels = 0;   // a decoded image held whole
    std::uint64_t encoder = 0;  // the JPEG compressor's row buffers and our band of rows
    std::uint64_t output = 0;   // the clean JPEG (see outputAllowance)
    std::uint64_t total() const;
};

// What the clean JPEG is budgeted: 96 bytes per 8x8 block it will have (at quality 88, 4:2:0,
// random noise measures about 45 per block in colour and 58 in grey). The writer enforces the
// rest of the budget, so content crafted to compress worse than that fails instead of
// overrunning.
std::uint64_t outputAllowance(std::uint64_t width, std::uint64_t height, bool grey);

// The JPEG output grows in chunks of at most this size; while it is gathered into one buffer
// at the end, the smaller chunks (under this size together) and one of this size may be held
// twice.
inline constexpr std::size_t kLargestOutputChunk = 4u << 20;

// Row buffers of the JPEG compressor and of our band of rows, for an image of this width, and
// the output chunks that may be held twice.
std::uint64_t encoderWorkingBytes(std::uint64_t width);

// Throws invalidImageData when `estimate` is above kStripMemoryBudget. Otherwise returns how
// large the output may grow: its allowance plus whatever the rest of the budget leaves.
std::size_t requireWithinBudget(const PeakEstimate& estimate);

// Throws invalidImageData unless both sides are non-zero and the area is at most
// kMaxPixelCount; the product is never formed where it could overflow.
void requireAcceptableSize(std::uint64_t width, std::uint64_t height);

// Pixel layouts the encoder takes without conversion: 1, 3 and 4 bytes per pixel (the fourth
// byte ignored).
enum class PixelFormat { grey, rgb, rgbx };

std::size_t bytesPerPixel(PixelFormat format);

// Packed, top-down pixels of an image whose peak has been accepted, with the output limit
// that acceptance granted.
struct DecodedImage {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::rgb;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::size_t outputLimit = 0;
};

// Allocates width x height pixels of `format`, zeroed: a decoder that stops short leaves
// black, never what the heap held before, and transparency is composited onto that black.
DecodedImage allocateImage(int width, int height, PixelFormat format, std::size_t outputLimit);

// Each decoder throws invalidImageData on any failure, including an image whose estimated
// peak is above the budget.
DecodedImage decodePng(ByteView data);
DecodedImage decodeGif(ByteView data);
DecodedImage decodeWebp(ByteView data);

// How many entropy-code groups a lossless WebP bitstream (VP8L) uses, read from its meta
// image: libwebp builds lookup tables for every group before it decodes a pixel. The
// bitstream starts at its signature when `withHeader` (and the size is read from there), or,
// for a losslessly compressed alpha plane of width x height, at its first transform bit.
// Nothing when the headers do not parse.
std::optional<std::uint32_t> losslessEntropyGroups(ByteView bitstream, std::uint32_t width,
                                                   std::uint32_t height, bool withHeader);

// JPEG goes straight from the decoder into the encoder, a band of rows at a time, so no
// whole decoded image is ever held. Throws invalidImageData for input that does not decode
// (or is over budget), metadataStripFailed when the clean JPEG cannot be written.
Bytes transcodeJpeg(ByteView data);

// Writes `image` as a clean JPEG, releasing its pixels before the output is gathered into
// one buffer. Throws metadataStripFailed on failure.
Bytes encodeJpeg(DecodedImage image);

}  // namespace halvorn::image

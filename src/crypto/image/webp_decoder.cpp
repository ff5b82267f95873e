// WebP through libwebp; the first frame found by the demuxer (the image itself for a still
// file), decoded alone.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const noexcept { WebPDemuxDelete(demux); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct IteratorGuard {
    WebPIterator* iterator;
    ~IteratorGuard() { WebPDemuxReleaseIterator(iterator); }
};

// What libwebp allocates per entropy-code group of a lossless bitstream: lookup tables for
// five codes at the largest they can need (about 12 KB, 20 KB with the largest colour cache)
// and the group's own record.
constexpr std::uint64_t kBytesPerEntropyGroup = 24u << 10;

// The lookup tables of every lossless bitstream in the first frame: the image's own, and a
// losslessly compressed alpha plane's. The frame's payload is a run of RIFF chunks.
std::uint64_t entropyTableBytes(const WebPIterator& frame) {
    std::uint64_t bytes = 0;
    const std::uint8_t* p = frame.fragment.bytes;
    std::size_t left = frame.fragment.size;
    while (left >= 8) {
        const std::size_t size = std::size_t{p[4]} | (std::size_t{p[5]} << 8) |
                                 (std::size_t{p[6]} << 16) | (std::size_t{p[7]} << 24);
        if (size > left - 8) break;
        const ByteView payload(p + 8, size);
        std::optional<std::uint32_t> groups;
        if (std::memcmp(p, "VP8L", 4) == 0) {
            groups = losslessEntropyGroups(payload, 0, 0, /*withHeader=*/true);
        } else if (std::memcmp(p, "ALPH", 4) == 0 && size >= 1 && (payload[0] & 3) == 1) {
            groups =
                losslessEntropyGroups(payload.subspan(1), static_cast<std::uint32_t>(frame.width),
                                      static_cast<std::uint32_t>(frame.height),
                                      /*withHeader=*/false);
        } else {
            groups = 0;
        }
        if (!groups) throw PQCryptoError::invalidImageData();
        bytes += *groups * kBytesPerEntropyGroup;
        const std::size_t step = 8 + size + (size & 1);
        if (step > left) break;
        p += step;
        left -= step;
    }
    return bytes;
}

// libwebp's working memory for the first frame, on top of the output we give it. Lossless
// (VP8L) decodes the whole image into 32-bit pixels first (its back-references may reach far
// back), plus subsampled transform and entropy images, plus the lookup tables of its groups.
// Lossy (VP8) keeps a few macroblock rows; its alpha plane is held whole, and decoding that
// plane losslessly may need 32-bit pixels again.
std::uint64_t frameWorkingBytes(const WebPIterator& frame, const WebPBitstreamFeatures& features) {
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto pixels = width * static_cast<std::uint64_t>(features.height);
    std::uint64_t bytes = (1u << 20) + entropyTableBytes(frame);
    if (features.format != 1) {  // lossless, or not known: assume the larger
        bytes += pixels * 5 + width * 4 * 17;
    } else {
        bytes += width * 256;
        if (features.has_alpha) bytes += pixels * 5;
    }
    return bytes;
}

// Decodes `bitstream` (width x height) into caller memory at `out` with the given row stride.
// Premultiplied rgbA is alpha composited onto black, with the unused fourth byte skipped by
// the encoder as RGBX.
void decodeInto(const std::uint8_t* bitstream, std::size_t size, WEBP_CSP_MODE mode,
                std::uint8_t* out, int width, int height, int stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw PQCryptoError::invalidImageData();
    const std::size_t bytesPerPixel = mode == MODE_RGB ? 3 : 4;
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) +
        static_cast<std::size_t>(width) * bytesPerPixel;
    const VP8StatusCode status = WebPDecode(bitstream, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) throw PQCryptoError::invalidImageData();
}

// An animation's first frame, drawn onto its canvas.
DecodedImage decodeFirstFrame(ByteView data, WebPDemuxer* demux, const WebPIterator& frame) {
    const std::uint32_t canvasWidth = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvasHeight = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    requireAcceptableSize(canvasWidth, canvasHeight);

    // The bitstream must be exactly the frame the container announced, and inside the canvas;
    // otherwise the decoder would write past the rectangle we give it.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
        features.width != frame.width || features.height != frame.height || frame.x_offset < 0 ||
        frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::uint64_t>(frame.x_offset) + static_cast<std::uint64_t>(frame.width) >
            canvasWidth ||
        static_cast<std::uint64_t>(frame.y_offset) + static_cast<std::uint64_t>(frame.height) >
            canvasHeight) {
        throw PQCryptoError::invalidImageData();
    }

    PeakEstimate estimate;
    estimate.input = data.size();
    estimate.decoder = frameWorkingBytes(frame, features);
    estimate.pixels = std::uint64_t{canvasWidth} * canvasHeight * 4;
    estimate.encoder = encoderWorkingBytes(canvasWidth);
    estimate.output = outputAllowance(canvasWidth, canvasHeight, false);
    const std::size_t outputLimit = requireWithinBudget(estimate);

    // The first frame is blended onto a transparent canvas (the background colour of the
    // container is only a hint, which browsers ignore), so drawing it into a zeroed buffer
    // gives the exact result.
    DecodedImage image =
        allocateImage(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight),
                      PixelFormat::rgbx, outputLimit);
    const std::size_t stride = std::size_t{canvasWidth} * 4;
    std::uint8_t* origin = image.pixels.get() + static_cast<std::size_t>(frame.y_offset) * stride +
                           static_cast<std::size_t>(frame.x_offset) * 4;
    decodeInto(frame.fragment.bytes, frame.fragment.size, MODE_rgbA, origin, frame.width,
               frame.height, static_cast<int>(stride));
    return image;
}

}  // namespace

DecodedImage decodeWebp(ByteView data) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) {
        throw PQCryptoError::invalidImageData();
    }
    if (features.width <= 0 || features.height <= 0) throw PQCryptoError::invalidImageData();
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto height = static_cast<std::uint64_t>(features.height);
    requireAcceptableSize(width, height);

    const WebPData whole{data.data(), data.size()};
    Demuxer demux(WebPDemux(&whole));
    if (!demux) throw PQCryptoError::invalidImageData();
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) throw PQCryptoError::invalidImageData();
    IteratorGuard guard{&frame};
    if (features.has_animation) return decodeFirstFrame(data, demux.get(), frame);

    const bool alpha = features.has_alpha != 0;
    const PixelFormat format = alpha ? PixelFormat::rgbx : PixelFormat::rgb;
    PeakEstimate estimate;
    estimate.input = data.size();
    estimate.decoder = frameWorkingBytes(frame, features);
    estimate.pixels = width * height * bytesPerPixel(format);
    estimate.encoder = encoderWorkingBytes(width);
    estimate.output = outputAllowance(width, height, false);
    const std::size_t outputLimit = requireWithinBudget(estimate);

    DecodedImage image = allocateImage(features.width, features.height, format, outputLimit);
    decodeInto(data.data(), data.size(), alpha ? MODE_rgbA : MODE_RGB, image.pixels.get(),
               image.width, image.height, static_cast<int>(width * bytesPerPixel(format)));
    return image;
}

}  // namespace halvorn::image

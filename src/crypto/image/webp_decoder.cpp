// WebP through libwebp; animations through the demuxer, decoding the first frame only.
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

// libwebp's working memory for one bitstream of this size, on top of the output we give it.
// Lossless (VP8L) decodes the whole image into 32-bit pixels first (its back-references may
// reach far back), plus subsampled transform and entropy images and a fixed allowance for its
// Huffman tables. Lossy (VP8) keeps a few macroblock rows; its alpha plane is held whole, and
// decoding that plane losslessly may need 32-bit pixels again.
std::uint64_t bitstreamWorkingBytes(const WebPBitstreamFeatures& features) {
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto pixels = width * static_cast<std::uint64_t>(features.height);
    std::uint64_t bytes = 1u << 20;
    if (features.format != 1) {  // lossless, or not known: assume the larger
        bytes += pixels * 5 + width * 4 * 17 + (16u << 20);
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

DecodedImage decodeFirstFrame(ByteView data) {
    const WebPData whole{data.data(), data.size()};
    Demuxer demux(WebPDemux(&whole));
    if (!demux) throw PQCryptoError::invalidImageData();
    const std::uint32_t canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    requireAcceptableSize(canvasWidth, canvasHeight);

    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) throw PQCryptoError::invalidImageData();
    IteratorGuard guard{&frame};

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
    estimate.decoder = bitstreamWorkingBytes(features);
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
    if (features.has_animation) return decodeFirstFrame(data);

    const bool alpha = features.has_alpha != 0;
    const PixelFormat format = alpha ? PixelFormat::rgbx : PixelFormat::rgb;
    PeakEstimate estimate;
    estimate.input = data.size();
    estimate.decoder = bitstreamWorkingBytes(features);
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

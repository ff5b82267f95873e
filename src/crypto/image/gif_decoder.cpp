// GIF through giflib, reading records only up to the first image: a hostile animation may
// declare thousands of frames, and DGifSlurp would decode every one of them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

struct MemoryReader {
    ByteView data;
    std::size_t position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* destination, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t available = reader->data.size() - reader->position;
    const std::size_t count = std::min(static_cast<std::size_t>(length), available);
    if (count > 0) {
        std::memcpy(destination, reader->data.data() + reader->position, count);
        reader->position += count;
    }
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const noexcept {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

void check(int result) {
    if (result == GIF_ERROR) throw PQCryptoError::invalidImageData();
}

// LZW with the smallest code size giflib accepts emits codes of at least one bit, and no code
// stands for more than 4096 pixels (the table has 4096 entries).
constexpr std::uint64_t kMaxPixelsPerLzwByte = 8 * 4096;

// Browsers ignore the screen's background colour index and show the canvas as transparent
// where the first frame does not reach; transparency becomes black here, so the canvas
// starts black and transparent pixels are simply not drawn.
DecodedImage renderFirstImage(GifFileType* gif, const MemoryReader& reader, int transparentIndex) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors || colours->ColorCount <= 0) {
        throw PQCryptoError::invalidImageData();
    }
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
        throw PQCryptoError::invalidImageData();
    }
    const auto frameWidth = static_cast<std::uint64_t>(frame.Width);
    const auto frameHeight = static_cast<std::uint64_t>(frame.Height);
    requireAcceptableSize(frameWidth, frameHeight);
    // What is left of the file must be able to hold the frame's pixels.
    if (frameWidth * frameHeight > (reader.data.size() - reader.position) * kMaxPixelsPerLzwByte) {
        throw PQCryptoError::invalidImageData();
    }

    const auto screenWidth = static_cast<std::uint64_t>(gif->SWidth);
    const auto screenHeight = static_cast<std::uint64_t>(gif->SHeight);
    PeakEstimate estimate;
    estimate.input = reader.data.size();
    // giflib's decoder state and tables, and our line of the frame.
    estimate.decoder = (1u << 20) + frameWidth;
    estimate.pixels = screenWidth * screenHeight * 3;
    estimate.encoder = encoderWorkingBytes(screenWidth);
    estimate.output = outputAllowance(screenWidth, screenHeight, false);
    const std::size_t outputLimit = requireWithinBudget(estimate);

    DecodedImage image = allocateImage(gif->SWidth, gif->SHeight, PixelFormat::rgb, outputLimit);
    const int visibleWidth = std::max(0, std::min(frame.Width, gif->SWidth - frame.Left));
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

    auto paintLine = [&](int y) {
        check(DGifGetLine(gif, line.data(), frame.Width));
        const int canvasY = frame.Top + y;
        // Parts of the frame off the screen are clipped.
        if (canvasY >= gif->SHeight || visibleWidth == 0) return;
        std::uint8_t* out = image.pixels.get() + (static_cast<std::size_t>(canvasY) * screenWidth +
                                                  static_cast<std::size_t>(frame.Left)) *
                                                     3;
        for (int x = 0; x < visibleWidth; ++x, out += 3) {
            const int index = line[static_cast<std::size_t>(x)];
            if (index == transparentIndex || index >= colours->ColorCount) continue;
            const GifColorType& c = colours->Colors[index];
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
        }
    };

    if (frame.Interlace) {
        // Rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) paintLine(y);
        }
    } else {
        for (int y = 0; y < frame.Height; ++y) paintLine(y);
    }
    return image;
}

}  // namespace

DecodedImage decodeGif(ByteView data) {
    MemoryReader reader{data};
    int error = 0;
    GifFile gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif) throw PQCryptoError::invalidImageData();
    if (gif->SWidth < 0 || gif->SHeight < 0) throw PQCryptoError::invalidImageData();
    requireAcceptableSize(static_cast<std::uint64_t>(gif->SWidth),
                          static_cast<std::uint64_t>(gif->SHeight));

    // A Graphics Control Extension describes the image that follows it.
    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        check(DGifGetRecordType(gif.get(), &type));
        switch (type) {
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                check(DGifGetExtension(gif.get(), &code, &block));
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                        transparentIndex = control.TransparentColor;
                    }
                }
                while (block) check(DGifGetExtensionNext(gif.get(), &block));
                break;
            }
            case IMAGE_DESC_RECORD_TYPE:
                check(DGifGetImageDesc(gif.get()));
                return renderFirstImage(gif.get(), reader, transparentIndex);
            default:
                // The trailer (or anything else) before any image: there is nothing to show.
                throw PQCryptoError::invalidImageData();
        }
    }
}

}  // namespace halvorn::image

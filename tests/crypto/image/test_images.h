// Small PNG and JPEG files written on the spot, in the layouts the decoders must handle: bit
// depths, palettes, transparency and interlacing; sampling, progression, arithmetic coding,
// restart markers and colour spaces. Each image is four flat quadrants, so a sample from the
// middle of one is exact (PNG) or close (JPEG).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/bytes.h"

namespace halvorn::testimages {

// ------------------------------------------------------------------ PNG

struct PngRecipe {
    std::uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::uint8_t bitDepth;
    // The samples of each quadrant (top left, top right, bottom left, bottom right), one per
    // channel; for a palette image, the index.
    std::array<std::vector<std::uint16_t>, 4> quadrants;
    std::vector<std::uint8_t> palette;  // RGB triplets
    std::vector<std::uint8_t> trns;     // the tRNS chunk's body, if any
};

// A 16 x 16 PNG (every Adam7 pass has pixels), interlaced or not.
Bytes makePng(const PngRecipe& recipe, bool interlaced);

// ------------------------------------------------------------------ JPEG

enum class JpegColour { rgbAsYcbcr, rgbAsRgb, grey, cmykAsCmyk, cmykAsYcck };

struct JpegRecipe {
    JpegColour colour;
    int lumaH = 2, lumaV = 2;  // sampling factors of the first component, the others 1x1
    bool progressive = false;
    bool componentPerScan = false;  // sequential, but one scan per component
    bool arithmetic = false;
    unsigned restartInterval = 0;  // in MCUs
};

constexpr int kJpegWidth = 48;
constexpr int kJpegHeight = 32;

// A 48 x 32 JPEG with these quadrant colours. For CMYK the colours are converted to Adobe's
// inverted ink values (255 = no ink), which is what such files hold.
Bytes makeJpeg(const JpegRecipe& recipe, const std::array<std::array<std::uint8_t, 3>, 4>& colours);

}  // namespace halvorn::testimages

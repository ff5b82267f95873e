/*
 * Builds test images in memory from a recipe, by a different route for each format. PNG bytes are
 * assembled by hand: putRow packs pixels into a raw buffer, zlib compresses it, and putChunk
 * frames each part. For JPEG, an interleaved pixel buffer is painted first and libjpeg encodes it,
 * with the recipe applied as encoder settings whose order matters, since the later setup calls
 * overwrite fields set earlier.
 */
#include "test_images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <zlib.h>

namespace halvorn::testimages {
namespace {

constexpr std::uint32_t kPngSize = 16;

// Most significant byte first, as PNG stores its integers: 16 becomes 00 00 00 10.
void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void putChunk(Bytes& out, const char* type, const Bytes& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The length field counts the body alone, while the CRC covers type and body, so the start is
    // marked after the length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

std::size_t channelsOf(std::uint8_t colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        // Grey (0) and palette (3) both carry one value per pixel, a level or an index.
        default:
            return 1;
    }
}

std::size_t quadrantOf(std::uint32_t x, std::uint32_t y, std::uint32_t size) {
    return (y >= size / 2 ? 2u : 0u) + (x >= size / 2 ? 1u : 0u);
}

// One filtered row (filter type 0) of the pixels at the given columns.
void putRow(Bytes& raw, const PngRecipe& recipe, std::uint32_t y, std::uint32_t x0,
            std::uint32_t dx) {
    raw.push_back(0);
    const std::size_t channels = channelsOf(recipe.colourType);
    unsigned bits = 0, filled = 0;
    for (std::uint32_t x = x0; x < kPngSize; x += dx) {
        // Columns 0 to 7 fall in the left quadrants and 8 to 15 in the right ones, so pixel (8, 0)
        // reads quadrant 1. The at() below throws if a quadrant lists fewer samples than the
        // colour type has channels.
        const auto& samples = recipe.quadrants[quadrantOf(x, y, kPngSize)];
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint16_t sample = samples.at(c);
            if (recipe.bitDepth == 16) {
                raw.push_back(static_cast<std::uint8_t>(sample >> 8));
                raw.push_back(static_cast<std::uint8_t>(sample));
            } else if (recipe.bitDepth == 8) {
                raw.push_back(static_cast<std::uint8_t>(sample));
            } else {
                // Depths 1, 2 and 4 pack the leftmost pixel into the high bits: at depth 4,
                // indices 1 and 2 give 0x12. Nothing is masked, so a sample must fit its depth or
                // it spills into its neighbour. These depths divide 8, so filled lands exactly on
                // 8.
                bits = (bits << recipe.bitDepth) | sample;
                filled += recipe.bitDepth;
                if (filled == 8) {
                    raw.push_back(static_cast<std::uint8_t>(bits));
                    bits = filled = 0;
                }
            }
        }
    }
    // A row ends on a byte boundary. The first Adam7 pass has two pixels per row, so at depth 1
    // its two bits move up by 6.
    if (filled > 0) raw.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
}

}  // namespace

Bytes makePng(const PngRecipe& recipe, bool interlaced) {
    Bytes raw;
    if (!interlaced) {
        for (std::uint32_t y = 0; y < kPngSize; ++y) putRow(raw, recipe, y, 0, 1);
    } else {
        struct Pass {
            std::uint32_t x0, y0, dx, dy;
        };
        constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        // Each pass is stored as a smaller image whose rows have their own filter byte and
        // padding. At 8-bit grey that makes 30 rows and 286 bytes, against 16 rows and 272 bytes
        // without interlacing.
        for (const Pass& p : kPasses) {
            for (std::uint32_t y = p.y0; y < kPngSize; y += p.dy)
                putRow(raw, recipe, y, p.x0, p.dx);
        }
    }
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(compressedSize);
    if (compress(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size())) !=
        Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    // compress() replaced the worst-case bound with the real length; the unused tail must not
    // reach IDAT.
    compressed.resize(compressedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, kPngSize);
    put32(ihdr, kPngSize);
    ihdr.insert(ihdr.end(), {recipe.bitDepth, recipe.colourType, 0, 0,
                             interlaced ? std::uint8_t{1} : std::uint8_t{0}});
    putChunk(png, "IHDR", ihdr);
    // PLTE has to come before tRNS, and both before IDAT.
    if (!recipe.palette.empty()) putChunk(png, "PLTE", recipe.palette);
    if (!recipe.trns.empty()) putChunk(png, "tRNS", recipe.trns);
    putChunk(png, "IDAT", compressed);
    putChunk(png, "IEND", {});
    return png;
}

Bytes makeJpeg(const JpegRecipe& recipe,
               const std::array<std::array<std::uint8_t, 3>, 4>& colours) {
    const bool cmyk =
        recipe.colour == JpegColour::cmykAsCmyk || recipe.colour == JpegColour::cmykAsYcck;
    const bool grey = recipe.colour == JpegColour::grey;
    const int components = grey ? 1 : cmyk ? 4 : 3;

    std::vector<std::uint8_t> pixels(std::size_t{kJpegWidth} * kJpegHeight *
                                     static_cast<std::size_t>(components));
    for (std::uint32_t y = 0; y < kJpegHeight; ++y) {
        for (std::uint32_t x = 0; x < kJpegWidth; ++x) {
            const std::size_t q =
                (y >= kJpegHeight / 2 ? 2u : 0u) + (x >= kJpegWidth / 2 ? 1u : 0u);
            const auto& rgb = colours[q];
            std::uint8_t* p = pixels.data() + (std::size_t{y} * kJpegWidth + x) *
                                                  static_cast<std::size_t>(components);
            if (grey) {
                p[0] = rgb[0];
            } else if (!cmyk) {
                std::memcpy(p, rgb.data(), 3);
            } else {
                // Inverted inks: K' = max(R, G, B); C' = R / K' and so on, scaled to 255.
                const unsigned k = std::max({rgb[0], rgb[1], rgb[2]});
                // For (200, 100, 50), K' is 200 and the inks are 255, 128 and 64; k / 2 rounds to
                // nearest. Black has K' = 0 and takes zero inks, which avoids dividing by zero.
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<std::uint8_t>(
                        k == 0 ? 0 : (rgb[static_cast<std::size_t>(c)] * 255u + k / 2) / k);
                }
                p[3] = static_cast<std::uint8_t>(k);
            }
        }
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kJpegWidth;
    info.image_height = kJpegHeight;
    info.input_components = components;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space and input_components, so those are set first; it resets the other
    // settings, so the recipe's choices follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    switch (recipe.colour) {
        case JpegColour::rgbAsRgb:
            jpeg_set_colorspace(&info, JCS_RGB);
            break;
        case JpegColour::cmykAsYcck:
            jpeg_set_colorspace(&info, JCS_YCCK);
            break;
        // The defaults already turn RGB into YCbCr and keep grey and CMYK as they are.
        default:
            break;
    }
    // Set after the colour space, because choosing one resets the factors; for YCCK it would also
    // leave K at 2x2, which the loop below brings down to 1x1.
    info.comp_info[0].h_samp_factor = recipe.lumaH;
    info.comp_info[0].v_samp_factor = recipe.lumaV;
    for (int c = 1; c < components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.arith_code = recipe.arithmetic ? TRUE : FALSE;
    // With three components in one scan at 2x2 luma, an MCU is 16 x 16 pixels and the image has 6,
    // so an interval of 2 puts in two restart markers.
    info.restart_interval = recipe.restartInterval;
    // libjpeg keeps only a pointer to this table and reads it while compressing. It is shared
    // between calls, each of which refills the entries it uses.
    static jpeg_scan_info perComponent[4];
    if (recipe.progressive) {
        // Builds its script from the component count and colour space, so both must be settled by
        // now. Progressive takes precedence over componentPerScan.
        jpeg_simple_progression(&info);
    } else if (recipe.componentPerScan) {
        for (int c = 0; c < components; ++c) {
            // One component, coefficients 0 to 63 at full precision, which keeps the scan
            // sequential.
            perComponent[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        }
        info.scan_info = perComponent;
        info.num_scans = components;
    }
    jpeg_start_compress(&info, TRUE);
    const auto stride = static_cast<std::size_t>(kJpegWidth * components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Finishing stores the final buffer address and size in out and outSize. libjpeg allocated
    // that buffer with malloc and leaves it to the caller, so it is copied and then freed.
    Bytes jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

}  // namespace halvorn::testimages

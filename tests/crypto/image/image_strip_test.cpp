#include "crypto/image/image_strip.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <nlohmann/json.hpp>

#include "allocation_watch.h"
#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"
#include "test_images.h"

namespace halvorn {
namespace {

Bytes fixture(const std::string& name) {
    const std::string path = std::string(HALVORN_TEST_DATA) + "/images/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Rgb {
    int r, g, b;
};
constexpr Rgb kBlack{0, 0, 0}, kRed{220, 30, 30}, kBlue{30, 40, 220}, kGreen{30, 200, 60},
    kYellow{230, 210, 40}, kLightGray{200, 200, 200};

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// An independent decode of the output, as a receiving device would do it.
Pixels decodeOutput(const Bytes& jpeg) {
    Pixels p;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &p.width, &p.height, &subsampling,
                            &colorspace) == 0) {
        p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
        EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), p.rgb.data(), p.width, 0,
                                p.height, TJPF_RGB, 0),
                  0)
            << tjGetErrorStr2(handle);
    } else {
        ADD_FAILURE() << "output is not a readable JPEG: " << tjGetErrorStr2(handle);
    }
    tjDestroy(handle);
    return p;
}

// Walks the output's segments. Only what a bare JPEG needs may appear: SOI, a JFIF APP0,
// tables, frame, scans, EOI. Any APP1-APP15 (EXIF, XMP, ICC, Photoshop/IPTC, Adobe...) or COM
// would be a leak.
void expectOnlyBareJpegSegments(const Bytes& jpeg) {
    ASSERT_GE(jpeg.size(), 4u);
    ASSERT_TRUE(jpeg[0] == 0xFF && jpeg[1] == 0xD8) << "no SOI";
    ASSERT_TRUE(jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9) << "no EOI at the end";
    const std::set<int> allowed = {0xE0, 0xDB, 0xC0, 0xC1, 0xC2, 0xC4, 0xDD, 0xDA};
    std::size_t pos = 2;
    for (;;) {
        ASSERT_LT(pos + 1, jpeg.size());
        ASSERT_EQ(jpeg[pos], 0xFF) << "no marker at offset " << pos;
        const int marker = jpeg[pos + 1];
        pos += 2;
        if (marker == 0xD9) break;
        EXPECT_TRUE(allowed.count(marker)) << std::hex << "segment FF" << marker;
        ASSERT_LE(pos + 2, jpeg.size());
        const std::size_t length = (std::size_t{jpeg[pos]} << 8) | jpeg[pos + 1];
        ASSERT_LE(pos + length, jpeg.size());
        if (marker == 0xE0) {
            EXPECT_TRUE(length >= 7 &&
                        std::string(reinterpret_cast<const char*>(jpeg.data()) + pos + 2, 5) ==
                            std::string("JFIF\0", 5))
                << "APP0 that is not JFIF";
        }
        pos += length;
        if (marker == 0xDA) {  // entropy-coded data runs to the next real marker
            while (pos + 1 < jpeg.size() && !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0x00 &&
                                              !(jpeg[pos + 1] >= 0xD0 && jpeg[pos + 1] <= 0xD7))) {
                ++pos;
            }
        }
    }
    EXPECT_EQ(pos, jpeg.size()) << "bytes after EOI";
}

// `exiftool -j -G -a` of the bytes, as a JSON object of "Group:Tag" keys.
nlohmann::json exiftool(const Bytes& bytes) {
    static int counter = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("halvorn-image-strip-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + ".jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string command = "exiftool -j -G -a '" + path.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    const auto report = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
    if (report.is_discarded() || !report.is_array() || report.empty()) {
        ADD_FAILURE() << "no report from exiftool (libimage-exiftool-perl): " << output;
        return nlohmann::json::object();
    }
    return report[0];
}

// Every key of an exiftool report that describes the source rather than the JPEG itself.
std::vector<std::string> metadataKeys(const nlohmann::json& report) {
    static const std::set<std::string> bareJpegGroups = {"ExifTool", "File", "JFIF", "Composite"};
    std::vector<std::string> leaked;
    for (const auto& [key, value] : report.items()) {
        if (key == "SourceFile") continue;
        const auto colon = key.find(':');
        const std::string group = key.substr(0, colon);
        const std::string tag = colon == std::string::npos ? key : key.substr(colon + 1);
        if (!bareJpegGroups.count(group) || tag == "Comment" || tag == "Orientation" ||
            tag.find("GPS") != std::string::npos) {
            leaked.push_back(key);
        }
    }
    return leaked;
}

void expectInvalidImageData(ByteView input, const std::string& label) {
    try {
        stripImageMetadata(input);
        ADD_FAILURE() << label << ": accepted";
    } catch (const PQCryptoError& e) {
        EXPECT_TRUE(e == PQCryptoError::invalidImageData()) << label << ": " << e.description();
        EXPECT_EQ(e.description(), "Could not decode image data for EXIF stripping.") << label;
    }
}

TEST(StripImageMetadata, RefusesWhatIsNotADecodableImage) {
    const Bytes tagged = fixture("tagged.jpg");
    const Bytes png = fixture("alpha_text.png");
    const struct {
        const char* label;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"text", toBytes("definitely not an image")},
        {"bmp (unsupported format)", toBytes("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00")},
        {"jpeg SOI only", {0xFF, 0xD8, 0xFF}},
        {"jpeg cut inside its header", Bytes(tagged.begin(), tagged.begin() + 200)},
        {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"png cut inside its pixel data", Bytes(png.begin(), png.end() - 40)},
        {"gif header only", toBytes("GIF89a\x01")},
        {"gif without an image",
         toBytes(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3b", 14))},
        {"webp container with garbage", toBytes("RIFF\x10\x00\x00\x00WEBPVP8 garbage!")},
    };
    for (const auto& c : cases) expectInvalidImageData(c.input, c.label);
}

// The 100-megapixel guard, per decoder: each file declares a huge size and carries almost no
// data, so without the guard the decoder would allocate gigabytes first and fail later.
TEST(StripImageMetadata, RefusesHeadersDeclaringMoreThan100MegapixelsBeforeAllocating) {
    for (const char* name : {"huge.jpg", "huge.png", "huge.gif", "huge.webp"}) {
        const Bytes input = fixture(name);
        startWatchingAllocations();
        expectInvalidImageData(input, name);
        EXPECT_LT(stopWatchingAllocations(), 1u << 20) << name;
    }
}

TEST(StripImageMetadata, SizeGuardBoundariesAndOverflow) {
    using image::requireAcceptableSize;
    constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
    EXPECT_NO_THROW(requireAcceptableSize(10'000, 10'000));
    EXPECT_NO_THROW(requireAcceptableSize(100'000'000, 1));
    const struct {
        std::uint64_t width, height;
    } refused[] = {
        {10'000, 10'001}, {1, 100'000'001},         {0, 10},
        {10, 0},          {1ull << 32, 1ull << 32},  // wraps to 0 in 64 bits
        {max64, max64},                              // wraps to 1
    };
    for (const auto& r : refused) {
        EXPECT_THROW(requireAcceptableSize(r.width, r.height), PQCryptoError)
            << r.width << " x " << r.height;
    }
}

TEST(StripImageMetadata, LeavesNoTraceOfExifGpsXmpIptcIccOrComments) {
    const Bytes input = fixture("tagged.jpg");
    // The fixture must really carry what the output must not.
    const auto before = exiftool(input);
    for (const char* key : {"EXIF:GPSLatitude", "EXIF:Orientation", "EXIF:Make", "XMP:Creator",
                            "IPTC:Keywords", "ICC_Profile:ProfileDescription", "File:Comment"}) {
        EXPECT_TRUE(before.contains(key)) << "fixture lacks " << key;
    }

    const Bytes once = stripImageMetadata(input);
    const Bytes twice = stripImageMetadata(once);
    for (const Bytes* output : {&once, &twice}) {
        expectOnlyBareJpegSegments(*output);
        const auto leaked = metadataKeys(exiftool(*output));
        EXPECT_TRUE(leaked.empty()) << "left in the output: " << nlohmann::json(leaked).dump();
    }
}

struct Sample {
    int x, y;
    Rgb colour;
};
struct FormatCase {
    const char* fixture;
    int width, height;
    std::vector<Sample> samples;
};

bool near(Rgb a, Rgb b) {
    constexpr int kTolerance = 40;  // JPEG at quality 88 with 4:2:0 chroma, sampled in flat areas
    return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
           std::abs(a.b - b.b) <= kTolerance;
}

TEST(StripImageMetadata, ReencodesEachFormatsFirstImageAsABareJpeg) {
    const FormatCase cases[] = {
        // Stored 40x20 with Orientation 6: it must stay 40x20, red left and blue right.
        {"tagged.jpg", 40, 20, {{6, 10, kRed}, {34, 10, kBlue}}},
        {"gray.jpg", 20, 12, {{10, 6, kLightGray}}},
        // Adobe-inverted CMYK of the same red.
        {"cmyk.jpg", 16, 16, {{8, 8, kRed}}},
        // Cut in the middle of its scan: re-encoded as far as it decodes.
        {"truncated.jpg", 64, 64, {}},
        // The right half is transparent white, which is composited onto black.
        {"alpha_text.png", 24, 16, {{5, 8, kGreen}, {19, 8, kBlack}}},
        // Red first frame, blue second.
        {"animated.gif", 32, 32, {{16, 16, kRed}}},
        // Interlaced 16x16 first frame at (8,8) with its own colour table: green rows 0-7
        // with a transparent block, yellow rows 8-15; the screen around it stays black.
        {"offset_interlaced.gif",
         32,
         32,
         {{2, 2, kBlack},
          {16, 12, kBlack},
          {10, 12, kGreen},
          {16, 18, kYellow},
          {20, 22, kYellow}}},
        {"lossy.webp", 48, 32, {{8, 16, kYellow}, {40, 16, kBlue}}},
        {"alpha.webp", 32, 16, {{6, 8, kYellow}, {26, 8, kBlack}}},
        // First frame 24x16 at (4,8): red left, transparent white right. Neither the second
        // frame (blue, full canvas) nor the container's white background colour may show.
        {"animated_alpha.webp",
         32,
         32,
         {{1, 1, kBlack}, {1, 19, kBlack}, {13, 19, kRed}, {19, 19, kBlack}, {28, 28, kBlack}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Bytes once = stripImageMetadata(fixture(c.fixture));
        expectOnlyBareJpegSegments(once);
        const Pixels pixels = decodeOutput(once);
        EXPECT_EQ(pixels.width, c.width);
        EXPECT_EQ(pixels.height, c.height);
        if (pixels.width != c.width || pixels.height != c.height) continue;
        for (const auto& s : c.samples) {
            const Rgb got = pixels.at(s.x, s.y);
            EXPECT_TRUE(near(got, s.colour))
                << "pixel (" << s.x << "," << s.y << ") is " << got.r << "," << got.g << ","
                << got.b << ", expected about " << s.colour.r << "," << s.colour.g << ","
                << s.colour.b;
        }

        // The output is itself a valid input, and stays bare.
        const Bytes twice = stripImageMetadata(once);
        expectOnlyBareJpegSegments(twice);
        const Pixels again = decodeOutput(twice);
        EXPECT_EQ(again.width, c.width);
        EXPECT_EQ(again.height, c.height);
    }
}

// Hostile files, each declaring far more work than it carries (tests/data/images/make_hostile.py
// writes them). Each is refused before any large buffer exists, in the codec libraries too.
TEST(StripImageMetadata, RefusesHostileImagesBeforeDoingTheWork) {
    const struct {
        const char* file;
        const char* trick;
    } cases[] = {
        {"progressive_cmyk_10000.jpg", "800 MB of coefficients declared in 157 bytes"},
        {"arithmetic_progressive_10000.jpg", "600 MB of coefficients, arithmetic-coded"},
        {"empty_scans.jpg", "499 empty scans over a million blocks"},
        {"many_scans_with_data.jpg", "enough data, far too many passes over it"},
        {"tiny_baseline_10000.jpg", "100 megapixels from 8 bytes of scan data"},
        {"huge_frame.gif", "a 100-megapixel frame from 5 bytes of LZW"},
        {"huge_screen.gif", "a 1x1 frame on a 100-megapixel screen"},
        {"lossless_10000.webp", "100 megapixels of zero-bit pixels"},
        {"animated_canvas_10000.webp", "a 1x1 frame on a 100-megapixel canvas"},
        {"entropy_groups_14400.webp", "decoder tables for 14400 entropy-code groups"},
        {"tiny_data_8000.png", "64 megapixels from 64 bytes of deflate"},
    };
    const bool libraries = watchSeesMalloc();
    for (const auto& c : cases) {
        const Bytes input = fixture(std::string("hostile/") + c.file);
        startWatchingAllocations();
        expectInvalidImageData(input, c.file);
        const std::size_t largest = stopWatchingAllocations();
        if (libraries) {
            EXPECT_LT(largest, 1u << 20) << c.file << ": " << c.trick;
        }
    }
}

// Progressive, stray bytes after the first scan (a warning), then a scan naming a component
// the frame does not have (fatal): no row is ever written. This used to be accepted, and the
// pixel buffer nobody had written went out as the image, whatever the heap held before.
TEST(StripImageMetadata, RefusesAJpegWhoseDecodeFailsAfterAWarning) {
    expectInvalidImageData(fixture("hostile/failed_after_warning.jpg"), "failed after warning");
}

// A truncated file is still an image when the decoder wrote every row (filling in what is
// missing); the refusal above is about rows never written. This one ends inside the data of
// its first scan, the DC coefficients of all three components.
TEST(StripImageMetadata, AcceptsATruncatedProgressiveJpegWhoseRowsWereAllWritten) {
    const Bytes whole =
        testimages::makeJpeg({.colour = testimages::JpegColour::rgbAsYcbcr, .progressive = true},
                             {{{220, 30, 30}, {30, 40, 220}, {30, 200, 60}, {230, 210, 40}}});
    // Huffman tables come before each scan: two before the first, one before each later one.
    std::vector<std::size_t> tables;
    for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
        if (whole[i] == 0xFF && whole[i + 1] == 0xC4) tables.push_back(i);
    }
    ASSERT_GE(tables.size(), 3u);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(tables[2] - 2));
    const Pixels pixels = decodeOutput(stripImageMetadata(cut));
    EXPECT_EQ(pixels.width, testimages::kJpegWidth);
    EXPECT_EQ(pixels.height, testimages::kJpegHeight);
}

// Every layout the JPEG decoder meets, from a file written on the spot: four flat quadrants,
// sampled in their middles after the round trip.
TEST(StripImageMetadata, DecodesEveryJpegLayout) {
    using testimages::JpegColour;
    const std::array<std::array<std::uint8_t, 3>, 4> colours = {
        {{220, 30, 30}, {30, 40, 220}, {30, 200, 60}, {230, 210, 40}}};
    const struct {
        const char* label;
        testimages::JpegRecipe recipe;
    } cases[] = {
        {"4:2:0", {.colour = JpegColour::rgbAsYcbcr}},
        {"4:4:4", {.colour = JpegColour::rgbAsYcbcr, .lumaH = 1, .lumaV = 1}},
        {"4:2:2", {.colour = JpegColour::rgbAsYcbcr, .lumaH = 2, .lumaV = 1}},
        {"4:4:0", {.colour = JpegColour::rgbAsYcbcr, .lumaH = 1, .lumaV = 2}},
        {"4:1:1", {.colour = JpegColour::rgbAsYcbcr, .lumaH = 4, .lumaV = 1}},
        {"stored as RGB", {.colour = JpegColour::rgbAsRgb, .lumaH = 1, .lumaV = 1}},
        {"grey", {.colour = JpegColour::grey, .lumaH = 1, .lumaV = 1}},
        {"progressive", {.colour = JpegColour::rgbAsYcbcr, .progressive = true}},
        {"one scan per component", {.colour = JpegColour::rgbAsYcbcr, .componentPerScan = true}},
        {"arithmetic", {.colour = JpegColour::rgbAsYcbcr, .arithmetic = true}},
        {"arithmetic progressive",
         {.colour = JpegColour::rgbAsYcbcr, .progressive = true, .arithmetic = true}},
        {"restart every MCU", {.colour = JpegColour::rgbAsYcbcr, .restartInterval = 1}},
        {"restart every 5 MCUs, progressive",
         {.colour = JpegColour::rgbAsYcbcr, .progressive = true, .restartInterval = 5}},
        {"CMYK", {.colour = JpegColour::cmykAsCmyk, .lumaH = 1, .lumaV = 1}},
        {"YCCK", {.colour = JpegColour::cmykAsYcck}},
        {"YCCK progressive", {.colour = JpegColour::cmykAsYcck, .progressive = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes out = stripImageMetadata(testimages::makeJpeg(c.recipe, colours));
        expectOnlyBareJpegSegments(out);
        const Pixels pixels = decodeOutput(out);
        ASSERT_EQ(pixels.width, testimages::kJpegWidth);
        ASSERT_EQ(pixels.height, testimages::kJpegHeight);
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2) * 24 + 12, y = (q / 2) * 16 + 8;
            const auto& want = colours[static_cast<std::size_t>(q)];
            const Rgb expected = c.recipe.colour == JpegColour::grey
                                     ? Rgb{want[0], want[0], want[0]}
                                     : Rgb{want[0], want[1], want[2]};
            const Rgb got = pixels.at(x, y);
            EXPECT_TRUE(near(got, expected))
                << "quadrant " << q << " is " << got.r << "," << got.g << "," << got.b;
        }
    }
}

// Every PNG layout, decoded and compared exactly (within one step for 16-bit samples scaled
// to 8): bit depths, palettes, tRNS, alpha composited onto black, and Adam7 interlacing,
// which must give the same pixels as the plain file.
TEST(StripImageMetadata, DecodesEveryPngLayoutExactly) {
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50};
    const struct {
        const char* label;
        testimages::PngRecipe recipe;
        std::array<std::vector<int>, 4> expected;  // grey, or R G B, per quadrant
    } cases[] = {
        {"grey 1-bit", {0, 1, {{{0}, {1}, {1}, {0}}}, {}, {}}, {{{0}, {255}, {255}, {0}}}},
        {"grey 2-bit", {0, 2, {{{0}, {1}, {2}, {3}}}, {}, {}}, {{{0}, {85}, {170}, {255}}}},
        {"grey 4-bit", {0, 4, {{{0}, {5}, {10}, {15}}}, {}, {}}, {{{0}, {85}, {170}, {255}}}},
        {"grey 8-bit, tRNS",
         {0, 8, {{{200}, {100}, {50}, {255}}}, {}, {0, 200}},
         {{{0}, {100}, {50}, {255}}}},
        {"grey 16-bit",
         {0, 16, {{{0}, {0x8080}, {0xFFFF}, {0x1234}}}, {}, {}},
         {{{0}, {128}, {255}, {18}}}},
        {"grey+alpha 8-bit",
         {4, 8, {{{200, 255}, {200, 0}, {200, 128}, {90, 255}}}, {}, {}},
         {{{200}, {0}, {100}, {90}}}},
        {"grey+alpha 16-bit",
         {4, 16, {{{0xFFFF, 0xFFFF}, {0xFFFF, 0}, {0xFFFF, 0x8000}, {0x5A5A, 0xFFFF}}}, {}, {}},
         {{{255}, {0}, {128}, {90}}}},
        {"RGB 8-bit",
         {2, 8, {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}}, {}, {}},
         {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}}},
        {"RGB 16-bit, tRNS",
         {2,
          16,
          {{{0xFFFF, 0, 0}, {0x1000, 0x2000, 0x3000}, {0, 0, 0xFFFF}, {0, 0xFFFF, 0}}},
          {},
          {0x10, 0x00, 0x20, 0x00, 0x30, 0x00}},
         {{{255, 0, 0}, {0, 0, 0}, {0, 0, 255}, {0, 255, 0}}}},
        {"palette 1-bit",
         {3, 1, {{{0}, {1}, {1}, {0}}}, palette, {}},
         {{{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {255, 0, 0}}}},
        {"palette 2-bit, tRNS",
         {3, 2, {{{0}, {1}, {2}, {3}}}, palette, {255, 0, 128}},
         {{{255, 0, 0}, {0, 0, 0}, {0, 0, 128}, {200, 100, 50}}}},
        {"palette 4-bit",
         {3, 4, {{{3}, {2}, {1}, {0}}}, palette, {}},
         {{{200, 100, 50}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}}}},
        {"palette 8-bit",
         {3, 8, {{{2}, {3}, {0}, {1}}}, palette, {}},
         {{{0, 0, 255}, {200, 100, 50}, {255, 0, 0}, {0, 255, 0}}}},
        {"RGBA 8-bit",
         {6,
          8,
          {{{255, 0, 0, 255}, {0, 255, 0, 0}, {200, 100, 50, 128}, {0, 0, 255, 255}}},
          {},
          {}},
         {{{255, 0, 0}, {0, 0, 0}, {100, 50, 25}, {0, 0, 255}}}},
        {"RGBA 16-bit",
         {6,
          16,
          {{{0xFFFF, 0, 0, 0xFFFF},
            {0, 0xFFFF, 0, 0},
            {0xFFFF, 0xFFFF, 0xFFFF, 0x8000},
            {0, 0, 0xFFFF, 0xFFFF}}},
          {},
          {}},
         {{{255, 0, 0}, {0, 0, 0}, {128, 128, 128}, {0, 0, 255}}}},
    };
    for (const auto& c : cases) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (interlaced ? ", interlaced" : ""));
            const image::DecodedImage image =
                image::decodePng(testimages::makePng(c.recipe, interlaced));
            ASSERT_EQ(image.width, 16);
            ASSERT_EQ(image.height, 16);
            const std::size_t channels = c.expected[0].size();
            ASSERT_EQ(image::bytesPerPixel(image.format), channels);
            for (std::size_t q = 0; q < 4; ++q) {
                // Every pixel of the quadrant, so a misplaced interlaced pixel shows.
                for (std::size_t y = (q / 2) * 8; y < (q / 2) * 8 + 8; ++y) {
                    for (std::size_t x = (q % 2) * 8; x < (q % 2) * 8 + 8; ++x) {
                        const std::uint8_t* p = image.pixels.get() + (y * 16 + x) * channels;
                        for (std::size_t ch = 0; ch < channels; ++ch) {
                            ASSERT_NEAR(p[ch], c.expected[q][ch], 1)
                                << "pixel (" << x << "," << y << ") channel " << ch;
                        }
                    }
                }
            }
        }
    }
}

// The rows of this 16x16 grey image are complete within its first IDAT chunk; a second one
// with a broken CRC follows. Reading stops at the last row, so the damage is never seen (and a
// gigabyte of compressed data after the image would never be inflated).
TEST(StripImageMetadata, PngReadingStopsAtTheLastRow) {
    const image::DecodedImage image = image::decodePng(fixture("hostile/corrupt_after_rows.png"));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    ASSERT_EQ(image.format, image::PixelFormat::grey);
    for (std::size_t y = 0; y < 16; ++y) {
        for (std::size_t x = 0; x < 16; ++x) {
            ASSERT_EQ(image.pixels[y * 16 + x], x * 16) << x << "," << y;
        }
    }
}

// The output may take what the budget granted and no more: an encoder given too little
// fails rather than allocating past it.
TEST(StripImageMetadata, TheEncoderKeepsToItsOutputLimit) {
    auto noise = [](std::size_t limit) {
        image::DecodedImage image = image::allocateImage(64, 64, image::PixelFormat::rgb, limit);
        std::uint32_t state = 0x9E3779B9u;
        for (std::size_t i = 0; i < 64 * 64 * 3; ++i) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            image.pixels[i] = static_cast<std::uint8_t>(state);
        }
        return image;
    };
    const Bytes roomy = image::encodeJpeg(noise(1u << 20));
    EXPECT_GT(roomy.size(), 4000u);
    try {
        image::encodeJpeg(noise(roomy.size() / 2));
        ADD_FAILURE() << "wrote past its limit";
    } catch (const PQCryptoError& e) {
        EXPECT_TRUE(e == PQCryptoError::metadataStripFailed()) << e.description();
    }
}

TEST(StripImageMetadata, BudgetSumsSaturateAndGrantTheRestToTheOutput) {
    using image::kStripMemoryBudget;
    image::PeakEstimate fits;
    fits.input = kStripMemoryBudget - 1000;
    fits.output = 600;
    EXPECT_EQ(image::requireWithinBudget(fits), 1000u);

    image::PeakEstimate over = fits;
    over.output = 1001;
    EXPECT_THROW(image::requireWithinBudget(over), PQCryptoError);

    // Parts that would wrap a 64-bit sum back below the budget.
    image::PeakEstimate wrapping;
    wrapping.decoder = std::numeric_limits<std::uint64_t>::max();
    wrapping.pixels = 2;
    EXPECT_EQ(wrapping.total(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW(image::requireWithinBudget(wrapping), PQCryptoError);
}

// The entropy-code groups of a lossless WebP are read from its meta image before libwebp sets
// up tables for them. The walk must follow everything libwebp's own encoder writes
// (transforms, colour caches, meta codes, palettes, lossless alpha planes): a file it cannot
// follow is refused.
TEST(StripImageMetadata, ReadsTheEntropyGroupsOfEveryLosslessWebpLayout) {
    const Bytes hostile = fixture("hostile/entropy_groups_14400.webp");
    EXPECT_EQ(image::losslessEntropyGroups(ByteView(hostile).subspan(20), 0, 0, true), 14400u);

    constexpr int kSize = 160;
    const struct {
        const char* label;
        std::function<std::array<std::uint8_t, 4>(int x, int y, std::uint32_t noise)> pixel;
    } contents[] = {
        {"noise",
         [](int, int, std::uint32_t n) {
             return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(n),
                                                static_cast<std::uint8_t>(n >> 8),
                                                static_cast<std::uint8_t>(n >> 16), 255};
         }},
        {"gradient with alpha",
         [](int x, int y, std::uint32_t n) {
             return std::array<std::uint8_t, 4>{
                 static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                 static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>((n & 7) * 32)};
         }},
        {"twelve colours",
         [](int x, int y, std::uint32_t) {
             const auto c = static_cast<std::uint8_t>(((x / 7) * 5 + (y / 11)) % 12 * 20);
             return std::array<std::uint8_t, 4>{c, static_cast<std::uint8_t>(255 - c), 40, 255};
         }},
        {"patches of noise",
         [](int x, int y, std::uint32_t n) {
             const bool flat = (x / 32 + y / 32) % 2 == 0;
             return std::array<std::uint8_t, 4>{
                 flat ? std::uint8_t{10} : static_cast<std::uint8_t>(n),
                 static_cast<std::uint8_t>(y),
                 flat ? std::uint8_t{200} : static_cast<std::uint8_t>(n >> 8), 255};
         }},
    };
    int metaCodes = 0;
    for (const auto& content : contents) {
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        std::uint32_t noise = 0x12345678u;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
                const auto p = content.pixel(x, y, noise);
                std::copy(p.begin(), p.end(), rgba.begin() + (y * kSize + x) * 4);
            }
        }
        for (const bool lossless : {true, false}) {
            for (const int method : {0, 4}) {
                SCOPED_TRACE(std::string(content.label) + (lossless ? ", lossless" : ", lossy") +
                             ", method " + std::to_string(method));
                WebPConfig config;
                ASSERT_TRUE(WebPConfigInit(&config));
                config.lossless = lossless;
                config.method = method;
                config.quality = method == 0 ? 25 : 75;
                config.exact = 1;
                WebPPicture picture;
                ASSERT_TRUE(WebPPictureInit(&picture));
                picture.use_argb = 1;
                picture.width = picture.height = kSize;
                ASSERT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), kSize * 4));
                WebPMemoryWriter writer;
                WebPMemoryWriterInit(&writer);
                picture.writer = WebPMemoryWrite;
                picture.custom_ptr = &writer;
                ASSERT_TRUE(WebPEncode(&config, &picture));
                const Bytes file(writer.mem, writer.mem + writer.size);
                WebPMemoryWriterClear(&writer);
                WebPPictureFree(&picture);

                // Every VP8L stream in the file: the image's, or the alpha plane's.
                bool found = false;
                for (std::size_t pos = 12; pos + 8 <= file.size();) {
                    const std::size_t size =
                        std::size_t{file[pos + 4]} | (std::size_t{file[pos + 5]} << 8) |
                        (std::size_t{file[pos + 6]} << 16) | (std::size_t{file[pos + 7]} << 24);
                    const ByteView payload = ByteView(file).subspan(pos + 8, size);
                    std::optional<std::uint32_t> groups;
                    if (std::memcmp(&file[pos], "VP8L", 4) == 0) {
                        groups = image::losslessEntropyGroups(payload, 0, 0, true);
                        found = true;
                    } else if (std::memcmp(&file[pos], "ALPH", 4) == 0 && (payload[0] & 3) == 1) {
                        groups =
                            image::losslessEntropyGroups(payload.subspan(1), kSize, kSize, false);
                        found = true;
                    } else {
                        groups = 1;
                    }
                    ASSERT_TRUE(groups.has_value())
                        << "could not follow a " << std::string(&file[pos], &file[pos] + 4);
                    if (*groups > 1) ++metaCodes;
                    pos += 8 + size + (size & 1);
                }
                EXPECT_TRUE(found || !lossless);
                const Pixels pixels = decodeOutput(stripImageMetadata(file));
                EXPECT_EQ(pixels.width, kSize);
            }
        }
    }
    // The meta-code path itself was followed, not only single-group files.
    EXPECT_GT(metaCodes, 0);
}

}  // namespace
}  // namespace halvorn

#include "crypto/image/image_strip.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <nlohmann/json.hpp>

#include "allocation_watch.h"
#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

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

}  // namespace
}  // namespace halvorn

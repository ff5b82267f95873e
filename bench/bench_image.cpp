// Cost of stripping a 12-megapixel photo, against the floor of a plain TurboJPEG decode +
// encode of the same file. The stripper may cost at most 1.2x that floor.
//
// Then time and peak resident memory of one strip of each hostile fixture, of a PNG followed
// by a gigabyte of compressed data, and of the largest image each decoding path accepts. The
// peak is the kernel's high-water mark, reset just before the strip (Linux 4.0 and later):
// peak_MiB is what the strip added to the process, rss_MiB the whole process at that peak.
// Every strip must stay within the memory budget (320 MiB) and every hostile one must be
// refused at once.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include "crypto/errors.h"
#include "crypto/image/image_strip.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth gradients with a moving pattern and per-pixel noise: about as hard to compress as a
// real photo, unlike a flat or purely random image.
const halvorn::Bytes& photo() {
    static const halvorn::Bytes jpeg = [] {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::uint32_t noise = 0x9E3779B9u;
        std::uint8_t* p = rgb.data();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x, p += 3) {
                noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
                const int n = static_cast<int>(noise & 31) - 16;
                const int wave = ((x / 7 + y / 5) % 64) - 32;
                p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + n, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kHeight + wave + n, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(128 + wave * 2 - n, 0, 255));
            }
        }
        tjhandle compressor = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjCompress2(compressor, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size,
                        TJSAMP_420, 92, 0) != 0) {
            throw std::runtime_error("could not build the test photo");
        }
        halvorn::Bytes bytes(out, out + size);
        tjFree(out);
        tjDestroy(compressor);
        return bytes;
    }();
    return jpeg;
}

// The floor: decode to RGB into a buffer kept across runs, encode at quality 88, 4:2:0.
struct PlainRoundTrip {
    tjhandle decompressor = tjInitDecompress();
    tjhandle compressor = tjInitCompress();
    std::vector<std::uint8_t> rgb;
    ~PlainRoundTrip() {
        tjDestroy(decompressor);
        tjDestroy(compressor);
    }
    unsigned long run(const halvorn::Bytes& jpeg) {
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(decompressor, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace);
        rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        tjDecompress2(decompressor, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height,
                      TJPF_RGB, 0);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 88,
                    0);
        tjFree(out);
        return size;
    }
};

void BM_StripImageMetadata12MP(benchmark::State& state) {
    const auto& jpeg = photo();
    for (auto _ : state) benchmark::DoNotOptimize(halvorn::stripImageMetadata(jpeg));
    state.counters["input_MB"] = static_cast<double>(jpeg.size()) / 1e6;
}

void BM_PlainTurboJpegRoundTrip12MP(benchmark::State& state) {
    const auto& jpeg = photo();
    PlainRoundTrip plain;
    for (auto _ : state) benchmark::DoNotOptimize(plain.run(jpeg));
}

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Both alternated in the same loop, so drift of the machine hits them alike; reports both
// medians and strip / plain.
void BM_StripToPlainRatio12MP(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& jpeg = photo();
    PlainRoundTrip plain;
    std::vector<double> strip, floor;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(halvorn::stripImageMetadata(jpeg));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(plain.run(jpeg));
        const auto t2 = Clock::now();
        strip.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double stripMs = median(strip), plainMs = median(floor);
    state.counters["strip_median_ms"] = stripMs;
    state.counters["plain_median_ms"] = plainMs;
    state.counters["ratio"] = stripMs / plainMs;
}

// ------------------------------------------------------------------ peaks

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::stol(line.substr(length));
    }
    return -1;
}

struct Peak {
    double addedMiB = -1;
    double processMiB = -1;
    bool accepted = false;
};

// Free heap pages go back to the system first, so memory the strip reuses counts as new.
Peak measureStrip(const halvorn::Bytes& input) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS:");
    Peak peak;
    try {
        benchmark::DoNotOptimize(halvorn::stripImageMetadata(input));
        peak.accepted = true;
    } catch (const halvorn::CryptoError&) {
    }
    const long high = statusKiB("VmHWM:");
    if (before >= 0 && high >= 0) {
        peak.addedMiB = static_cast<double>(high - before) / 1024;
        peak.processMiB = static_cast<double>(high) / 1024;
    }
    return peak;
}

void report(benchmark::State& state, const Peak& peak, std::size_t inputBytes) {
    state.counters["peak_MiB"] = peak.addedMiB;
    state.counters["rss_MiB"] = peak.processMiB;
    state.counters["accepted"] = peak.accepted ? 1 : 0;
    state.counters["input_KB"] = static_cast<double>(inputBytes) / 1e3;
}

void stripEach(benchmark::State& state, const halvorn::Bytes& input) {
    Peak peak;
    for (auto _ : state) peak = measureStrip(input);
    report(state, peak, input.size());
}

halvorn::Bytes hostile(const char* name) {
    const std::string path = std::string(HALVORN_TEST_DATA) + "/images/hostile/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    return halvorn::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ large inputs

void put32(halvorn::Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(halvorn::Bytes& out, const char* type, const halvorn::Bytes& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of `rows` (filtered rows, already laid out for the interlacing chosen), compressed
// as a stream, followed in the same stream by `tail` more zero bytes.
halvorn::Bytes png(
    std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
    bool interlaced,
    const std::function<void(const std::function<void(const halvorn::Bytes&)>&)>& rows,
    std::uint64_t tail = 0) {
    z_stream z{};
    deflateInit(&z, 9);
    halvorn::Bytes idat;
    std::vector<std::uint8_t> buffer(1u << 20);
    auto push = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<std::uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            idat.insert(idat.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    rows([&](const halvorn::Bytes& row) { push(row.data(), row.size(), Z_NO_FLUSH); });
    const std::vector<std::uint8_t> zeros(1u << 20);
    for (std::uint64_t left = tail; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        push(zeros.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    push(nullptr, 0, Z_FINISH);
    deflateEnd(&z);

    halvorn::Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    halvorn::Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)});
    putChunk(file, "IHDR", ihdr);
    putChunk(file, "IDAT", idat);
    putChunk(file, "IEND", {});
    return file;
}

// Rows of a smooth gradient (so the file stays small) in 8-bit RGB, or 16-bit RGBA with a
// varying alpha, laid out in Adam7 passes if asked.
std::function<void(const std::function<void(const halvorn::Bytes&)>&)> gradientRows(
    std::uint32_t width, std::uint32_t height, bool rgba16, bool interlaced) {
    return [=](const std::function<void(const halvorn::Bytes&)>& emit) {
        struct Pass {
            std::uint32_t x0, y0, dx, dy;
        };
        const std::vector<Pass> passes =
            interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                       : std::vector<Pass>{{0, 0, 1, 1}};
        halvorn::Bytes row;
        for (const Pass& p : passes) {
            for (std::uint32_t y = p.y0; y < height; y += p.dy) {
                row.assign(1, 0);
                for (std::uint32_t x = p.x0; x < width; x += p.dx) {
                    const auto r = static_cast<std::uint8_t>(x * 255 / width);
                    const auto g = static_cast<std::uint8_t>(y * 255 / height);
                    if (rgba16) {
                        for (std::uint8_t v :
                             {r, g, std::uint8_t{128}, static_cast<std::uint8_t>(r ^ g)}) {
                            row.push_back(v);
                            row.push_back(v);
                        }
                    } else {
                        row.insert(row.end(), {r, g, 128});
                    }
                }
                if (row.size() > 1) emit(row);
            }
        }
    };
}

// A photo-like JPEG (gradients and noise) of this size, baseline or progressive.
halvorn::Bytes photoJpeg(int width, int height, bool progressive) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 3);
    std::uint32_t noise = 0x9E3779B9u;
    std::uint8_t* p = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            const int n = static_cast<int>(noise & 15) - 8;
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 - n, 0, 255));
        }
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85,
                    progressive ? TJFLAG_PROGRESSIVE : 0) != 0) {
        throw std::runtime_error("could not build the test photo");
    }
    halvorn::Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    return bytes;
}

// Least significant bit first, as VP8L reads.
class BitWriter {
  public:
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bits_ % 8));
        }
    }
    const halvorn::Bytes& bytes() const { return bytes_; }

  private:
    halvorn::Bytes bytes_;
    int bits_ = 0;
};

void putLittle(halvorn::Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putRiffChunk(halvorn::Bytes& out, const char* tag, const halvorn::Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    putLittle(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

halvorn::Bytes riff(const halvorn::Bytes& chunks) {
    halvorn::Bytes file = {'R', 'I', 'F', 'F'};
    putLittle(file, static_cast<std::uint32_t>(chunks.size() + 4), 4);
    file.insert(file.end(), {'W', 'E', 'B', 'P'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// A VP8L bitstream with a single-symbol code for every channel: any size from a few bytes.
halvorn::Bytes flatVp8l(std::uint32_t width, std::uint32_t height) {
    BitWriter bits;
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1 + 3);      // no alpha hint, version 0
    bits.put(0, 1 + 1 + 1);  // no transform, no colour cache, no meta codes
    for (std::uint32_t symbol : {0u, 0u, 0u, 255u, 0u}) {
        bits.put(1, 1), bits.put(0, 1), bits.put(1, 1), bits.put(symbol, 8);
    }
    return bits.bytes();
}

// A VP8L bitstream with one entropy-code group per 4x4 block, `groups` in all: the meta image
// numbers the blocks with 8-bit codes for red and green, every group has single-symbol codes.
halvorn::Bytes entropyGroupsVp8l(std::uint32_t width, std::uint32_t height, std::uint32_t groups) {
    BitWriter bits;
    auto simple = [&bits] { bits.put(1, 1), bits.put(0, 1), bits.put(0, 1), bits.put(0, 1); };
    auto eightBitCodes = [&bits](bool longAlphabet) {
        bits.put(0, 1);
        bits.put(12 - 4, 4);
        for (std::uint32_t symbol : {17u, 18u, 0u, 1u, 2u, 3u, 4u, 5u, 16u, 6u, 7u, 8u}) {
            bits.put(symbol == 0 || symbol == 8 ? 1 : 0, 3);
        }
        if (longAlphabet) {
            bits.put(1, 1), bits.put(3, 3), bits.put(256 - 2, 8);
        } else {
            bits.put(0, 1);
        }
        for (int i = 0; i < 256; ++i) bits.put(1, 1);
    };
    auto code8 = [&bits](std::uint32_t value) {
        for (int i = 7; i >= 0; --i) bits.put((value >> i) & 1u, 1);
    };
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 4);
    bits.put(0, 1 + 1);    // no transform, no colour cache
    bits.put(1, 1);        // meta codes
    bits.put(0, 3 + 1);    // 4x4 blocks; the meta image has no colour cache
    eightBitCodes(true);   // green
    eightBitCodes(false);  // red
    simple(), simple(), simple();
    const std::uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (std::uint32_t i = 0; i < blocks; ++i) code8((i % groups) & 0xFF), code8((i % groups) >> 8);
    for (std::uint32_t i = 0; i < groups * 5; ++i) simple();
    return bits.bytes();
}

halvorn::Bytes entropyGroupsWebp(std::uint32_t width, std::uint32_t height, std::uint32_t groups) {
    halvorn::Bytes chunks;
    putRiffChunk(chunks, "VP8L", entropyGroupsVp8l(width, height, groups));
    return riff(chunks);
}

halvorn::Bytes flatLosslessWebp(std::uint32_t width, std::uint32_t height) {
    halvorn::Bytes chunks;
    putRiffChunk(chunks, "VP8L", flatVp8l(width, height));
    return riff(chunks);
}

// An animation whose first frame is one pixel on a canvas of this size.
halvorn::Bytes pixelOnAnimatedCanvas(std::uint32_t width, std::uint32_t height) {
    halvorn::Bytes vp8x = {0x02, 0, 0, 0}, anim(6, 0), anmf(16, 0), chunks;
    putLittle(vp8x, width - 1, 3);
    putLittle(vp8x, height - 1, 3);
    anmf[12] = 100;  // duration
    putRiffChunk(anmf, "VP8L", flatVp8l(1, 1));
    putRiffChunk(chunks, "VP8X", vp8x);
    putRiffChunk(chunks, "ANIM", anim);
    putRiffChunk(chunks, "ANMF", anmf);
    return riff(chunks);
}

// A GIF whose first image is one pixel on a screen of this size.
halvorn::Bytes pixelOnGifScreen(std::uint16_t width, std::uint16_t height) {
    halvorn::Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    putLittle(gif, width, 2);
    putLittle(gif, height, 2);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
    return gif;
}

// Lossy WebP with an alpha channel, encoded at libwebp's fastest setting.
halvorn::Bytes lossyAlphaWebp(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 4);
    std::uint8_t* p = rgba.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = 128;
            p[3] = static_cast<std::uint8_t>((x / 64 + y / 64) % 2 ? 255 : 96);
        }
    }
    WebPConfig config;
    WebPConfigInit(&config);
    config.method = 0;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = width;
    picture.height = height;
    WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) throw std::runtime_error("could not build the WebP");
    halvorn::Bytes bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return bytes;
}

void BM_StripHostile(benchmark::State& state, const char* name) {
    stripEach(state, hostile(name));
}

void BM_StripPngWithAGigabyteAfterItsRows(benchmark::State& state) {
    static const halvorn::Bytes input =
        png(16, 16, 2, 8, false, gradientRows(16, 16, false, false), std::uint64_t{1} << 30);
    stripEach(state, input);
}

void BM_StripHostileBuilt(benchmark::State& state, const std::function<halvorn::Bytes()>& make) {
    const halvorn::Bytes input = make();
    stripEach(state, input);
}

void BM_StripLargest(benchmark::State& state, const std::function<halvorn::Bytes()>& make) {
    const halvorn::Bytes input = make();
    stripEach(state, input);
}

}  // namespace

BENCHMARK(BM_StripImageMetadata12MP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTurboJpegRoundTrip12MP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StripToPlainRatio12MP)->Unit(benchmark::kMillisecond)->Iterations(21);

#define HOSTILE(name) \
    BENCHMARK_CAPTURE(BM_StripHostile, name, #name)->Unit(benchmark::kMillisecond)->Iterations(1)
HOSTILE(progressive_cmyk_10000.jpg);
HOSTILE(arithmetic_progressive_10000.jpg);
HOSTILE(empty_scans.jpg);
HOSTILE(many_scans_with_data.jpg);
HOSTILE(tiny_baseline_10000.jpg);
HOSTILE(failed_after_warning.jpg);
HOSTILE(huge_frame.gif);
HOSTILE(huge_screen.gif);
HOSTILE(lossless_10000.webp);
HOSTILE(animated_canvas_10000.webp);
HOSTILE(tiny_data_8000.png);
HOSTILE(entropy_groups_14400.webp);
#undef HOSTILE
BENCHMARK(BM_StripPngWithAGigabyteAfterItsRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_StripHostileBuilt, webp_1MP_with_65536_entropy_groups,
                  [] { return entropyGroupsWebp(1024, 1024, 65536); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#define LARGEST(label, ...)                                               \
    BENCHMARK_CAPTURE(BM_StripLargest, label, [] { return __VA_ARGS__; }) \
        ->Unit(benchmark::kMillisecond)                                   \
        ->Iterations(1)
LARGEST(jpeg_100MP_baseline, photoJpeg(10000, 10000, false));
LARGEST(jpeg_48MP_progressive, photoJpeg(8000, 6000, true));
LARGEST(png_60MP_rgb, png(7750, 7750, 2, 8, false, gradientRows(7750, 7750, false, false)));
LARGEST(png_60MP_rgba16_interlaced,
        png(7750, 7750, 6, 16, true, gradientRows(7750, 7750, true, true)));
LARGEST(gif_62MP_screen, pixelOnGifScreen(7900, 7800));
LARGEST(webp_29MP_lossless, flatLosslessWebp(5400, 5400));
LARGEST(webp_50MP_animated_canvas, pixelOnAnimatedCanvas(7000, 7000));
LARGEST(webp_16MP_lossy_alpha, lossyAlphaWebp(4000, 4000));

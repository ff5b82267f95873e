// Cost of stripping a 12-megapixel photo, against the floor of a plain TurboJPEG decode +
// encode of the same file. The stripper may cost at most 1.2x that floor.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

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

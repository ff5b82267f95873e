// The four-way Keccak against OpenSSL's SHAKE and SHA3: different inputs in the four lanes
// (a mix-up between them shows), lengths around the block boundaries, inputs in two
// parts, outputs of several blocks, and consumers that take blocks until they are done.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/mlkem/keccak_x4.h"
#include "crypto/mlkem/mlkem1024.h"

namespace halvorn::mlkem::detail {
namespace {

Bytes reference(const char* algorithm, ByteView in, std::size_t outSize) {
    Bytes out(outSize);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm, nullptr);
    const bool xof = std::string(algorithm).rfind("SHAKE", 0) == 0;
    const bool ok = ctx != nullptr && md != nullptr && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
                    (xof ? EVP_DigestFinalXOF(ctx, out.data(), out.size())
                         : EVP_DigestFinal_ex(ctx, out.data(), nullptr)) == 1;
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
    if (!ok) ADD_FAILURE() << algorithm << " failed";
    return out;
}

// Every kind of job at lengths around the block boundaries, in one run: more jobs than
// lanes, of different lengths, so lanes are reused mid-run and finish at different times.
TEST(KeccakX4, JobsMatchOpenSsl) {
    if (!backendAvailable(Backend::avx2)) GTEST_SKIP() << "no AVX2 on this CPU (or forced off)";
    struct Kind {
        const char* algorithm;
        std::size_t rate;
        std::uint8_t suffix;
        std::size_t outLength;
    };
    const Kind kinds[] = {{"SHAKE128", 168, 0x1F, 504},
                          {"SHAKE128", 168, 0x1F, 170},
                          {"SHAKE256", 136, 0x1F, 128},
                          {"SHAKE256", 136, 0x1F, 32},
                          {"SHA3-256", 136, 0x06, 32}};
    const std::size_t lengths[] = {0, 1, 33, 34, 135, 136, 137, 167, 168, 169, 1568, 1600};
    struct Case {
        std::string name;
        const char* algorithm;
        Bytes input;
        std::size_t split;  // the input is passed as [0, split) || [split, end)
        Bytes output;
    };
    std::vector<Case> cases;
    for (const Kind& k : kinds) {
        for (std::size_t length : lengths) {
            Case c{std::string(k.algorithm) + " of " + std::to_string(length) + " bytes into " +
                       std::to_string(k.outLength),
                   k.algorithm, Bytes(length), length / 3, Bytes(k.outLength)};
            for (std::size_t i = 0; i < length; ++i) {
                c.input[i] = static_cast<std::uint8_t>(31 * i + 7 * cases.size() + length);
            }
            cases.push_back(std::move(c));
        }
    }
    std::vector<SpongeJob> jobs;
    std::size_t kindIndex = 0;
    for (const Kind& k : kinds) {
        for (std::size_t n = 0; n < std::size(lengths); ++n) {
            Case& c = cases[kindIndex * std::size(lengths) + n];
            const ByteView in(c.input);
            jobs.push_back({k.rate, k.suffix, in.first(c.split), in.subspan(c.split),
                            c.output.data(), c.output.size()});
        }
        ++kindIndex;
    }
    // Two jobs whose consumers take blocks until they have enough (5 and 1).
    struct Collector {
        Bytes bytes;
        std::size_t blocksWanted;
    };
    Collector collectors[] = {{{}, 5}, {{}, 1}};
    auto collect = [](void* context, const std::uint8_t* block) {
        auto& c = *static_cast<Collector*>(context);
        c.bytes.insert(c.bytes.end(), block, block + 168);
        return c.bytes.size() < 168 * c.blocksWanted;
    };
    const Bytes sinkInput = cases[3].input;
    for (Collector& c : collectors) {
        jobs.push_back({.rate = 168,
                        .suffix = 0x1F,
                        .first = sinkInput,
                        .second = {},
                        .sink = collect,
                        .context = &c});
    }
    runSpongeJobs(jobs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(c.output), toHex(reference(c.algorithm, c.input, c.output.size())));
    }
    for (const Collector& c : collectors) {
        SCOPED_TRACE("consumer of " + std::to_string(c.blocksWanted) + " blocks");
        EXPECT_EQ(toHex(c.bytes), toHex(reference("SHAKE128", sinkInput, 168 * c.blocksWanted)));
    }
}

}  // namespace
}  // namespace halvorn::mlkem::detail

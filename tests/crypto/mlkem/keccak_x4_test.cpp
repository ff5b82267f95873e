// The four-way Keccak against OpenSSL's SHAKE and SHA3, on four different inputs at once
// (a mix-up between the sponges shows), at lengths around the block boundaries and over
// several squeezed blocks.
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

TEST(KeccakX4, MatchesOpenSsl) {
    if (!backendAvailable(Backend::avx2)) GTEST_SKIP() << "no AVX2 on this CPU (or forced off)";
    struct Sponge {
        const char* algorithm;
        std::size_t rate;
        std::uint8_t suffix;
        std::size_t digestBytes;  // compared per sponge: 0 means every squeezed byte
    };
    const Sponge sponges[] = {
        {"SHAKE128", 168, 0x1F, 0}, {"SHAKE256", 136, 0x1F, 0}, {"SHA3-256", 136, 0x06, 32}};
    const std::size_t lengths[] = {0, 1, 33, 34, 135, 136, 137, 167, 168, 169, 1568, 1600};
    constexpr std::size_t kBlocks = 3;
    for (const Sponge& s : sponges) {
        for (std::size_t length : lengths) {
            SCOPED_TRACE(std::string(s.algorithm) + " of " + std::to_string(length) + " bytes");
            std::vector<Bytes> inputs(4, Bytes(length));
            for (std::size_t j = 0; j < 4; ++j) {
                for (std::size_t i = 0; i < length; ++i) {
                    inputs[j][i] = static_cast<std::uint8_t>(31 * i + 7 * j + length);
                }
            }
            std::vector<Bytes> outputs(4, Bytes(kBlocks * s.rate));
            const std::uint8_t* in[4] = {inputs[0].data(), inputs[1].data(), inputs[2].data(),
                                         inputs[3].data()};
            std::uint8_t* out[4] = {outputs[0].data(), outputs[1].data(), outputs[2].data(),
                                    outputs[3].data()};
            KeccakX4 sponge(s.rate, s.suffix, in, length);
            // One block, then two more: squeezing resumes where it stopped.
            sponge.squeezeBlocks(out, 1);
            std::uint8_t* rest[4] = {out[0] + s.rate, out[1] + s.rate, out[2] + s.rate,
                                     out[3] + s.rate};
            sponge.squeezeBlocks(rest, kBlocks - 1);
            for (std::size_t j = 0; j < 4; ++j) {
                SCOPED_TRACE("sponge " + std::to_string(j));
                const std::size_t compared = s.digestBytes != 0 ? s.digestBytes : outputs[j].size();
                const Bytes expected = reference(s.algorithm, inputs[j], compared);
                EXPECT_EQ(toHex(ByteView(outputs[j].data(), compared)), toHex(expected));
            }
        }
    }
}

}  // namespace
}  // namespace halvorn::mlkem::detail

// The engine's costs: construction, sealing (dominated by the proof of work) against
// its parts measured in the same run, the proof-of-work search against EVP one-shot
// digests of the same messages, opening, and the envelope round trip.
//
//   bench_engine --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// On a shared machine, compare the search with its reference in one run with
// --benchmark_enable_random_interleaving=true, so that both see the same load.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/pq_crypto_engine.h"
#include "crypto/proof_of_work.h"

namespace {

using halvorn::Bytes;
using halvorn::PQCryptoEngine;
namespace crypto = halvorn::crypto;

const PQCryptoEngine& engine() {
    static const PQCryptoEngine e;
    return e;
}
const PQCryptoEngine& peer() {
    static const PQCryptoEngine e;
    return e;
}

void BM_EngineConstruction(benchmark::State& state) {
    for (auto _ : state) {
        PQCryptoEngine e;
        benchmark::DoNotOptimize(e.identity().accountId.data());
    }
}
BENCHMARK(BM_EngineConstruction);

void BM_SealHybridCell(benchmark::State& state) {
    const auto parsed = PQCryptoEngine::parseContactInput(peer().exportContactBundle("peer"));
    const std::string text = "Forward Secrecy step absorbed fresh ML-KEM-1024 entropy cleanly.";
    for (auto _ : state) {
        auto cell = engine().sealHybridCell(text, parsed.mlkemPublicKey, parsed.x25519PublicKey);
        benchmark::DoNotOptimize(cell.aeadCombinedBase64.data());
    }
}
BENCHMARK(BM_SealHybridCell)->Unit(benchmark::kMicrosecond);

// The reference for sealing: 1,024 SHA-512 digests of the proof-of-work input (the
// expected length of the search), one ML-KEM encapsulation and one X25519
// generation + agreement.
void BM_SealReference(benchmark::State& state) {
    const crypto::MLKEM1024PublicKey kem(peer().identity().mlkemPublicKey);
    const crypto::X25519PublicKey x(peer().identity().x25519PublicKey);
    Bytes input(14 + 64 + 4, 0x5A);
    for (auto _ : state) {
        for (std::uint32_t nonce = 0; nonce < 1024; ++nonce) {
            input[78] = static_cast<std::uint8_t>(nonce >> 8);
            input[79] = static_cast<std::uint8_t>(nonce);
            benchmark::DoNotOptimize(crypto::Sha512::hash(input));
        }
        auto enc = kem.encapsulate();
        const crypto::X25519PrivateKey eph;
        auto kx = eph.sharedSecretFromKeyAgreement(x);
        benchmark::DoNotOptimize(enc.encapsulated.data());
        benchmark::DoNotOptimize(kx.data());
    }
}
BENCHMARK(BM_SealReference)->Unit(benchmark::kMicrosecond);

// The proof-of-work base (label and a 64-byte challenge) of a challenge whose first
// 1,024 nonces all fail, so a search bounded there makes every attempt. About 1 in 3
// challenges is such; the first is found with the EVP reference.
const Bytes& baseWithoutEarlyWinner() {
    static const Bytes base = [] {
        const std::string label = "halvorn-v1/pow";
        for (std::uint8_t seed = 0;; ++seed) {
            crypto::Sha512 sha;
            const crypto::Digest512 challenge =
                sha.update("bench-challenge").update({&seed, 1}).finalize();
            Bytes b(label.begin(), label.end());
            b.insert(b.end(), challenge.begin(), challenge.end());
            if (!crypto::pow::search(b, 1024, crypto::pow::Path::evp).found) return b;
        }
    }();
    return base;
}

// 1,024 attempts of the search: on the path the engine uses (HALVORN_FORCE_PORTABLE=1
// makes that the portable kernel), and on each path by name. The reference is the
// same 1,024 messages hashed one EVP call each, as the search did before.
void BM_PowSearch1024(benchmark::State& state, crypto::pow::Path path) {
    if (!crypto::pow::isAvailable(path)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const Bytes& base = baseWithoutEarlyWinner();
    for (auto _ : state) {
        const crypto::pow::Outcome outcome = crypto::pow::search(base, 1024, path);
        benchmark::DoNotOptimize(outcome.digest.data());
    }
    state.SetLabel(std::string(crypto::pow::nameOf(path)));
}
BENCHMARK_CAPTURE(BM_PowSearch1024, engine, crypto::pow::defaultPath())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PowSearch1024, portable, crypto::pow::Path::portable)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PowSearch1024, avx2, crypto::pow::Path::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PowSearch1024, avx512, crypto::pow::Path::avx512)
    ->Unit(benchmark::kMicrosecond);

void BM_Sha512OneShot1024(benchmark::State& state) {
    Bytes input = baseWithoutEarlyWinner();
    const std::size_t at = input.size();
    input.resize(at + 4);
    for (auto _ : state) {
        for (std::uint32_t nonce = 0; nonce < 1024; ++nonce) {
            input[at + 2] = static_cast<std::uint8_t>(nonce >> 8);
            input[at + 3] = static_cast<std::uint8_t>(nonce);
            benchmark::DoNotOptimize(crypto::Sha512::hash(input));
        }
    }
}
BENCHMARK(BM_Sha512OneShot1024)->Unit(benchmark::kMicrosecond);

void BM_OpenHybridCell(benchmark::State& state) {
    const auto cell = engine().sealHybridCell("hello", std::nullopt, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(engine().openHybridCell(cell));
}
BENCHMARK(BM_OpenHybridCell)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeExport(benchmark::State& state) {
    const std::optional<std::string> bundle = peer().exportContactBundle("peer");
    for (auto _ : state)
        benchmark::DoNotOptimize(engine().exportSealedEnvelope("Secret check", bundle));
}
BENCHMARK(BM_EnvelopeExport)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeImport(benchmark::State& state) {
    const std::string envelope = engine().exportSealedEnvelope("Secret check", std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(engine().importSealedEnvelope(envelope));
}
BENCHMARK(BM_EnvelopeImport)->Unit(benchmark::kMicrosecond);

}  // namespace

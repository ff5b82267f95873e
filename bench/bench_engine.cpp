// The engine's costs: construction, sealing (dominated by the proof of work) against
// its parts measured in the same run, opening, and the envelope round trip.
//
//   bench_engine --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "crypto/pq_crypto_engine.h"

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

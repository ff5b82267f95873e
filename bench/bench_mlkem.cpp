// ML-KEM-1024 against the classical half of the hybrid it is paired with: each KEM
// operation should cost at most 0.75x one X25519 key generation plus agreement.
// Medians: --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"

namespace {

using namespace halvorn;

void BM_MlKem1024_KeyGen(benchmark::State& state) {
    for (auto _ : state) {
        mlkem::KeyPair pair = mlkem::keyGen();
        benchmark::DoNotOptimize(pair.encapsulationKey.data());
    }
}
BENCHMARK(BM_MlKem1024_KeyGen);

void BM_MlKem1024_Encapsulate(benchmark::State& state) {
    const mlkem::KeyPair pair = mlkem::keyGen();
    for (auto _ : state) {
        mlkem::Encapsulation e = mlkem::encapsulate(pair.encapsulationKey);
        benchmark::DoNotOptimize(e.ciphertext.data());
    }
}
BENCHMARK(BM_MlKem1024_Encapsulate);

// arg 0: a genuine ciphertext; arg 1: a corrupted one (implicit rejection), which must
// cost the same.
void BM_MlKem1024_Decapsulate(benchmark::State& state) {
    const mlkem::KeyPair pair = mlkem::keyGen();
    Bytes ct = mlkem::encapsulate(pair.encapsulationKey).ciphertext;
    if (state.range(0) != 0) ct[0] ^= 1;
    for (auto _ : state) {
        SecretBytes k = mlkem::decapsulate(pair.decapsulationKey.view(), ct);
        benchmark::DoNotOptimize(k.data());
    }
}
BENCHMARK(BM_MlKem1024_Decapsulate)->Arg(0)->Arg(1);

void BM_X25519_KeyGenAndAgreement(benchmark::State& state) {
    const crypto::X25519PrivateKey peer;
    for (auto _ : state) {
        crypto::X25519PrivateKey key;
        SecretBytes shared = key.sharedSecretFromKeyAgreement(peer.publicKey());
        benchmark::DoNotOptimize(shared.data());
    }
}
BENCHMARK(BM_X25519_KeyGenAndAgreement);

}  // namespace

// ML-KEM-1024 against the classical half of the hybrid it is paired with: each KEM
// operation should cost at most 0.25x one X25519 key generation plus agreement on the
// AVX2 implementation (what a CPU with AVX2 runs); the portable one is measured
// alongside, in the same process.
// Medians: --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"

namespace {

using namespace halvorn;

bool use(benchmark::State& state, mlkem::Backend backend) {
    if (mlkem::selectBackend(backend)) return true;
    state.SkipWithError("this implementation is not available on this CPU");
    return false;
}

void BM_MlKem1024_KeyGen(benchmark::State& state, mlkem::Backend backend) {
    if (!use(state, backend)) return;
    for (auto _ : state) {
        mlkem::KeyPair pair = mlkem::keyGen();
        benchmark::DoNotOptimize(pair.encapsulationKey.data());
    }
}
BENCHMARK_CAPTURE(BM_MlKem1024_KeyGen, avx2, mlkem::Backend::avx2);
BENCHMARK_CAPTURE(BM_MlKem1024_KeyGen, portable, mlkem::Backend::portable);

void BM_MlKem1024_Encapsulate(benchmark::State& state, mlkem::Backend backend) {
    if (!use(state, backend)) return;
    const mlkem::KeyPair pair = mlkem::keyGen();
    for (auto _ : state) {
        mlkem::Encapsulation e = mlkem::encapsulate(pair.encapsulationKey);
        benchmark::DoNotOptimize(e.ciphertext.data());
    }
}
BENCHMARK_CAPTURE(BM_MlKem1024_Encapsulate, avx2, mlkem::Backend::avx2);
BENCHMARK_CAPTURE(BM_MlKem1024_Encapsulate, portable, mlkem::Backend::portable);

// arg 0: a genuine ciphertext; arg 1: a corrupted one (implicit rejection), which must
// cost the same.
void BM_MlKem1024_Decapsulate(benchmark::State& state, mlkem::Backend backend) {
    if (!use(state, backend)) return;
    const mlkem::KeyPair pair = mlkem::keyGen();
    Bytes ct = mlkem::encapsulate(pair.encapsulationKey).ciphertext;
    if (state.range(0) != 0) ct[0] ^= 1;
    for (auto _ : state) {
        SecretBytes k = mlkem::decapsulate(pair.decapsulationKey.view(), ct);
        benchmark::DoNotOptimize(k.data());
    }
}
BENCHMARK_CAPTURE(BM_MlKem1024_Decapsulate, avx2, mlkem::Backend::avx2)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_MlKem1024_Decapsulate, portable, mlkem::Backend::portable)->Arg(0)->Arg(1);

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

// Constant-time check for ML-KEM-1024, run under valgrind's memcheck, on each
// implementation the CPU (as valgrind presents it) supports.
//
// Every secret input is marked undefined; memcheck then reports any conditional branch
// or memory address computed from it. Values are marked defined again only where they
// become public: ek after key generation (and the ek part of dk, with its hash), the
// ciphertext after encapsulation, and the matrix seed rho inside key generation, which
// the library hands to halvorn_mlkem_ct_declassify. Shared secrets are declassified
// only at the end, to check that the run computed the right values.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "crypto/bytes.h"
#include "crypto/mlkem/ct_declassify.h"
#include "crypto/mlkem/mlkem1024.h"
#include "crypto/primitives.h"

extern "C" void halvorn_mlkem_ct_declassify(const void* data, std::size_t size) {
    VALGRIND_MAKE_MEM_DEFINED(data, size);
}

namespace {

using namespace halvorn;
using Seed = std::span<const std::uint8_t, mlkem::kSeedBytes>;

void secret(const void* p, std::size_t n) {
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void declassify(const void* p, std::size_t n) {
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}

int failures = 0;
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mlkem_ctgrind: %s\n", what);
        ++failures;
    }
}

void run(std::uint8_t pattern) {
    std::uint8_t d[32], z[32], m[32];
    for (int i = 0; i < 32; ++i) {
        d[i] = static_cast<std::uint8_t>(pattern + 3 * i);
        z[i] = static_cast<std::uint8_t>(pattern ^ (7 * i));
        m[i] = static_cast<std::uint8_t>(pattern + 11 * i + 1);
    }
    secret(d, sizeof(d));
    secret(z, sizeof(z));
    secret(m, sizeof(m));

    mlkem::KeyPair pair = mlkem::keyGenInternal(Seed(d, 32), Seed(z, 32));
    const Bytes& ek = pair.encapsulationKey;
    declassify(ek.data(), ek.size());
    // dk = s_hat || ek || H(ek) || z: s_hat and z are secret, ek and its hash public.
    std::uint8_t* dk = pair.decapsulationKey.data();
    secret(dk, 1536);
    declassify(dk + 1536, 1568 + 32);
    secret(dk + 3136, 32);

    mlkem::Encapsulation e = mlkem::encapsulateInternal(ek, Seed(m, 32));
    declassify(e.ciphertext.data(), e.ciphertext.size());

    SecretBytes k = mlkem::decapsulate(pair.decapsulationKey.view(), e.ciphertext);

    Bytes corrupted = e.ciphertext;
    corrupted[100] ^= 0x04;
    SecretBytes rejected = mlkem::decapsulate(pair.decapsulationKey.view(), corrupted);

    // Only now, to check the results.
    declassify(e.sharedSecret.data(), e.sharedSecret.size());
    declassify(k.data(), k.size());
    declassify(rejected.data(), rejected.size());
    declassify(dk, pair.decapsulationKey.size());
    check(k.equals(e.sharedSecret.view()), "decapsulation did not recover the shared secret");
    Bytes input(dk + 3136, dk + 3168);
    input.insert(input.end(), corrupted.begin(), corrupted.end());
    Bytes expected(32);
    crypto::shake256(input, expected);
    check(rejected.equals(expected), "a corrupted ciphertext did not give J(z || c)");
}

}  // namespace

int main() {
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "mlkem_ctgrind: not under valgrind, the check is vacuous\n");
    }
    for (const mlkem::Backend backend : {mlkem::Backend::portable, mlkem::Backend::avx2}) {
        const char* name = backend == mlkem::Backend::avx2 ? "avx2" : "portable";
        if (!mlkem::selectBackend(backend)) {
            std::printf("mlkem_ctgrind: %s not available here, not checked\n", name);
            continue;
        }
        std::printf("mlkem_ctgrind: checking %s\n", name);
        run(0x00);
        run(0x5A);
    }
    std::printf("mlkem_ctgrind: %s\n", failures == 0 ? "results correct" : "WRONG RESULTS");
    return failures == 0 ? 0 : 2;
}

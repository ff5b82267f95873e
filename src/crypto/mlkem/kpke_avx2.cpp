// The AVX2 implementation of K-PKE (not written yet: every CPU runs the portable one).
#include "crypto/mlkem/internal.h"

namespace halvorn::mlkem::detail {

const KpkeOps* avx2Kpke() noexcept {
    return nullptr;
}

}  // namespace halvorn::mlkem::detail

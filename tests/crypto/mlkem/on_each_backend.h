// Runs a test suite once per ML-KEM implementation. The AVX2 run is skipped where the CPU
// lacks AVX2, or where HALVORN_FORCE_PORTABLE makes the process behave as if it did.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/mlkem/mlkem1024.h"

namespace halvorn::mlkem {

class OnEachBackend : public testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (!selectBackend(GetParam())) GTEST_SKIP() << "AVX2 is not available here";
    }
    void TearDown() override { selectBackend(previous_); }

  private:
    Backend previous_ = activeBackend();
};

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::avx2 ? "avx2" : "portable";
}

// For test listings and failure messages.
inline void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::avx2 ? "avx2" : "portable");
}

}  // namespace halvorn::mlkem

// Instantiates the suite (a class derived from OnEachBackend) for both implementations.
#define HALVORN_ON_EACH_BACKEND(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                                  \
        Backends, Suite,                                                                       \
        testing::Values(::halvorn::mlkem::Backend::portable, ::halvorn::mlkem::Backend::avx2), \
        ::halvorn::mlkem::backendName)

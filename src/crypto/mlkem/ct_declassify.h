// The one place where ML-KEM turns a secret-derived value into a public one: the
// matrix seed rho, which key generation derives from the secret d but publishes in ek.
//
// The library's definition does nothing. The constant-time check links its own strong
// definition that tells valgrind the bytes are public, so the code that ships is the
// code that is checked, and every other use of secret data stays flagged.
#pragma once

#include <cstddef>

extern "C" void halvorn_mlkem_ct_declassify(const void* data, std::size_t size);

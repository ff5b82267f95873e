// The message digests the engine takes from OpenSSL, fetched once for the life of the
// process and shared by every user: a fetch costs more than hashing a short input.
#pragma once

struct evp_md_st;

namespace halvorn::crypto {

enum class DigestAlgorithm { sha512, sha3_256, sha3_512, shake128, shake256 };

// Never null; throws PrimitiveError when OpenSSL does not provide the algorithm.
const evp_md_st* fetchedDigest(DigestAlgorithm algorithm);

}  // namespace halvorn::crypto

/*
 * Maps each engine failure case to its fixed user-facing text, which the PQCryptoError constructor
 * copies into the base class.
 */
#include "crypto/errors.h"

namespace halvorn {

const char* PQCryptoError::descriptionOf(Case c) noexcept {
    switch (c) {
        case Case::invalidImageData:
            return "Could not decode image data for EXIF stripping.";
        case Case::metadataStripFailed:
            return "Failed to re-encode clean image without EXIF/GPS metadata.";
        case Case::invalidCellSize:
            return "Message exceeds single 16,384-byte PQ-Sphinx cell envelope.";
        case Case::invalidContactFormat:
            return "Enter a valid hvn1... Account ID or hvn-contact:v1:... bundle.";
        case Case::invalidSealedEnvelope:
            return "Invalid or corrupted hvn-sealed:v1:... envelope for this device's ML-KEM-1024 "
                   "key.";
    }
    // Reached only by a value outside the enumeration; with no default label, compilers can warn
    // when a new case lacks its text.
    return "";
}

}  // namespace halvorn

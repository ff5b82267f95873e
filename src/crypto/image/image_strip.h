// Re-encoding of attached images so that nothing but their pixels leaves the device.
#pragma once

#include "crypto/bytes.h"

namespace halvorn {

// Decodes the first image of `imageData` (JPEG, PNG, GIF or WebP; only the first frame of an
// animation) and returns a fresh JPEG (quality 88) of the same pixel size. No property of the
// source survives: no EXIF, GPS, TIFF, IPTC, XMP, ICC profile, comment or maker data, and an
// orientation tag is ignored, so the pixels stay in their stored orientation. Transparent
// pixels are composited onto black.
//
// Throws PQCryptoError::invalidImageData() when the bytes are not an image this can decode
// (including images declaring more than 100 megapixels), and
// PQCryptoError::metadataStripFailed() when the clean JPEG cannot be written.
Bytes stripImageMetadata(ByteView imageData);

}  // namespace halvorn

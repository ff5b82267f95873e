// Serves QR codes to QML Image items.
//
// URL form, once the provider is registered under the id "qr":
//
//     image://qr/<level>/<moduleSize>/<payload>
//
//   level       L, M, Q or H (error correction; case-insensitive)
//   moduleSize  pixels per module side, 1...64
//   payload     the UTF-8 bytes of the text in base64url (RFC 4648 section 5:
//               A-Z a-z 0-9 - _), trailing "=" optional; the standard alphabet
//               (+ /) is accepted as well.
//
// Base64url rather than percent-encoding because QUrl re-encodes and partly decodes
// percent escapes when a QML string becomes a url, while the base64url alphabet
// passes through untouched; so any text, line feeds and multi-kilobyte contact
// bundles included, reaches the encoder byte for byte. Build URLs with imageUrl().
//
// An empty payload, an unknown level, a bad module size, undecodable base64 or a
// payload too long for the level give an empty image: a QML Image then shows
// nothing, which is how a code that cannot be made is meant to look. The size the
// Image asks for is ignored so that every module stays an exact square of pixels;
// scale it in QML with smooth: false.
#pragma once

#include <QQuickImageProvider>

#include "qr/qr_code.h"

namespace halvorn {

class QrImageProvider : public QQuickImageProvider {
  public:
    static constexpr const char* providerId = "qr";

    QrImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // "image://qr/M/8/aHZuLXZlcmlm..." for the UTF-8 bytes of text.
    static QString imageUrl(const QString& text, QrCode::Ecc level, int moduleSize);
    // The id part (everything after "image://qr/").
    static QString imageId(const QByteArray& payload, QrCode::Ecc level, int moduleSize);

    struct Request {
        QrCode::Ecc level;
        int moduleSize;
        QByteArray payload;
    };
    // Absent when the id is malformed.
    static std::optional<Request> parseImageId(const QString& id);
};

}  // namespace halvorn

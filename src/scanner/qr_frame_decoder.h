// Reads the text of a QR code from a camera frame or any other image.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace halvorn {

class QrFrameDecoder {
  public:
    // Looks for QR codes only. Of the symbols found, only the first counts: when it
    // cannot be read (damaged, not text), the result is absent even if another
    // symbol in the same image could be. Byte-mode content without an ECI marker is
    // taken as UTF-8, so text written as UTF-8 comes back exactly, white space and
    // line feeds included. Safe to call from any thread.
    static std::optional<QString> decode(const QImage& image);
};

}  // namespace halvorn

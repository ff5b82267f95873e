/*
 * Encodes bytes into a QR symbol with libqrencode and paints it as a grayscale image. encode()
 * copies the library's result into a plain grid of dark and light modules, from which toImage()
 * draws; generateQrImage() chains the two and turns each failure into a null image.
 */
#include "qr/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace halvorn {
namespace {

QRecLevel toQrencodeLevel(QrCode::Ecc level) {
    switch (level) {
        case QrCode::Ecc::L:
            return QR_ECLEVEL_L;
        case QrCode::Ecc::M:
            return QR_ECLEVEL_M;
        case QrCode::Ecc::Q:
            return QR_ECLEVEL_Q;
        case QrCode::Ecc::H:
            return QR_ECLEVEL_H;
    }
    // Reached only by a value outside the enumeration; such a level is treated as M.
    return QR_ECLEVEL_M;
}

struct QrcodeDeleter {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

}  // namespace

std::optional<QrCode> QrCode::encode(const QByteArray& payload, Ecc level) {
    if (payload.isEmpty()) return std::nullopt;
    // QRcode_encodeData takes the bytes as a single 8-bit segment; the string
    // variants would switch to numeric/alphanumeric/kanji modes and stop at a NUL.
    std::unique_ptr<QRcode, QrcodeDeleter> code(
        QRcode_encodeData(static_cast<int>(payload.size()),
                          reinterpret_cast<const unsigned char*>(payload.constData()),
                          /*version=*/0, toQrencodeLevel(level)));
    // The library returns null when it fails, for instance when the payload is too long for the
    // largest symbol at this level.
    if (!code || code->width <= 0) return std::nullopt;

    const int width = code->width;
    std::vector<bool> modules(static_cast<std::size_t>(width) * static_cast<std::size_t>(width));
    // Only the lowest bit of each byte says whether the module is dark; the others describe its
    // role in the symbol.
    for (std::size_t i = 0; i < modules.size(); ++i) modules[i] = (code->data[i] & 1) != 0;
    return QrCode(code->version, width, std::move(modules));
}

// Each module becomes a square of moduleSize pixels, shifted by the quiet zone. At moduleSize 4,
// column 2 starts at pixel (2 + quietZoneModules) * 4 and is 4 pixels wide. An out-of-range size
// or a failed allocation gives a null image.
QImage QrCode::toImage(int moduleSize) const {
    if (moduleSize < 1 || moduleSize > maxModuleSize) return {};
    const int side = (width_ + 2 * quietZoneModules) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) return {};
    image.fill(255);

    for (int y = 0; y < width_; ++y) {
        const int top = (y + quietZoneModules) * moduleSize;
        for (int py = top; py < top + moduleSize; ++py) {
            // Rows may be padded, so each is looked up by scanLine(). Grayscale8 uses one byte per
            // pixel, which makes left a byte offset too.
            uchar* row = image.scanLine(py);
            for (int x = 0; x < width_; ++x) {
                if (!isDark(x, y)) continue;
                const int left = (x + quietZoneModules) * moduleSize;
                std::fill(row + left, row + left + moduleSize, uchar{0});
            }
        }
    }
    return image;
}

// Accepts exactly one letter in either case: "q" gives Q, while "" and "QH" give nullopt.
std::optional<QrCode::Ecc> QrCode::eccFromString(QStringView name) {
    if (name.size() != 1) return std::nullopt;
    switch (name.front().toUpper().unicode()) {
        case 'L':
            return Ecc::L;
        case 'M':
            return Ecc::M;
        case 'Q':
            return Ecc::Q;
        case 'H':
            return Ecc::H;
        default:
            return std::nullopt;
    }
}

QString QrCode::eccName(Ecc level) {
    switch (level) {
        case Ecc::L:
            return QStringLiteral("L");
        case Ecc::M:
            return QStringLiteral("M");
        case Ecc::Q:
            return QStringLiteral("Q");
        case Ecc::H:
            return QStringLiteral("H");
    }
    return {};
}

QImage generateQrImage(const QByteArray& payload, QrCode::Ecc level, int moduleSize) {
    // toImage() makes the same check, but doing it first avoids encoding a payload that could not
    // be drawn.
    if (moduleSize < 1 || moduleSize > QrCode::maxModuleSize) return {};
    const auto code = QrCode::encode(payload, level);
    return code ? code->toImage(moduleSize) : QImage();
}

}  // namespace halvorn

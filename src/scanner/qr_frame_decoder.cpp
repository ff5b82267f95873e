#include "scanner/qr_frame_decoder.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

namespace halvorn {

std::optional<QString> QrFrameDecoder::decode(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // ZXing binarises luminance anyway; one conversion here also covers every
    // QImage format a camera frame may arrive in.
    const QImage gray = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull()) return std::nullopt;

    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    const auto hints = ZXing::DecodeHints()
                           .setFormats(ZXing::BarcodeFormat::QRCode)
                           .setTryHarder(true)
                           .setTryRotate(true)
                           .setTryDownscale(true)
                           // Byte segments without an ECI are otherwise read in a
                           // guessed charset; the application only ever writes UTF-8.
                           .setCharacterSet("UTF-8")
                           // Report symbols that fail to decode too, so that "first"
                           // means the first symbol found, not the first readable one.
                           .setReturnErrors(true);

    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    if (results.empty()) return std::nullopt;
    const ZXing::Result& first = results.front();
    if (!first.isValid()) return std::nullopt;
    const std::string text = first.text();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halvorn

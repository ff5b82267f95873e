/*
 * Checks the decoder on still images alone, with no camera or controller involved. Symbols made
 * from known payloads are placed in synthetic camera frames, shrunk and turned, and the decoded
 * text must convert back to the same UTF-8 bytes. The other tests cover frames that must give no
 * result and a frame with more than one code.
 */
#include <gtest/gtest.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>

#include "crypto/pq_crypto_engine.h"
#include "scanner/qr_frame_decoder.h"
#include "scanner_test_frames.h"

namespace halvorn {
namespace {

using testing::cameraFrame;
using testing::codeImage;

// Copies by explicit length, so the payload compared later is the whole string.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(QrFrameDecoderTest, ReadsTheApplicationsCodesFromCameraLikeFrames) {
    const PQCryptoEngine engine;
    const QByteArray verification = bytesOf(
        "hvn-verify:chat-elena:" + PQCryptoEngine::deriveSafetyNumber(
                                       engine.identity().mlkemPublicKey, toBytes("elena-vance")));
    const QByteArray bundle = bytesOf(engine.exportContactBundle("Local Vault"));

    struct Case {
        const char* name;
        QByteArray payload;
        QrCode::Ecc level;
        int moduleSize;
        qreal scale;
        qreal degrees;
    };
    // Module size times scale is what is left for the decoder to read: 6 at 0.75 makes 4.5 pixels
    // a module, the smallest here. The angles cover small tilts as well as a quarter and a half
    // turn.
    const Case cases[] = {
        {"verification, slightly turned", verification, QrCode::Ecc::M, 8, 0.9, 8},
        {"verification, upside down", verification, QrCode::Ecc::M, 8, 0.6, 180},
        {"bundle, slightly turned", bundle, QrCode::Ecc::L, 6, 0.75, 6},
        {"bundle, on its side", bundle, QrCode::Ecc::L, 6, 0.8, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage frame =
            cameraFrame(codeImage(c.payload, c.level, c.moduleSize), c.scale, c.degrees);
        const auto text = QrFrameDecoder::decode(frame);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toUtf8(), c.payload);
    }
}

TEST(QrFrameDecoderTest, FramesWithoutAQrCodeGiveNothing) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::gray);
    EXPECT_FALSE(QrFrameDecoder::decode(blank));
    // A null image has no pixels to read and must give an empty result, like a frame without a
    // code.
    EXPECT_FALSE(QrFrameDecoder::decode(QImage()));

    // Another two-dimensional symbology carrying text: still not a QR code.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::DataMatrix)
                                        .encode(L"hvn1datamatrix", 200, 200);
    // The extra 40 pixels leave a white margin of 20 on each side, so the symbol is properly set
    // off from the edge and is turned down for its kind, not for a missing border.
    QImage dataMatrix(matrix.width() + 40, matrix.height() + 40, QImage::Format_Grayscale8);
    dataMatrix.fill(255);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y)) dataMatrix.setPixel(x + 20, y + 20, qRgb(0, 0, 0));
    EXPECT_FALSE(QrFrameDecoder::decode(dataMatrix));
}

TEST(QrFrameDecoderTest, TwoCodesInOneFrameGiveOneOfThemWhole) {
    const QImage left = codeImage("hvn1leftcode", QrCode::Ecc::M, 6);
    const QImage right = codeImage("hvn1rightcode", QrCode::Ecc::M, 6);
    // The width adds 20 pixels left of, between and right of the codes, 60 in all; the height adds
    // 20 above and below. The right code therefore starts at 20 + left.width() + 20.
    QImage frame(left.width() + right.width() + 60, std::max(left.height(), right.height()) + 40,
                 QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.drawImage(20, 20, left);
    painter.drawImage(left.width() + 40, 20, right);
    // Painting must be finished before the frame is handed to the decoder.
    painter.end();

    const auto text = QrFrameDecoder::decode(frame);
    ASSERT_TRUE(text);
    // Which code wins is left open. What counts is that the text belongs to one of them entirely
    // and is not a mixture.
    EXPECT_TRUE(*text == QLatin1String("hvn1leftcode") || *text == QLatin1String("hvn1rightcode"))
        << text->toStdString();
}

}  // namespace
}  // namespace halvorn

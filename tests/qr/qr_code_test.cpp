// Every code the application draws must scan back to exactly the bytes it was made of.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "crypto/pq_crypto_engine.h"
#include "qr/qr_code.h"
#include "scanner/qr_frame_decoder.h"

namespace halvorn {
namespace {

// The fixed prefix is 22 characters and the safety number 71, so the payload comes to 93 bytes
// with one line feed inside it. The number depends on the engine's ML-KEM key, so callers must
// build their expectation from the same engine.
std::string verificationPayload(const PQCryptoEngine& engine) {
    const std::string safetyNumber = PQCryptoEngine::deriveSafetyNumber(
        engine.identity().mlkemPublicKey, toBytes("elena-vance"));
    return "hvn-verify:chat-elena:" + safetyNumber;
}

// The length is passed explicitly, so the bytes are copied whole and do not end at a zero byte.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The image is the symbol, module for module, inside a 4-module white border: every
// moduleSize × moduleSize block is one solid colour and agrees with the symbol.
void expectExactRendering(const QImage& image, const QrCode& code, int moduleSize) {
    // The border counts on both sides: a 21-module symbol gives 21 + 8 = 29 modules, which at 8
    // pixels each makes an image 232 pixels wide.
    const int modulesPerSide = code.width() + 2 * QrCode::quietZoneModules;
    // The size has to hold before the pixel loops run, because they index rows and columns from
    // modulesPerSide and not from the image's own size. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(image.width(), modulesPerSide * moduleSize);
    ASSERT_EQ(image.height(), modulesPerSide * moduleSize);
    // One byte per pixel lets the loop below index a scan line directly by x, whatever format the
    // image came in.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Wrong pixels are counted and reported once, since a shifted symbol would otherwise produce
    // many thousands of separate failures.
    int mismatches = 0;
    for (int my = 0; my < modulesPerSide; ++my) {
        for (int mx = 0; mx < modulesPerSide; ++mx) {
            const int x = mx - QrCode::quietZoneModules;
            const int y = my - QrCode::quietZoneModules;
            // Border modules give coordinates below 0 or from width() upwards. The test below
            // checks inSymbol first, so isDark is never asked about a module outside the symbol.
            const bool inSymbol = x >= 0 && y >= 0 && x < code.width() && y < code.width();
            const uchar expected = inSymbol && code.isDark(x, y) ? 0 : 255;
            for (int py = my * moduleSize; py < (my + 1) * moduleSize; ++py) {
                const uchar* row = gray.constScanLine(py);
                for (int px = mx * moduleSize; px < (mx + 1) * moduleSize; ++px)
                    if (row[px] != expected) ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(QrCodeTest, VerificationPayloadScansBackExactlyWithItsLineFeed) {
    const PQCryptoEngine engine;
    const std::string payload = verificationPayload(engine);
    const std::string safetyNumber = payload.substr(std::string("hvn-verify:chat-elena:").size());
    // The safety number is two lines of 35 characters joined by a line feed: 35 + 1 + 35 = 71,
    // which puts the line feed at index 35.
    ASSERT_EQ(safetyNumber.size(), 71u);
    ASSERT_EQ(safetyNumber[35], '\n');

    // Encoded a second time, on its own, to have a module matrix to hold the image against.
    // Payload and level must equal those given to generateQrImage, or the two symbols would
    // differ.
    const auto code = QrCode::encode(bytesOf(payload), QrCode::Ecc::M);
    ASSERT_TRUE(code);
    const QImage image = generateQrImage(bytesOf(payload), QrCode::Ecc::M, 8);
    ASSERT_FALSE(image.isNull());
    expectExactRendering(image, *code, 8);

    const auto decoded = QrFrameDecoder::decode(image);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toUtf8(), bytesOf(payload));
}

TEST(QrCodeTest, FullContactBundleScansBackAndParsesToTheSameKeys) {
    const PQCryptoEngine engine;
    const std::string bundle = engine.exportContactBundle("Local Vault");
    ASSERT_GT(bundle.size(), 2000u);

    const auto code = QrCode::encode(bytesOf(bundle), QrCode::Ecc::L);
    ASSERT_TRUE(code);
    // About 2,200 bytes at level L need a version in the mid thirties.
    EXPECT_GE(code->version(), 33);
    EXPECT_LE(code->version(), 37);
    // Each version adds 4 modules a side. Version 35 has 17 + 140 = 157 modules, 165 with the
    // border, so at 6 pixels a module the image is 990 pixels wide.
    EXPECT_EQ(code->width(), 17 + 4 * code->version());
    const QImage image = generateQrImage(bytesOf(bundle), QrCode::Ecc::L, 6);
    ASSERT_FALSE(image.isNull());
    expectExactRendering(image, *code, 6);

    const auto decoded = QrFrameDecoder::decode(image);
    ASSERT_TRUE(decoded);
    const QByteArray decodedBytes = decoded->toUtf8();
    ASSERT_EQ(decodedBytes, bytesOf(bundle));

    // The view borrows from decodedBytes, which therefore has to stay alive and unmodified during
    // the call. The parser is fed the scanned bytes, not the original bundle, so the keys compared
    // below have been through the image.
    const ParsedContactBundle parsed = PQCryptoEngine::parseContactInput(
        std::string_view(decodedBytes.constData(), static_cast<std::size_t>(decodedBytes.size())));
    EXPECT_EQ(parsed.accountId, engine.identity().accountId);
    // Both keys are optional in the parsed bundle, so their presence is asserted before they are
    // dereferenced.
    ASSERT_TRUE(parsed.mlkemPublicKey);
    EXPECT_EQ(parsed.mlkemPublicKey->rawRepresentation(), engine.identity().mlkemPublicKey);
    ASSERT_TRUE(parsed.x25519PublicKey);
    EXPECT_EQ(Bytes(parsed.x25519PublicKey->rawRepresentation().begin(),
                    parsed.x25519PublicKey->rawRepresentation().end()),
              engine.identity().x25519PublicKey);
    EXPECT_EQ(parsed.suggestedAlias, std::optional<std::string>("Local Vault"));
}

// Texts a scanner is known to mangle: charset guessing, white space at the edges,
// carriage returns, characters outside Latin-1.
TEST(QrCodeTest, TextsRoundTripByteForByteAtEveryLevel) {
    const char* const texts[] = {
        "  leading and trailing spaces  ",
        "line one\nline two\n",
        "crlf\r\nand\ttab",
        "Grüße, Élodie — ça va?",
        "日本語のテキスト",
        "テスト",
        "🔐 keys 🗝️",
        "hvn1",
    };
    for (const char* text : texts) {
        for (const auto level : {QrCode::Ecc::L, QrCode::Ecc::M, QrCode::Ecc::Q, QrCode::Ecc::H}) {
            SCOPED_TRACE(std::string(text) + " at " + QrCode::eccName(level).toStdString());
            // The length is taken up to the terminating zero, so a text added to the table must
            // not contain a zero byte.
            const QByteArray payload(text);
            const auto decoded = QrFrameDecoder::decode(generateQrImage(payload, level, 4));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->toUtf8(), payload);
        }
    }
}

TEST(QrCodeTest, NoImageWhenNoCodeCanBeMade) {
    // 2,953 bytes is the byte-mode capacity of version 40 at level L.
    EXPECT_FALSE(generateQrImage(QByteArray(2953, 'a'), QrCode::Ecc::L, 1).isNull());
    // One byte past the capacity must give a null image, not a truncated code. Level M spends more
    // of the symbol on error correction and holds less than L, so the same size fails there too.
    EXPECT_TRUE(generateQrImage(QByteArray(2954, 'a'), QrCode::Ecc::L, 1).isNull());
    EXPECT_TRUE(generateQrImage(QByteArray(2954, 'a'), QrCode::Ecc::M, 1).isNull());
    // An empty payload and a module size of 0 or just above the maximum are refused in the same
    // way, with a null image.
    EXPECT_TRUE(generateQrImage(QByteArray(), QrCode::Ecc::M, 8).isNull());
    EXPECT_TRUE(generateQrImage("x", QrCode::Ecc::M, 0).isNull());
    EXPECT_TRUE(generateQrImage("x", QrCode::Ecc::M, QrCode::maxModuleSize + 1).isNull());
}

}  // namespace
}  // namespace halvorn

// A QR code from a stranger, from its payload to the contact input: the payload is
// written as a symbol the way the identity sheet writes one, read back by the
// scanner's decoder, and handed to the contact parser as the add-contact sheet does.
// A payload of valid UTF-8 must read back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "crypto/pq_crypto_engine.h"
#include "crypto/text.h"
#include "qr/qr_code.h"
#include "scanner/qr_frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto code =
        halvorn::QrCode::encode(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())),
                                halvorn::QrCode::Ecc::L);
    if (!code) return 0;  // empty, or more than a symbol holds
    const auto text = halvorn::QrFrameDecoder::decode(code->toImage(2));
    if (!text) __builtin_trap();  // a clean symbol of ours must always read
    const std::string scanned = text->toStdString();
    if (halvorn::text::isValidUtf8(payload) && scanned != payload) __builtin_trap();
    try {
        (void)halvorn::PQCryptoEngine::parseContactInput(scanned);
    } catch (const halvorn::CryptoError&) {
    }
    return 0;
}

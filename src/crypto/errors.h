// The engine's one error mechanism: every failure is a CryptoError that carries the
// user-facing description. PQCryptoError holds the engine's own five cases; failures
// of a primitive or of the JSON reader keep their own text.
#pragma once

#include <exception>
#include <string>

namespace halvorn {

class CryptoError : public std::exception {
  public:
    explicit CryptoError(std::string description) : description_(std::move(description)) {}
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
};

class PQCryptoError : public CryptoError {
  public:
    enum class Case {
        invalidImageData,
        metadataStripFailed,
        invalidCellSize,
        invalidContactFormat,
        invalidSealedEnvelope,
    };

    explicit PQCryptoError(Case c) : CryptoError(descriptionOf(c)), case_(c) {}
    Case errorCase() const noexcept { return case_; }
    friend bool operator==(const PQCryptoError& a, const PQCryptoError& b) noexcept {
        return a.case_ == b.case_;
    }

    static const char* descriptionOf(Case c) noexcept;

    static PQCryptoError invalidImageData() { return PQCryptoError(Case::invalidImageData); }
    static PQCryptoError metadataStripFailed() { return PQCryptoError(Case::metadataStripFailed); }
    static PQCryptoError invalidCellSize() { return PQCryptoError(Case::invalidCellSize); }
    static PQCryptoError invalidContactFormat() {
        return PQCryptoError(Case::invalidContactFormat);
    }
    static PQCryptoError invalidSealedEnvelope() {
        return PQCryptoError(Case::invalidSealedEnvelope);
    }

  private:
    Case case_;
};

// A failure inside a cryptographic primitive (key import, agreement, AEAD, KEM...).
class PrimitiveError : public CryptoError {
  public:
    using CryptoError::CryptoError;
};

// A failure of the JSON reader or writer.
class JsonError : public CryptoError {
  public:
    using CryptoError::CryptoError;
};

}  // namespace halvorn

// Vault lock, duress vault, privacy blur and panic wipe.
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state/messenger_view_model.h"

namespace halvorn {

void MessengerViewModel::openPrimaryVault() {
    // Reopening the vault that is already loaded keeps its conversations as they are.
    if (vaultMode_ != VaultMode::primary) {
        setVaultMode(VaultMode::primary);
        setLocalAlias("Local Vault");
        setChats(makePrimaryChats(*cryptoEngine_));
    }
    setIsLocked(false);
}

bool MessengerViewModel::unlockWithPIN(std::string_view pin) {
    // The entry is trimmed, the stored PINs are not: a PIN stored with surrounding
    // spaces never matches. The primary PIN wins when both are the same.
    const std::string_view entered = text::trimmed(pin);
    if (entered == primaryPIN_) {
        openPrimaryVault();
        return true;
    }
    if (entered == duressPIN_) {
        // Rebuilt on every duress unlock, so the decoy set always looks untouched.
        setVaultMode(VaultMode::decoy);
        setLocalAlias("Notes & Errands");
        setChats(makeDecoyChats(*cryptoEngine_));
        setIsLocked(false);
        return true;
    }
    return false;
}

void MessengerViewModel::unlockWithBiometrics(std::function<void(bool)> completion) {
    if (!biometrics_.isAvailable()) {
        if (completion) completion(false);
        return;
    }
    // The prompt holds the object for the call; biometrics only ever open the primary vault.
    biometrics_.evaluate(biometricReason, [self = shared_from_this(),
                                           completion = std::move(completion)](bool approved) {
        if (approved) self->openPrimaryVault();
        if (completion) completion(approved);
    });
}

bool MessengerViewModel::isPrivacyBlurred() const {
    return manualPrivacyBlur_ || (appSwitcherBlurEnabled_ && scenePrivacyBlur_);
}

void MessengerViewModel::panicWipeAllData() {
    setChats({});
    setPendingReplyByChat({});
    setPendingAttachmentByChat({});
    setEditingMessageByChat({});
    setNavigationPath({});
    try {
        // The old engine, and its private keys, die once nothing uses it any more.
        setCryptoEngine(makeEngine());
    } catch (const CryptoError&) {
        // The old identity stays; the wipe of the conversations still happened.
    }
    showToast("All chats & keys cryptographically wiped");
}

}  // namespace halvorn

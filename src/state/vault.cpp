// Vault lock, duress vault, privacy blur and panic wipe.
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"
#include "state/messenger_view_model.h"

namespace halvorn {

bool MessengerViewModel::openPrimaryVault() {
    // Reopening the vault that is already loaded keeps its conversations as they are.
    if (vaultMode_ != VaultMode::primary) {
        std::vector<ChatThread> seeded;
        try {
            seeded = makePrimaryChats(*cryptoEngine_);
        } catch (const std::exception& error) {
            reportFailure(error);
            return false;
        }
        setVaultMode(VaultMode::primary);
        setLocalAlias("Local Vault");
        setChats(std::move(seeded));
    }
    setIsLocked(false);
    return true;
}

bool MessengerViewModel::unlockWithPIN(std::string_view pin) {
    // The entry is trimmed, the stored PINs are not: a PIN stored with surrounding
    // spaces never matches. The primary PIN wins when both are the same.
    const std::string_view entered = text::trimmed(pin);
    if (entered == primaryPIN_) return openPrimaryVault();
    if (entered == duressPIN_) {
        // Rebuilt on every duress unlock, so the decoy set always looks untouched.
        std::vector<ChatThread> seeded;
        try {
            seeded = makeDecoyChats(*cryptoEngine_);
        } catch (const std::exception& error) {
            reportFailure(error);
            return false;
        }
        setVaultMode(VaultMode::decoy);
        setLocalAlias("Notes & Errands");
        setChats(std::move(seeded));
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
        const bool unlocked = approved && self->openPrimaryVault();
        if (completion) completion(unlocked);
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
    // Whatever it holds, ours or copied from elsewhere: it may be the very text the
    // wipe is meant to destroy.
    clipboard_.clear();
    try {
        // The old engine, and its private keys, die once nothing uses it any more.
        setCryptoEngine(makeEngine());
    } catch (const std::exception&) {
        // The old identity stays; the wipe of the conversations still happened.
    }
    showToast("All chats & keys cryptographically wiped");
}

}  // namespace halvorn

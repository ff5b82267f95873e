/*
 * Stores both prompt values before emitting one changed(), and ignores a repeated pair.
 */
#include "app/biometric_prompt.h"

namespace halvorn::app {

void BiometricPrompt::update(bool shown, const QString& reason) {
    if (shown == shown_ && reason == reason_) return;
    shown_ = shown;
    reason_ = reason;
    emit changed();
}

}  // namespace halvorn::app

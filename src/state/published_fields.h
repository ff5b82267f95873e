// The published fields of MessengerViewModel, each declared once, in declared order.
// Everything that lists the fields follows from this table: the Field enumeration and
// its names, the state object's members, accessors and setters, the Qt bridge's
// properties and signals, and halvorn-cli's "set" and "state". Adding a field is one
// line here, plus the screen that shows it.
//
//     X(name, setter, type, qtType, access, initial)
//
// type     what the state object stores
// qtType   what QML sees, converted by the bridge's toQt/fromQt for that type
// access   assignable: screens (and "set") assign it directly;
//          operations: only the state's operations and its clock change it;
//          own:        written by operations only and shown in shapes of their own
//                      (the identity, the conversation list models, the conversation
//                      object), so the bridge and the CLI take it by hand
// initial  the value a new state object starts with
//
// A type with a comma needs an alias (see the composer maps).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/pq_crypto_engine.h"
#include "state/domain.h"

namespace halvorn {

using EngineRef = std::shared_ptr<const PQCryptoEngine>;
using Conversations = std::vector<ChatThread>;
using ConversationIds = std::vector<std::string>;
using OptionalText = std::optional<std::string>;
using ReplyQuotesByChat = std::map<std::string, ReplyQuote>;
using AttachmentsByChat = std::map<std::string, AttachmentSummary>;
using EditsByChat = std::map<std::string, ChatMessage>;

// clang-format off
#define HALVORN_PUBLISHED_FIELDS(X)                                                                    \
    /* identity and vault */                                                                           \
    X(cryptoEngine, setCryptoEngine, EngineRef, void, own, {})                                          \
    X(vaultMode, setVaultMode, VaultMode, QString, operations, VaultMode::primary)                     \
    X(localAlias, setLocalAlias, std::string, QString, assignable, "Local Vault")                      \
    /* conversations and the inbox */                                                                  \
    X(chats, setChats, Conversations, void, own, {})                                                   \
    X(searchQuery, setSearchQuery, std::string, QString, assignable, {})                               \
    X(inboxFilter, setInboxFilter, InboxFilter, QString, assignable, InboxFilter::all)                 \
    /* network */                                                                                      \
    X(preset, setPreset, AnonymityPreset, QString, assignable, AnonymityPreset::max)                   \
    X(coverCellsSent, setCoverCellsSent, std::int64_t, double, operations, 1428)                       \
    X(activeMixHopIndex, setActiveMixHopIndex, std::int64_t, int, operations, 0)                       \
    X(nowDate, setNowDate, Date, QDateTime, operations, {})                                            \
    /* lock and privacy */                                                                             \
    X(isLocked, setIsLocked, bool, bool, assignable, false)                                            \
    X(primaryPIN, setPrimaryPIN, std::string, QString, assignable, "5173")                             \
    X(duressPIN, setDuressPIN, std::string, QString, assignable, "8062")                               \
    X(manualPrivacyBlur, setManualPrivacyBlur, bool, bool, assignable, false)                          \
    X(scenePrivacyBlur, setScenePrivacyBlur, bool, bool, assignable, false)                            \
    /* settings */                                                                                     \
    X(appSwitcherBlurEnabled, setAppSwitcherBlurEnabled, bool, bool, assignable, true)                 \
    X(incognitoKeyboardEnabled, setIncognitoKeyboardEnabled, bool, bool, assignable, true)             \
    X(readReceiptsEnabled, setReadReceiptsEnabled, bool, bool, assignable, false)                      \
    X(typingIndicatorsEnabled, setTypingIndicatorsEnabled, bool, bool, assignable, false)              \
    X(defaultTimer, setDefaultTimer, std::string, QString, assignable, "24h")                          \
    X(clipboardClearSeconds, setClipboardClearSeconds, std::int64_t, int, assignable, 30)           \
    /* composer */                                                                                     \
    X(viewOnceComposerEnabled, setViewOnceComposerEnabled, bool, bool, assignable, false)              \
    /* presentation: the open conversations and the sheets */                                          \
    X(navigationPath, setNavigationPath, ConversationIds, QStringList, assignable, {})                 \
    X(showMixnetSheet, setShowMixnetSheet, bool, bool, assignable, false)                              \
    X(showOnboardingSheet, setShowOnboardingSheet, bool, bool, assignable, false)                      \
    X(showMyIDSheet, setShowMyIDSheet, bool, bool, assignable, false)                                  \
    X(showAddContactSheet, setShowAddContactSheet, bool, bool, assignable, false)                      \
    X(showSettingsSheet, setShowSettingsSheet, bool, bool, assignable, false)                          \
    X(verifySheetChatID, setVerifySheetChatID, OptionalText, QString, assignable, {})                  \
    /* composer, per conversation */                                                                   \
    X(pendingReplyByChat, setPendingReplyByChat, ReplyQuotesByChat, void, own, {})                     \
    X(pendingAttachmentByChat, setPendingAttachmentByChat, AttachmentsByChat, void, own, {})           \
    X(editingMessageByChat, setEditingMessageByChat, EditsByChat, void, own, {})                       \
    /* the transient notice */                                                                         \
    X(toastMessage, setToastMessage, OptionalText, QString, operations, {})
// clang-format on

}  // namespace halvorn

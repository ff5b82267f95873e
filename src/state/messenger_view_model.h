// MessengerViewModel: the one state object. It owns the crypto engine, every
// conversation, every setting, the lock state, the navigation state and the flags
// that present the sheets. Screens read its published fields, observe their
// changes, and change state only through the setters and operations below.
//
// Threading: everything here belongs to the main thread, including the timed tasks,
// which run on the Scheduler between their sleeps. Nothing locks.
//
// Ownership: create() returns the object in a shared_ptr. The cover-traffic loop,
// the expiry sweep and the toast timers hold it weakly and end at their next tick
// once it is gone; a delivery holds it strongly from its start until its end, so the
// object outlives its last delivery. Teardown cancels nothing. The services passed
// to create() must outlive the object and every task it started.
//
// The implementation is split by concern: messenger_view_model.cpp (start-up,
// observation, fields, shared helpers), seed_conversations.cpp, delivery.cpp,
// message_operations.cpp, contacts_and_controls.cpp and vault.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/pq_crypto_engine.h"
#include "platform/biometrics.h"
#include "platform/clipboard.h"
#include "platform/scheduler.h"
#include "state/domain.h"
#include "state/published_fields.h"
#include "state/task.h"
#include "state/uuid.h"

namespace halvorn {

class MessengerViewModel : public std::enable_shared_from_this<MessengerViewModel> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

  public:
    using EngineFactory = std::function<std::shared_ptr<const PQCryptoEngine>()>;

    // ---- observation --------------------------------------------------------------

    // The published fields, in declared order (see published_fields.h).
    enum class Field {
#define HALVORN_FIELD_CASE(name, setter, type, qtType, access, initial) name,
        HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_CASE)
#undef HALVORN_FIELD_CASE
    };
#define HALVORN_FIELD_ONE(...) +1
    static constexpr std::size_t publishedFieldCount =
        0 HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_ONE);
#undef HALVORN_FIELD_ONE
    static std::string_view fieldName(Field field);

    // How `chats` changed, so a list model can update rows instead of resetting.
    enum class ChatsChange {
        chatsReset,       // the whole list was replaced
        chatInserted,     // chatId at index
        chatRemoved,      // chatId, which stood at index
        chatUpdated,      // fields of chatId other than its messages
        messageInserted,  // messageId at index of chatId's messages
        messageUpdated,   // fields of messageId
        messageRemoved,   // messageId, which stood at index
    };

    // One change of a published field, announced right after the new value is stored
    // and before anything else runs. When one operation removes several rows, their
    // notifications follow in order and each index counts the earlier removals as done.
    struct Change {
        Field field;
        ChatsChange chatsChange = ChatsChange::chatsReset;  // only for Field::chats
        std::string chatId;                                 // the conversation concerned, if any
        std::optional<Uuid> messageId;                      // the message concerned, if any
        std::size_t index = 0;                              // row of an insertion or removal
    };
    using Observer = std::function<void(const Change&)>;

    // Keeps an observer registered for as long as it lives (or until reset()); it
    // may outlive the state object and may be reset from inside its own observer.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { reset(); }
        void reset();

      private:
        friend class MessengerViewModel;
        Subscription(std::weak_ptr<MessengerViewModel> owner, std::uint64_t id)
            : owner_(std::move(owner)), id_(id) {}
        std::weak_ptr<MessengerViewModel> owner_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] Subscription addObserver(Observer observer);

    // ---- start-up -----------------------------------------------------------------

    // A fresh identity from a new PQCryptoEngine (whose construction may throw).
    static std::shared_ptr<const PQCryptoEngine> makeDefaultEngine();

    // The initialiser: defaults, a new identity, the primary seed conversations, then
    // the cover-traffic loop and the expiry sweep. Throws the engine's CryptoError
    // when the identity cannot be created. The engine factory is also used by
    // regenerateIdentity and the panic wipe; empty means makeDefaultEngine.
    static std::shared_ptr<MessengerViewModel> create(Scheduler& scheduler, Clipboard& clipboard,
                                                      BiometricService& biometrics,
                                                      EngineFactory engineFactory = {});
    // create() as the entry points call it: the ready object, or, when the identity
    // cannot be created, no object and the line the entry point prints before it
    // stops with a failure status. Nothing here writes anywhere or ends the process.
    struct Started {
        std::shared_ptr<MessengerViewModel> model;
        std::string failure;
    };
    static Started start(Scheduler& scheduler, Clipboard& clipboard, BiometricService& biometrics,
                         EngineFactory engineFactory = {});

    MessengerViewModel(PrivateTag, Scheduler& scheduler, Clipboard& clipboard,
                       BiometricService& biometrics, EngineFactory engineFactory);
    ~MessengerViewModel();
    MessengerViewModel(const MessengerViewModel&) = delete;
    MessengerViewModel& operator=(const MessengerViewModel&) = delete;

    // ---- published fields ---------------------------------------------------------

    // Reading a field: small values by value, the rest by reference.
    template <class T>
    using Read = std::conditional_t<std::is_scalar_v<T>, T, const T&>;
#define HALVORN_FIELD_READ(name, setter, type, qtType, access, initial) \
    Read<type> name() const {                                           \
        return name##_;                                                 \
    }
    HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_READ)
#undef HALVORN_FIELD_READ

    // Assigning a published field, as a screen does. Equal values are not announced,
    // except for the lists and maps of records, which define no equality; a null
    // engine is ignored.
#define HALVORN_FIELD_WRITE(name, setter, type, qtType, access, initial) void setter(type value);
    HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_WRITE)
#undef HALVORN_FIELD_WRITE
    // One conversation's entry of a composer map: a value stores or replaces it,
    // nothing removes it. Announced with the conversation's id.
    void setPendingReply(const std::string& chatId, std::optional<ReplyQuote> value);
    void setPendingAttachment(const std::string& chatId, std::optional<AttachmentSummary> value);
    void setEditingMessage(const std::string& chatId, std::optional<ChatMessage> value);

    // ---- fixed tables -------------------------------------------------------------

    // The disappearing-timer options, in the order the screens offer them, each with
    // the lifetime it gives a message (none for "Off").
    struct TimerOption {
        std::string_view label;
        std::optional<double> seconds;
    };
    static constexpr std::array<TimerOption, 7> timers{{
        {"Off", std::nullopt},
        {"10s", 10},
        {"30s", 30},
        {"5m", 300},
        {"1h", 3600},
        {"24h", 86400},
        {"7d", 604800},
    }};
    // Their labels alone.
    static constexpr std::array<std::string_view, timers.size()> timerOptions = [] {
        std::array<std::string_view, timers.size()> labels{};
        for (std::size_t i = 0; i < timers.size(); ++i) labels[i] = timers[i].label;
        return labels;
    }();
    const std::vector<MixHopInfo>& mixHops() const {
        return mixHops_;
    }

    // ---- core ---------------------------------------------------------------------

    // The inbox list: the admitted conversations, pinned first, otherwise in `chats`
    // order. The pointers are valid until `chats` next changes.
    std::vector<const ChatThread*> filteredChats() const;
    // A copy of the first conversation with that id.
    std::optional<ChatThread> thread(std::string_view id) const;
    // The first conversation with that id, without a copy; valid until `chats` next
    // changes.
    const ChatThread* findThread(std::string_view id) const;
    void showToast(std::string message);
    void regenerateIdentity(std::string_view alias);

    // Navigation: a pushed conversation id opens its page; popping closes the top one.
    void pushConversation(std::string_view chatId);
    void popConversation();

    static std::string makeInitials(std::string_view name);
    // The lifetime of a timer label (exact, case-sensitive match), none for "Off" or
    // anything that is not one of the options.
    static std::optional<double> seconds(std::string_view label);
    static std::vector<ChatThread> makePrimaryChats(const PQCryptoEngine& engine);
    static std::vector<ChatThread> makeDecoyChats(const PQCryptoEngine& engine);

    // ---- sending and delivery -----------------------------------------------------

    // Commits a pending edit, or seals and appends a new outgoing message and starts
    // its delivery. Returns whether the text was used: true when a message was
    // appended or a pending edit took the text; false when nothing was sent
    // (nothing to send, no such conversation, blocked, or sealing failed, with the
    // toast saying why), and then the pending reply, attachment and view-once switch
    // are all still there.
    bool sendMessage(std::string_view text, std::string_view chatId);
    // (Re)starts the cover-traffic loop; start-up calls it once.
    void startCoverTrafficLoop();

    // ---- message operations -------------------------------------------------------

    void deleteMessageForMe(const Uuid& messageId, std::string_view chatId);
    void deleteMessageForEveryone(const Uuid& messageId, std::string_view chatId);
    void commitEdit(std::string_view newText, std::string_view chatId);
    void revealViewOnceMessage(const Uuid& messageId, std::string_view chatId);
    void addReaction(std::string_view reaction, const Uuid& messageId, std::string_view chatId);
    void copyWithAutoClear(std::string_view text, std::string_view label);
    // What the clipboard holds now (pasting, opening an envelope), or absent.
    std::optional<std::string> clipboardText() const {
        return clipboard_.text();
    }
    void attachStrippedImageData(ByteView data, std::string_view filename, std::string_view chatId);
    // (Re)starts the once-a-second expiry sweep; start-up calls it once.
    void startEphemeralExpiryLoop();
    // The work of one tick of the expiry sweep: refresh nowDate, drop what is due.
    void runExpirySweep();
    // Cells an image of `cleanBytes` bytes occupies: at least one.
    static std::int64_t attachmentCellCount(std::int64_t cleanBytes);

    // ---- the composer's pending entries ---------------------------------------------

    static constexpr std::size_t replySnippetLength = 70;
    // The stand-in attachment of the composer's context menu. It stands for an image
    // that is never made or stripped, so its figures are fixed rather than computed
    // with attachmentCellCount.
    static constexpr std::string_view sampleAttachmentFilename = "field_photo_stripped.jpg";
    static constexpr std::int64_t sampleAttachmentBytes = 42800;
    static constexpr std::int64_t sampleAttachmentCells = 3;

    // The reply quote of a message: its sender and its first 70 user-perceived
    // characters, replacing any earlier quote.
    void replyTo(const Uuid& messageId, std::string_view chatId);
    // The message, as it is now, becomes the conversation's edit.
    void beginEdit(const Uuid& messageId, std::string_view chatId);
    // The sample attachment, with a fresh id, replacing any pending attachment.
    void attachSample(std::string_view chatId);
    // The pending strip's one cancel: reply, attachment, edit, then the global
    // view-once switch. The draft is the screen's and stays.
    void cancelPending(std::string_view chatId);

    // ---- contacts, groups and conversation controls -------------------------------

    bool addContact(std::string_view input, std::string_view nickname);
    bool createGroup(std::string_view name, std::string_view membersRaw);
    void markChatRead(std::string_view chatId);
    void toggleVerification(std::string_view chatId);
    void updateTimer(std::string_view label, std::string_view chatId);
    void togglePin(std::string_view chatId);
    void toggleMute(std::string_view chatId);
    void toggleArchive(std::string_view chatId);
    void toggleBlock(std::string_view chatId);
    void resetPQRatchet(std::string_view chatId);
    void clearChatHistory(std::string_view chatId);
    void deleteChat(std::string_view chatId);

    // ---- the offline envelope exchange --------------------------------------------

    // Sealed when the message field is left empty.
    static constexpr std::string_view defaultEnvelopeText = "Secret check";
    // Seals `plaintext` (the default text when it is empty) to the conversation's
    // stored contact bundle, or to this device's own keys when it has none, and
    // copies the envelope. On failure the description is the toast and nothing is
    // returned; a missing conversation does nothing.
    std::optional<std::string> sealEnvelope(std::string_view plaintext, std::string_view chatId);
    // Opens `envelope`, or the clipboard's text when it is empty, with this device's
    // keys: the message (and the toast saying so), or "Error: " and the description.
    // The message is kept nowhere here, and wiped wherever its holder lets it go.
    SecretText openEnvelope(std::string_view envelope);
    // The contact bundle of a brand-new identity that is dropped at once, so nothing
    // sealed to it can ever be opened: a sample peer to try adding. Empty when no
    // identity could be made.
    std::string sampleContactBundle(std::string_view alias) const;
    // This device's contact bundle under the current alias, as the identity sheet
    // shows, copies and saves it; empty when it cannot be made.
    std::string exportContactBundle() const;

    // ---- vault lock and privacy ---------------------------------------------------

    static constexpr std::string_view biometricReason =
        "Unlock your Halvorn local ML-KEM-1024 vault";

    bool unlockWithPIN(std::string_view pin);
    // The result arrives in `completion` on the main thread once the biometric
    // service has answered (at once when it is unavailable).
    void unlockWithBiometrics(std::function<void(bool)> completion);
    bool isPrivacyBlurred() const;
    void panicWipeAllData();

  private:
    struct DeliveryTicket {
        Uuid messageId;
        std::string chatId;
        std::string timerLabel;
        std::int64_t counter = 0;
        std::vector<std::string> replyPool;
        std::string replySender;
    };

    // Tasks: static so that no frame keeps a raw `this`.
    static Task deliveryTask(std::weak_ptr<MessengerViewModel> weakSelf, Scheduler& scheduler,
                             DeliveryTicket ticket);
    static Task coverTrafficLoop(std::weak_ptr<MessengerViewModel> weakSelf, Scheduler& scheduler);
    static Task expiryLoop(std::weak_ptr<MessengerViewModel> weakSelf, Scheduler& scheduler);
    static Task toastTask(std::weak_ptr<MessengerViewModel> weakSelf, Scheduler& scheduler,
                          std::string message);

    // Operations that reach the engine catch what it, or the allocator, throws
    // (std::exception, CryptoError among them): the failure becomes the toast, the
    // operation answers as refused, and the state is as it was before the call.
    void reportFailure(const std::exception& error) noexcept;
    bool sendMessageOrThrow(std::string_view text, const std::string& chatId, bool& appended);
    bool addContactOrThrow(std::string_view input, std::string_view nickname);
    bool createGroupOrThrow(std::string_view name, std::string_view membersRaw);

    void updateMessageStatus(const Uuid& messageId, std::string_view chatId, std::string status,
                             DeliveryStage stage);
    void deliverPeerAnswer(const DeliveryTicket& ticket);
    // Switches back to the primary vault if the decoy one is loaded, then unlocks.
    // On a failure nothing changes and it answers false.
    bool openPrimaryVault();
    void openNewChat(ChatThread chat);

    // Look-ups: the first match, as every operation finds its target.
    ChatThread* findChat(std::string_view chatId);
    std::optional<std::size_t> chatIndex(std::string_view chatId) const;
    static ChatMessage* findMessage(ChatThread& chat, const Uuid& messageId);
    // Applies `change` to the message, if its conversation and it are there, and
    // reports its row as updated, unless `change` answers false (nothing to do).
    // Returns whether the message was found.
    template <class F>
    bool updateMessage(std::string_view chatId, const Uuid& messageId, F&& change) {
        ChatThread* chat = findChat(chatId);
        if (chat == nullptr) return false;
        ChatMessage* message = findMessage(*chat, messageId);
        if (message == nullptr) return false;
        if constexpr (std::is_void_v<std::invoke_result_t<F&, ChatMessage&>>) {
            change(*message);
        } else {
            if (!change(*message)) return true;
        }
        notifyChats(ChatsChange::messageUpdated, std::string(chatId), messageId);
        return true;
    }
    // Removes the messages of the conversation at `chatIndex` (or the conversations)
    // that `doomed` picks, keeping the order of the rest, then announces each removed
    // row counted after the earlier removals, so a list model takes them out one at
    // a time, front to back. Returns how many went.
    std::size_t removeMessages(std::size_t chatIndex,
                               const std::function<bool(const ChatMessage&)>& doomed);
    std::size_t removeChats(const std::function<bool(const ChatThread&)>& doomed);
    // Applies `change` to the conversation, if there is one, and reports its row
    // as updated. Returns whether it was found.
    template <class F>
    bool updateChat(std::string_view chatId, F&& change) {
        ChatThread* chat = findChat(chatId);
        if (chat == nullptr) return false;
        change(*chat);
        notifyChats(ChatsChange::chatUpdated, std::string(chatId));
        return true;
    }

    void notify(const Change& change);
    void notify(Field field, std::string chatId = {});
    void notifyChats(ChatsChange kind, std::string chatId, std::optional<Uuid> messageId = {},
                     std::size_t index = 0);
    // Stores and announces `value`; false when it was already there.
    template <class T>
    bool publish(T& member, T value, Field field);
    // What follows from a published field's new value beyond its announcement.
    void fieldChanged(Field field);
    // Which of a conversation's composer entries to drop.
    struct ComposerEntries {
        bool reply = false;
        bool attachment = false;
        bool edit = false;
    };
    void dropComposerEntries(const std::string& chatId, ComposerEntries which);

    Date wallNow() const {
        return scheduler_.wallNow();
    }
    // When a message sent now under that timer expires; absent for "Off".
    std::optional<Date> expiryFromNow(std::string_view timerLabel) const;
    std::string localTimeHHmm() const;
    ChatMessage makeSystemMessage(std::string senderName, std::string text,
                                  std::string statusText) const;
    std::shared_ptr<const PQCryptoEngine> makeEngine() const;

    Scheduler& scheduler_;
    Clipboard& clipboard_;
    BiometricService& biometrics_;
    EngineFactory engineFactory_;

    // Published, in declared order.
#define HALVORN_FIELD_MEMBER(name, setter, type, qtType, access, initial) type name##_ = initial;
    HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_MEMBER)
#undef HALVORN_FIELD_MEMBER

    // Not published.
    std::optional<Task> coverTimerTask_;
    std::optional<Task> expiryTimerTask_;
    std::vector<MixHopInfo> mixHops_;

    std::uint64_t nextObserverId_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers_;
};

}  // namespace halvorn

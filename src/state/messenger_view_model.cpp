// Start-up, observation, published fields and the small shared operations.
#include "state/messenger_view_model.h"

#include <time.h>

#include <algorithm>
#include <concepts>
#include <ctime>
#include <map>
#include <type_traits>
#include <utility>

#include "crypto/errors.h"
#include "crypto/text.h"

namespace halvorn {
namespace {

// Creates the state object, tells observers about changes and supplies the look-ups and helpers
// that the other operations build on. Start-up goes through create, because the background loops
// need weak references that exist only once a shared pointer owns the object. The generated
// setters share one path: publish drops a value it can tell is equal, stores a new one and
// notifies, and fieldChanged then runs side effects. Changes inside the conversation list are
// announced separately, with their kind and row. Observers are called synchronously and may change
// state themselves, so indexes and pointers into the list should not be relied on across a
// notification.
constexpr std::array<std::string_view, MessengerViewModel::publishedFieldCount> kFieldNames{
#define HALVORN_FIELD_NAME(name, setter, type, qtType, access, initial) #name,
    HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_NAME)
#undef HALVORN_FIELD_NAME
};

// Whether two values can be told equal: records define no equality, so neither do
// the lists and maps that hold them.
template <class T>
struct HasValueEquality : std::bool_constant<std::equality_comparable<T>> {};
// A vector's == is declared whether or not its elements have one, so asking the vector itself
// could answer yes and then fail to compile inside publish. The question is passed down to the
// element type instead.
template <class T>
struct HasValueEquality<std::vector<T>> : HasValueEquality<T> {};
// Only the mapped type is asked. A map of strings to ReplyQuote therefore counts as not
// comparable, although its keys are.
template <class K, class V>
struct HasValueEquality<std::map<K, V>> : HasValueEquality<V> {};
template <class T>
struct HasValueEquality<std::optional<T>> : HasValueEquality<T> {};

// Lets publish refuse null for shared pointers alone; for an optional, by contrast, being empty is
// an ordinary value.
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

bool isAscii(std::string_view s) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there, pass the
    // comparison and count as ASCII.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Shifts only A to Z, for example 'A' (65) to 'a' (97), and consults no locale. Other bytes pass
// unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Whether the lower-cased `haystack` contains `loweredNeedle`. The inbox search runs
// over every conversation on each keystroke; ASCII names (nearly all) are compared
// without building a lower-cased copy, since lower-casing maps ASCII to ASCII.
bool lowercasedContains(std::string_view haystack, std::string_view loweredNeedle) {
    // Only the haystack decides the path. If it is ASCII and the needle is not, the byte
    // comparison below finds no match, which is the right answer.
    if (!isAscii(haystack))
        return text::lowercased(haystack).find(loweredNeedle) != std::string::npos;
    if (loweredNeedle.size() > haystack.size()) return false;
    // Just the haystack's side is lowered here, so the needle must arrive in lower case. An empty
    // needle is not meant to get this far; filteredChats skips the search for an empty query.
    const auto found =
        std::search(haystack.begin(), haystack.end(), loweredNeedle.begin(), loweredNeedle.end(),
                    [](char h, char n) { return asciiLower(h) == n; });
    return found != haystack.end();
}

}  // namespace

// ---- start-up -------------------------------------------------------------------

std::shared_ptr<const PQCryptoEngine> MessengerViewModel::makeDefaultEngine() {
    return std::make_shared<const PQCryptoEngine>();
}

// Leaves the object without an engine, conversations or loops; create supplies those. The ids of
// the mix hops run from 0 to 4 because deliveryTask publishes the same numbers as the active hop.
MessengerViewModel::MessengerViewModel(PrivateTag, Scheduler& scheduler, Clipboard& clipboard,
                                       BiometricService& biometrics, EngineFactory engineFactory)
    : scheduler_(scheduler),
      clipboard_(clipboard),
      biometrics_(biometrics),
      engineFactory_(std::move(engineFactory)),
      nowDate_(scheduler.wallNow()),
      mixHops_{
          {0, "Entry Guard (Pinned 74d)", "guard-zurich-04 \u2022 TLS 1.3/QUIC"},
          {1, "Mix Layer 1 (Poisson ~920ms)", "mix-oslo-19 \u2022 X25519+ML-KEM-768"},
          {2, "Mix Layer 2 (Poisson ~1,140ms)", "mix-reyk-07 \u2022 X25519+ML-KEM-768"},
          {3, "Mix Layer 3 (Poisson ~860ms)", "mix-tokyo-52 \u2022 X25519+ML-KEM-768"},
          {4, "Ephemeral Swarm (PIR + TTL)", "swarm-quorum-b3 \u2022 Hard Zeroize 24h"},
      } {}

// Teardown only releases the fields: the loops notice at their next tick.
MessengerViewModel::~MessengerViewModel() = default;

std::shared_ptr<MessengerViewModel> MessengerViewModel::create(Scheduler& scheduler,
                                                               Clipboard& clipboard,
                                                               BiometricService& biometrics,
                                                               EngineFactory engineFactory) {
    auto model = std::make_shared<MessengerViewModel>(PrivateTag{}, scheduler, clipboard,
                                                      biometrics, std::move(engineFactory));
    // The engine comes first because the initial conversations are made with it. If it cannot be
    // made, the exception leaves before any loop has started. The fields are set directly, since
    // nobody can be observing yet.
    model->cryptoEngine_ = model->makeEngine();
    model->chats_ = makePrimaryChats(*model->cryptoEngine_);
    // The loops are started here and not in the constructor: weak_from_this gives an empty pointer
    // until a shared pointer owns the object, and both loops would end at their first look.
    model->startCoverTrafficLoop();
    model->startEphemeralExpiryLoop();
    return model;
}

// The form of create for callers that want no exception: either a model with an empty text, or a
// null model with the reason.
MessengerViewModel::Started MessengerViewModel::start(Scheduler& scheduler, Clipboard& clipboard,
                                                      BiometricService& biometrics,
                                                      EngineFactory engineFactory) {
    try {
        return {create(scheduler, clipboard, biometrics, std::move(engineFactory)), {}};
    } catch (const std::exception& error) {
        return {nullptr, std::string("Failed to initialize Apple CryptoKit ML-KEM-1024 engine: ") +
                             error.what()};
    }
}

std::shared_ptr<const PQCryptoEngine> MessengerViewModel::makeEngine() const {
    auto engine = engineFactory_ ? engineFactory_() : makeDefaultEngine();
    // A factory may return null. Turning that into an exception here means that create and
    // regenerateIdentity can use the result without checking it.
    if (!engine) throw CryptoError("No crypto engine was created");
    return engine;
}

// ---- observation ----------------------------------------------------------------

std::string_view MessengerViewModel::fieldName(Field field) {
    // The enum value serves as the row in the name table, so the two must list the fields in the
    // same order.
    return kFieldNames[static_cast<std::size_t>(field)];
}

MessengerViewModel::Subscription MessengerViewModel::addObserver(Observer observer) {
    const std::uint64_t id = nextObserverId_++;
    // Held by shared pointer so that the copy of the list made in notify keeps a callback alive
    // even when it unregisters itself while running.
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return Subscription(weak_from_this(), id);
}

// The source is left with id 0, so resetting it later does not unregister the observer that now
// belongs to this handle.
MessengerViewModel::Subscription::Subscription(Subscription&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

MessengerViewModel::Subscription& MessengerViewModel::Subscription::operator=(
    Subscription&& other) noexcept {
    if (this != &other) {
        // The registration held so far is ended before the new one is taken over. Without the
        // check for self-assignment, this would drop the very registration being kept.
        reset();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void MessengerViewModel::Subscription::reset() {
    // Id 0 marks a handle that holds nothing, which makes a second reset harmless. If the owner is
    // already gone, its observer list went with it and only the handle is cleared.
    if (id_ == 0) return;
    if (const auto owner = owner_.lock())
        std::erase_if(owner->observers_,
                      [id = id_](const auto& entry) { return entry.first == id; });
    id_ = 0;
    owner_.reset();
}

void MessengerViewModel::notify(const Change& change) {
    if (observers_.empty()) return;
    // Observers may register, unregister or change state while being told.
    const auto current = observers_;
    // The round runs over the copy: an observer added during it hears only of later changes, and
    // one removed during it may still be called once.
    for (const auto& [id, observer] : current) (*observer)(change);
}

// The kind has meaning only when the field is the conversation list itself: replacing the whole
// list is announced as a reset, with no row. For other fields it is just filler.
void MessengerViewModel::notify(Field field, std::string chatId) {
    if (observers_.empty()) return;
    notify(Change{field, ChatsChange::chatsReset, std::move(chatId), std::nullopt, 0});
}

// The index depends on the kind: for an inserted or removed message it is the row within that
// conversation, for a removed conversation the row in the list.
void MessengerViewModel::notifyChats(ChatsChange kind, std::string chatId,
                                     std::optional<Uuid> messageId, std::size_t index) {
    if (observers_.empty()) return;
    notify(Change{Field::chats, kind, std::move(chatId), messageId, index});
}

// Answers true only if the value was stored, which is how the setters know whether to run
// fieldChanged. Values that cannot be compared are stored and announced each time, even when
// nothing in them differs.
template <class T>
bool MessengerViewModel::publish(T& member, T value, Field field) {
    // The old engine, and with it its private keys, goes when its last user lets go;
    // there is never no engine.
    if constexpr (IsSharedPtr<T>::value)
        if (!value) return false;
    if constexpr (HasValueEquality<T>::value)
        if (member == value) return false;
    // Stored before anyone is told, so an observer that reads the field back sees the new value.
    member = std::move(value);
    notify(field);
    return true;
}

void MessengerViewModel::fieldChanged(Field field) {
    // Whoever comes to the locked screen finds none of our IDs, bundles or envelopes
    // on the clipboard; a copy made since in another application stays.
    if (field == Field::isLocked && isLocked_) clipboard_.removeOurItem();
}

// ---- setters --------------------------------------------------------------------

#define HALVORN_FIELD_SETTER(name, setter, type, qtType, access, initial)               \
    void MessengerViewModel::setter(type value) {                                       \
        if (publish(name##_, std::move(value), Field::name)) fieldChanged(Field::name); \
    }
// Expands to one setter per published field. A field added to the list gets the same comparison,
// notification and side-effect step without more code here.
HALVORN_PUBLISHED_FIELDS(HALVORN_FIELD_SETTER)
#undef HALVORN_FIELD_SETTER

namespace {

// The answer says whether to notify. Storing counts as a change even over an equal entry, since
// the records cannot be compared; erasing counts only if there was an entry, so clearing an empty
// slot is silent.
template <class Map, class Value>
bool storeOrErase(Map& map, const std::string& key, std::optional<Value> value) {
    if (value) {
        map.insert_or_assign(key, std::move(*value));
        return true;
    }
    return map.erase(key) > 0;
}

}  // namespace

void MessengerViewModel::setPendingReply(const std::string& chatId,
                                         std::optional<ReplyQuote> value) {
    if (storeOrErase(pendingReplyByChat_, chatId, std::move(value)))
        notify(Field::pendingReplyByChat, chatId);
}
void MessengerViewModel::setPendingAttachment(const std::string& chatId,
                                              std::optional<AttachmentSummary> value) {
    if (storeOrErase(pendingAttachmentByChat_, chatId, std::move(value)))
        notify(Field::pendingAttachmentByChat, chatId);
}
void MessengerViewModel::setEditingMessage(const std::string& chatId,
                                           std::optional<ChatMessage> value) {
    if (storeOrErase(editingMessageByChat_, chatId, std::move(value)))
        notify(Field::editingMessageByChat, chatId);
}

// Goes through the setters so that each entry really removed is announced under its own field.
void MessengerViewModel::dropComposerEntries(const std::string& chatId, ComposerEntries which) {
    if (which.reply) setPendingReply(chatId, std::nullopt);
    if (which.attachment) setPendingAttachment(chatId, std::nullopt);
    if (which.edit) setEditingMessage(chatId, std::nullopt);
}

// ---- look-ups and helpers -------------------------------------------------------

namespace {

// Takes out of `items` what `doomed` picks, keeping the order of the rest, and hands
// each taken item to `announce` with its row counted after the earlier removals,
// once the list is in its final state.
template <class T, class Doomed, class Announce>
std::size_t eraseAnnouncingRows(std::vector<T>& items, const Doomed& doomed, Announce announce) {
    const auto first = std::find_if(items.begin(), items.end(), doomed);
    if (first == items.end()) return 0;
    std::vector<std::pair<T, std::size_t>> removed;
    // Everything before this position is final. Survivors are moved down to it one at a time, so
    // the list is compacted in a single pass and keeps its order.
    auto kept = first;
    for (auto it = first; it != items.end(); ++it) {
        if (doomed(*it)) {
            // With A, B, C, D and B and D picked, B is recorded at row 1; C then moves to row 1,
            // and D is recorded at row 2. An observer that removes row 1 and then row 2 from its
            // own list also ends with A, C.
            removed.emplace_back(std::move(*it), static_cast<std::size_t>(kept - items.begin()));
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    items.erase(kept, items.end());
    // Works from the local list of removed items, so an observer that changes the conversations
    // meanwhile does not disturb the announcements still to come.
    for (const auto& [item, row] : removed) announce(item, row);
    return removed.size();
}

}  // namespace

std::size_t MessengerViewModel::removeMessages(
    std::size_t chatIndex, const std::function<bool(const ChatMessage&)>& doomed) {
    // A copy, because observers told during the removal may change the list and leave a reference
    // into it dangling. The index must be valid on entry; it is not checked.
    const std::string chatId = chats_[chatIndex].id;
    return eraseAnnouncingRows(
        chats_[chatIndex].messages, doomed, [&](const ChatMessage& message, std::size_t row) {
            notifyChats(ChatsChange::messageRemoved, chatId, message.id, row);
        });
}

// Only the list itself is changed. Composer entries and the navigation path, which refer to
// conversations by id, are not touched here.
std::size_t MessengerViewModel::removeChats(const std::function<bool(const ChatThread&)>& doomed) {
    return eraseAnnouncingRows(chats_, doomed, [&](const ChatThread& chat, std::size_t row) {
        notifyChats(ChatsChange::chatRemoved, chat.id, std::nullopt, row);
    });
}

// If two conversations shared an id, the first would win. The index holds only until the list
// changes, so look it up again after anything that notifies or suspends.
std::optional<std::size_t> MessengerViewModel::chatIndex(std::string_view chatId) const {
    for (std::size_t i = 0; i < chats_.size(); ++i)
        if (chats_[i].id == chatId) return i;
    return std::nullopt;
}

// The pointer goes straight into the vector; adding or removing conversations can invalidate it.
ChatThread* MessengerViewModel::findChat(std::string_view chatId) {
    const auto index = chatIndex(chatId);
    return index ? &chats_[*index] : nullptr;
}

ChatMessage* MessengerViewModel::findMessage(ChatThread& chat, const Uuid& messageId) {
    // Deliveries, edits and reactions mostly touch recent messages: look from the end.
    for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it)
        if (it->id == messageId) return &*it;
    return nullptr;
}

std::optional<Date> MessengerViewModel::expiryFromNow(std::string_view timerLabel) const {
    const std::optional<double> lifetime = seconds(timerLabel);
    // No known lifetime for the label means no expiry at all, so the sweep leaves such a message
    // alone.
    if (!lifetime) return std::nullopt;
    return wallNow() +
           std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(*lifetime));
}

std::string MessengerViewModel::localTimeHHmm() const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wallNow());
    std::tm local{};
    // Writes into our own structure, where localtime would use one shared by the whole process.
    // The time comes from the scheduler's wall clock, so a manual clock also decides the
    // timestamps.
    localtime_r(&seconds, &local);
    char buffer[8];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return std::string(buffer, length);
}

// Only builds the message; adding and announcing it is the caller's part. No expiry is set, so the
// conversation's timer does not apply unless the caller sets one.
ChatMessage MessengerViewModel::makeSystemMessage(std::string senderName, std::string text,
                                                  std::string statusText) const {
    ChatMessage message;
    message.id = Uuid::random();
    message.isOutgoing = false;
    message.senderName = std::move(senderName);
    message.text = std::move(text);
    message.timestamp = localTimeHHmm();
    message.statusText = std::move(statusText);
    message.stage = DeliveryStage::system;
    return message;
}

// ---- core operations ------------------------------------------------------------

std::vector<const ChatThread*> MessengerViewModel::filteredChats() const {
    // Lowered once here, as lowercasedContains expects. A query of nothing but spaces trims to
    // empty and then filters nothing out.
    const std::string query = text::lowercased(text::trimmed(searchQuery_));
    std::vector<const ChatThread*> pinned;
    std::vector<const ChatThread*> others;
    for (const ChatThread& chat : chats_) {
        bool admitted = false;
        // Archived conversations appear only under their own filter; unread or group ones that are
        // archived are left out of the other views.
        switch (inboxFilter_) {
            case InboxFilter::all:
                admitted = !chat.isArchived;
                break;
            case InboxFilter::unread:
                admitted = !chat.isArchived && chat.unreadCount != 0;
                break;
            case InboxFilter::groups:
                admitted = !chat.isArchived && chat.isGroup;
                break;
            case InboxFilter::archived:
                admitted = chat.isArchived;
                break;
        }
        if (!admitted) continue;
        if (!query.empty() && !lowercasedContains(chat.name, query) &&
            !lowercasedContains(chat.accountId, query))
            continue;
        (chat.isPinned ? pinned : others).push_back(&chat);
    }
    // A stable sort whose only rule is "pinned first".
    pinned.insert(pinned.end(), others.begin(), others.end());
    // The pointers refer to the live list and are good only until it next changes.
    return pinned;
}

// Returns a full copy, messages included, which stays valid through later changes; findThread
// avoids that cost but its pointer does not.
std::optional<ChatThread> MessengerViewModel::thread(std::string_view id) const {
    if (const ChatThread* chat = findThread(id)) return *chat;
    return std::nullopt;
}

const ChatThread* MessengerViewModel::findThread(std::string_view id) const {
    const auto index = chatIndex(id);
    return index ? &chats_[*index] : nullptr;
}

// The task gets its own copy of the text, by which it later recognises whether its toast is still
// the one on show.
void MessengerViewModel::showToast(std::string message) {
    setToastMessage(message);
    toastTask(weak_from_this(), scheduler_, std::move(message));
}

Task MessengerViewModel::toastTask(std::weak_ptr<MessengerViewModel> weakSelf, Scheduler& scheduler,
                                   std::string message) {
    // Toasts are never cancelled: a newer toast simply makes this one find a
    // different text and leave it alone.
    co_await sleepFor(scheduler, 2.4);
    const auto self = weakSelf.lock();
    if (!self) co_return;
    if (self->toastMessage_ == message) self->setToastMessage(std::nullopt);
}

// Called from catch blocks, so it must not throw in turn; building the toast can itself fail, for
// instance when memory runs out.
void MessengerViewModel::reportFailure(const std::exception& error) noexcept {
    try {
        showToast(error.what());
    } catch (const std::exception&) {
        // Not even the toast could be made: the operation's answer alone tells.
    }
}

void MessengerViewModel::regenerateIdentity(std::string_view alias) {
    try {
        // The engine and the new alias are both made before either is published, so a failure in
        // making them leaves the old identity in place.
        std::shared_ptr<const PQCryptoEngine> engine = makeEngine();
        const std::string_view trimmed = text::trimmed(alias);
        std::string newAlias = trimmed.empty() ? std::string("Local Vault") : std::string(trimmed);
        setCryptoEngine(std::move(engine));
        setLocalAlias(std::move(newAlias));
        showToast("Generated new ML-KEM-1024 + Curve25519 identity");
    } catch (const std::exception& error) {
        reportFailure(error);
    }
}

void MessengerViewModel::pushConversation(std::string_view chatId) {
    // Changed in a copy and handed to the setter, which compares it with the current path.
    // Changing the field in place would leave nothing to compare and tell no observer.
    std::vector<std::string> path = navigationPath_;
    path.emplace_back(chatId);
    setNavigationPath(std::move(path));
}

void MessengerViewModel::popConversation() {
    if (navigationPath_.empty()) return;
    std::vector<std::string> path = navigationPath_;
    path.pop_back();
    setNavigationPath(std::move(path));
}

std::string MessengerViewModel::makeInitials(std::string_view name) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        // Without a further space, find gives npos and the minimum turns it into the end of the
        // name; start then passes the size and ends the loop. Repeated spaces give empty pieces,
        // which are skipped.
        const std::size_t end = std::min(name.find(' ', start), name.size());
        if (end > start) pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    // One word gives its first two graphemes, so "vault" becomes "VA". From two words on, the
    // first two give one each: "Night Desk Team" becomes "ND".
    if (pieces.size() < 2) return text::uppercased(text::firstGraphemes(name, 2));
    return text::uppercased(text::firstGraphemes(pieces[0], 1)) +
           text::uppercased(text::firstGraphemes(pieces[1], 1));
}

// Labels must match exactly, including case. An unknown one gives no value, which expiryFromNow
// turns into a message that does not expire.
std::optional<double> MessengerViewModel::seconds(std::string_view label) {
    for (const TimerOption& timer : timers)
        if (timer.label == label) return timer.seconds;
    return std::nullopt;
}

}  // namespace halvorn

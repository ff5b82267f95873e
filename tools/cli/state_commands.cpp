#include "state_commands.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "crypto/base64.h"

namespace halvorn::cli {
namespace {

using VM = MessengerViewModel;

// ---- request fields -------------------------------------------------------------

const Json& argsOf(const Json& request) {
    const auto it = request.find("args");
    // Static because a reference to it is returned. With it, an operation without arguments needs
    // no "args", and one that needs them reports the missing field by name.
    static const Json empty = Json::object();
    if (it == request.end() || it->is_null()) return empty;
    if (!it->is_object()) throw CliError("field \"args\" must be an object");
    return *it;
}

bool requireBool(const Json& object, const char* name) {
    const Json& v = requireField(object, name);
    if (!v.is_boolean())
        throw CliError(std::string("field \"") + name + "\" must be true or false");
    return v.get<bool>();
}

// A fraction form such as 1.0 is refused, since it is read as a floating-point number. Small
// positive integers are also stored as unsigned, so the value is compared, not just the type: 5
// passes, 9223372036854775808 does not.
std::int64_t requireInteger(const Json& object, const char* name) {
    const Json& v = requireField(object, name);
    // The reader keeps integers from 2^63 up as unsigned: refuse them rather than wrap.
    if (!v.is_number_integer() ||
        (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t{INT64_MAX}))
        throw CliError(std::string("field \"") + name +
                       "\" must be an integer from -9223372036854775808 to 9223372036854775807");
    return v.get<std::int64_t>();
}

double requireSeconds(const Json& request, std::int64_t maxSeconds) {
    const Json& v = requireField(request, "seconds");
    // The type test comes first because get<double>() throws on a value that is not a number.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
        throw CliError("field \"seconds\" must be a number of seconds, at least 0");
    // The maximum itself is accepted. It has its own message because the caller can get further by
    // splitting the step.
    if (v.get<double>() > static_cast<double>(maxSeconds))
        throw CliError("field \"seconds\" must be at most " + std::to_string(maxSeconds) +
                       "; move time in several steps");
    return v.get<double>();
}

Uuid requireUuid(const Json& object, const char* name) {
    const auto id = Uuid::fromString(requireString(object, name));
    if (!id) throw CliError(std::string("field \"") + name + "\" must be a UUID");
    return *id;
}

template <class E>
E requireRaw(const Json& object, const char* name) {
    // Enums travel as their raw strings; a string that fromRaw does not know gives an empty value
    // and so an error, never a default.
    const auto value = fromRaw<E>(requireString(object, name));
    if (!value) throw CliError(std::string("field \"") + name + "\" is not one of the raw values");
    return *value;
}

// A published field's new value, read from the request's "value" by the field's type.
bool fieldValue(const Json& request, std::type_identity<bool>) {
    return requireBool(request, "value");
}
// The type_identity argument carries no data. It selects the overload, because functions cannot be
// overloaded on their return type alone.
std::int64_t fieldValue(const Json& request, std::type_identity<std::int64_t>) {
    return requireInteger(request, "value");
}
std::string fieldValue(const Json& request, std::type_identity<std::string>) {
    return requireString(request, "value");
}
OptionalText fieldValue(const Json& request, std::type_identity<OptionalText>) {
    // Leaving "value" out therefore clears the field, just as null does, whereas the other types
    // insist on its presence.
    return optionalString(request, "value");
}
ConversationIds fieldValue(const Json& request, std::type_identity<ConversationIds>) {
    const Json& value = requireField(request, "value");
    if (!value.is_array()) throw CliError("field \"value\" must be a list of conversation ids");
    ConversationIds ids;
    // The list is built completely before it is returned, so one bad element rejects the request
    // and the field keeps its old ids.
    for (const Json& id : value) {
        if (!id.is_string()) throw CliError("field \"value\" must be a list of conversation ids");
        ids.push_back(id.get<std::string>());
    }
    return ids;
}
template <class E>
requires std::is_enum_v<E> E fieldValue(const Json& request, std::type_identity<E>) {
    return requireRaw<E>(request, "value");
}

// ---- state as JSON --------------------------------------------------------------

std::int64_t unixMillis(Date date) {
    // The cast cuts off towards zero: 1999 microseconds after the epoch become 1 millisecond.
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

Json replyJson(const ReplyQuote& reply) {
    // The JSON library turns a braced list into an object when each entry is a pair starting with
    // a string, so each entry must keep that form.
    return Json{{"sender", reply.sender}, {"snippet", reply.snippet}};
}

Json attachmentJson(const AttachmentSummary& a) {
    return Json{{"id", a.id.toString()},
                {"filename", a.filename},
                {"cleanBytes", a.cleanBytes},
                {"cellCount", a.cellCount}};
}

Json messageJson(const ChatMessage& m) {
    // Starting from an object makes a message without reactions show {} instead of null.
    Json reactions = Json::object();
    for (const auto& [reaction, count] : m.reactions) reactions[reaction] = count;
    return Json{
        {"id", m.id.toString()},
        {"isOutgoing", m.isOutgoing},
        {"senderName", m.senderName},
        {"text", m.text},
        {"timestamp", m.timestamp},
        {"statusText", m.statusText},
        {"stage", rawValue(m.stage)},
        {"replyQuote", nullable(m.replyQuote, replyJson)},
        {"attachment", nullable(m.attachment, attachmentJson)},
        {"reactions", std::move(reactions)},
        {"cryptoProofNote", nullable(m.cryptoProofNote)},
        {"expiresAt", nullable(m.expiresAt, [](Date d) { return Json(unixMillis(d)); })},
        {"isViewOnce", m.isViewOnce},
        {"isRevealed", m.isRevealed},
        {"isDeletedForEveryone", m.isDeletedForEveryone},
        {"isEdited", m.isEdited},
    };
}

Json chatJson(const ChatThread& c) {
    // Starting from an array makes an empty conversation show [] instead of null.
    Json messages = Json::array();
    for (const auto& m : c.messages) messages.push_back(messageJson(m));
    return Json{
        {"id", c.id},
        {"name", c.name},
        {"initials", c.initials},
        {"accountId", c.accountId},
        {"peerContactBundle", nullable(c.peerContactBundle)},
        {"isGroup", c.isGroup},
        {"algorithmBadge", c.algorithmBadge},
        {"isVerified", c.isVerified},
        {"disappearingTimer", c.disappearingTimer},
        {"ratchetCounter", c.ratchetCounter},
        {"safetyNumber", c.safetyNumber},
        {"peerReplyPool", c.peerReplyPool},
        {"messages", std::move(messages)},
        {"isPinned", c.isPinned},
        {"isMuted", c.isMuted},
        {"isArchived", c.isArchived},
        {"isBlocked", c.isBlocked},
        {"unreadCount", c.unreadCount},
    };
}

// Turns a map keyed by conversation id into an object with the same keys, passing each value
// through convert. An empty map gives {}.
template <class Map, class F>
Json mapJson(const Map& map, F&& convert) {
    Json out = Json::object();
    for (const auto& [chatId, value] : map) out[chatId] = convert(value);
    return out;
}

// A published field as "state" shows it, by the field's type.
Json fieldJson(bool value) {
    return value;
}
Json fieldJson(std::int64_t value) {
    return value;
}
Json fieldJson(const std::string& value) {
    return value;
}
Json fieldJson(const OptionalText& value) {
    return nullable(value);
}
Json fieldJson(const ConversationIds& value) {
    return value;
}
Json fieldJson(const Date& value) {
    return unixMillis(value);
}
template <class E>
requires std::is_enum_v<E> Json fieldJson(E value) {
    return rawValue(value);
}
Json fieldJson(const EngineRef& engine) {
    // An engine has no JSON form of its own, so it is shown by its identity, in the same shape as
    // the "identity" request. The reference must not be null.
    return identityJson(engine->identity());
}
Json fieldJson(const Conversations& chats) {
    Json out = Json::array();
    for (const auto& c : chats) out.push_back(chatJson(c));
    return out;
}
Json fieldJson(const ReplyQuotesByChat& map) {
    return mapJson(map, replyJson);
}
Json fieldJson(const AttachmentsByChat& map) {
    return mapJson(map, attachmentJson);
}
Json fieldJson(const EditsByChat& map) {
    return mapJson(map, messageJson);
}

}  // namespace

// Exactly one of the two clocks is created, and scheduler_ refers to it. Members are initialised
// in the order they are declared, so the clocks must be declared before scheduler_, and scheduler_
// before clipboard_, which is built on it. The casts give both branches of the conditional the
// common base type.
StateDriver::StateDriver(bool manualClock, std::int64_t maxTimeStep)
    : maxTimeStep_(maxTimeStep),
      manualClock_(manualClock ? std::make_unique<ManualScheduler>() : nullptr),
      realClock_(manualClock ? nullptr : std::make_unique<RealtimeScheduler>()),
      scheduler_(manualClock ? static_cast<Scheduler&>(*manualClock_)
                             : static_cast<Scheduler&>(*realClock_)),
      clipboard_(scheduler_) {}

// Creates the model on this driver's scheduler, clipboard and biometric service. On failure it
// returns the text to report and model_ is not set; nullopt means success.
std::optional<std::string> StateDriver::start() {
    VM::Started started = VM::start(scheduler_, clipboard_, biometrics_);
    if (!started.model) return std::move(started.failure);
    model_ = std::move(started.model);
    return std::nullopt;
}

// Both functions hold this and look up model_ when called, not now. The driver must therefore
// outlive any handler table that received them.
EngineAccess StateDriver::engineAccess() {
    return EngineAccess{
        [this] { return model_->cryptoEngine(); },
        // A bare identity swap: the conversations, alias and toast stay as they are.
        [this] { model_->setCryptoEngine(VM::makeDefaultEngine()); },
    };
}

void StateDriver::catchUp() {
    // Does nothing on the manual clock, where only "advance" moves time, so no task can fall due
    // between requests unnoticed.
    if (realClock_) realClock_->runFor(Scheduler::Duration::zero());
}

// Adds the state requests and then wraps the whole table, including entries put there earlier.
// Call it once, after addEngineCommands: handlers added later would not catch up first, and a
// second call would wrap the earlier ones again.
void StateDriver::addCommands(HandlerTable& table) {
    table["call"] = [this](const Json& r) { return call(r); };
    table["set"] = [this](const Json& r) { return set(r); };
    table["state"] = [this](const Json&) { return state(); };
    table["advance"] = [this](const Json& r) {
        // Each clock has its own request, and the wrong one is refused with a hint instead of
        // being ignored.
        if (!manualClock_) throw CliError("advance needs --manual-clock; use wait");
        manualClock_->advance(requireSeconds(r, maxTimeStep_));
        return Json::object();
    };
    table["wait"] = [this](const Json& r) {
        if (!realClock_) throw CliError("wait needs the real clock; use advance");
        realClock_->runFor(secondsToDuration(requireSeconds(r, maxTimeStep_)));
        return Json::object();
    };
    table["clipboard"] = [this](const Json&) {
        return Json{{"text", nullable(clipboard_.text())}};
    };
    table["biometrics"] = [this](const Json& r) {
        // The mode stays in force for later "unlockWithBiometrics" calls, until another request
        // changes it.
        const std::string mode = requireString(r, "mode");
        using Mode = StandInBiometricService::Mode;
        if (mode == "unavailable")
            biometrics_.setMode(Mode::unavailable);
        else if (mode == "approve")
            biometrics_.setMode(Mode::approve);
        else if (mode == "deny")
            biometrics_.setMode(Mode::deny);
        else
            throw CliError("field \"mode\" must be unavailable, approve or deny");
        return Json::object();
    };
    // On the real clock, tasks that fell due while the driver was reading its input
    // run before the next request is answered.
    for (auto& [name, handler] : table) {
        // The old handler is moved into the new one before the assignment replaces the table
        // entry, so the wrapper owns it and does not call itself.
        handler = [this, inner = std::move(handler)](const Json& r) {
            catchUp();
            return inner(r);
        };
    }
}

// Runs one model operation by name, trying the two tables first and then the operations with other
// signatures. Operations that return nothing answer with an empty object; the others add "result".
// For example, name "togglePin" with args {"chatId": "c1"} finds the member pointer in chatOps,
// calls togglePin("c1") and returns {}.
Json StateDriver::call(const Json& request) {
    const std::string name = requireString(request, "name");
    // Refers either into the request or to the shared empty object; both outlast this call.
    const Json& a = argsOf(request);
    VM& m = *model_;
    Json out = Json::object();
    auto result = [&out](bool value) { out["result"] = value; };

    using ChatOp = void (VM::*)(std::string_view);
    // Operations that take only a conversation id share this table, so another one with that
    // signature needs just an entry here.
    static const std::map<std::string, ChatOp> chatOps{
        {"markChatRead", &VM::markChatRead},     {"toggleVerification", &VM::toggleVerification},
        {"togglePin", &VM::togglePin},           {"toggleMute", &VM::toggleMute},
        {"toggleArchive", &VM::toggleArchive},   {"toggleBlock", &VM::toggleBlock},
        {"resetPQRatchet", &VM::resetPQRatchet}, {"clearChatHistory", &VM::clearChatHistory},
        {"deleteChat", &VM::deleteChat},         {"attachSample", &VM::attachSample},
        {"cancelPending", &VM::cancelPending},   {"pushConversation", &VM::pushConversation},
    };
    using MessageOp = void (VM::*)(const Uuid&, std::string_view);
    // The same scheme for operations on one message, which also need the message's id as a UUID.
    static const std::map<std::string, MessageOp> messageOps{
        {"deleteMessageForMe", &VM::deleteMessageForMe},
        {"deleteMessageForEveryone", &VM::deleteMessageForEveryone},
        {"revealViewOnceMessage", &VM::revealViewOnceMessage},
        {"replyTo", &VM::replyTo},
        {"beginEdit", &VM::beginEdit},
    };

    if (const auto chatOp = chatOps.find(name); chatOp != chatOps.end()) {
        (m.*(chatOp->second))(requireString(a, "chatId"));
    } else if (const auto messageOp = messageOps.find(name); messageOp != messageOps.end()) {
        (m.*(messageOp->second))(requireUuid(a, "messageId"), requireString(a, "chatId"));
    } else if (name == "sendMessage") {
        // The model's own yes or no goes into "result"; a false here is still an answer with "ok"
        // true, as only exceptions make a request fail.
        result(m.sendMessage(requireString(a, "text"), requireString(a, "chatId")));
    } else if (name == "commitEdit") {
        m.commitEdit(requireString(a, "newText"), requireString(a, "chatId"));
    } else if (name == "addReaction") {
        m.addReaction(requireString(a, "reaction"), requireUuid(a, "messageId"),
                      requireString(a, "chatId"));
    } else if (name == "copyWithAutoClear") {
        m.copyWithAutoClear(requireString(a, "text"), requireString(a, "label"));
    } else if (name == "attachStrippedImageData") {
        m.attachStrippedImageData(requireBase64(a, "data"), requireString(a, "filename"),
                                  requireString(a, "chatId"));
    } else if (name == "addContact") {
        // A missing or null nickname is passed as an empty string, so the model cannot tell it
        // from one given as "".
        result(m.addContact(requireString(a, "input"), optionalString(a, "nickname").value_or("")));
    } else if (name == "createGroup") {
        result(
            m.createGroup(requireString(a, "name"), optionalString(a, "membersRaw").value_or("")));
    } else if (name == "updateTimer") {
        m.updateTimer(requireString(a, "label"), requireString(a, "chatId"));
    } else if (name == "unlockWithPIN") {
        result(m.unlockWithPIN(requireString(a, "pin")));
    } else if (name == "unlockWithBiometrics") {
        // The stand-in answers at once, so the completion has run when this returns.
        std::optional<bool> answer;
        m.unlockWithBiometrics([&answer](bool ok) { answer = ok; });
        // An empty optional means the callback has not run, which is kept apart from false, the
        // answer of a prompt that was refused.
        if (!answer) throw CliError("the biometric prompt did not answer");
        result(*answer);
    } else if (name == "popConversation") {
        m.popConversation();
    } else if (name == "sealEnvelope") {
        // "result" is null when the model returns no envelope, so the member is present either
        // way.
        out["result"] = nullable(m.sealEnvelope(optionalString(a, "plaintext").value_or(""),
                                                requireString(a, "chatId")));
    } else if (name == "openEnvelope") {
        out["result"] = m.openEnvelope(optionalString(a, "envelope").value_or("")).view();
    } else if (name == "sampleContactBundle") {
        out["result"] = m.sampleContactBundle(requireString(a, "alias"));
    } else if (name == "panicWipeAllData") {
        m.panicWipeAllData();
    } else if (name == "regenerateIdentity") {
        // Goes through the model and takes an alias, unlike the engine request of the same name,
        // which only swaps the engine through EngineAccess.
        m.regenerateIdentity(requireString(a, "alias"));
    } else if (name == "showToast") {
        m.showToast(requireString(a, "message"));
    } else {
        // No operation has run at this point, so a misspelt name changes nothing.
        throw CliError("unknown operation \"" + name + "\"");
    }
    return out;
}

// Assigns one field. Fields the table marks assignable are tried first, and each match returns at
// once; the three composer maps follow, changed one conversation at a time. The value is converted
// before the setter is called, so a value of the wrong type leaves the model as it was.
Json StateDriver::set(const Json& request) {
    const std::string field = requireString(request, "field");
    VM& m = *model_;

    // Every field the table marks assignable, by its type.
#define HALVORN_CLI_SET(name, setter, type, qtType, access, initial) \
    HALVORN_CLI_SET_##access(name, setter, type)
// The table's access word is pasted onto the macro name. A row marked assignable becomes an if
// that compares the field's name as text and calls its setter with a value of its type.
#define HALVORN_CLI_SET_assignable(name, setter, type)             \
    if (field == #name) {                                          \
        m.setter(fieldValue(request, std::type_identity<type>{})); \
        return Json::object();                                     \
    }
// Rows marked operations or own expand to nothing, so their names fall through to the code below.
// A new access word in the table needs a macro of its own here.
#define HALVORN_CLI_SET_operations(name, setter, type)
#define HALVORN_CLI_SET_own(name, setter, type)
    HALVORN_PUBLISHED_FIELDS(HALVORN_CLI_SET)
#undef HALVORN_CLI_SET
#undef HALVORN_CLI_SET_assignable
#undef HALVORN_CLI_SET_operations
#undef HALVORN_CLI_SET_own

    // One conversation's entry of a composer map.
    const Json& wrapper = request;
    if (field == "pendingReplyByChat") {
        const Json& value = requireField(wrapper, "value");
        // If "value" is not an object, find reports no match, so the caller is told that "chatId"
        // is missing.
        const std::string chatId = requireString(value, "chatId");
        const auto reply = value.find("reply");
        // Leaving "reply" out or giving null removes the pending reply; anything else must hold
        // both sender and snippet.
        if (reply == value.end() || reply->is_null()) {
            m.setPendingReply(chatId, std::nullopt);
        } else {
            m.setPendingReply(chatId, ReplyQuote{requireString(*reply, "sender"),
                                                 requireString(*reply, "snippet")});
        }
    } else if (field == "pendingAttachmentByChat") {
        const Json& value = requireField(wrapper, "value");
        const std::string chatId = requireString(value, "chatId");
        const auto attachment = value.find("attachment");
        if (attachment == value.end() || attachment->is_null()) {
            m.setPendingAttachment(chatId, std::nullopt);
        } else {
            // Read ahead of the other fields because the cell count may be derived from it.
            const std::int64_t cleanBytes = requireInteger(*attachment, "cleanBytes");
            const auto cellCount = attachment->find("cellCount");
            // Without an "id" a random one is made, and without a "cellCount" the model's own
            // calculation supplies it. This applies to missing members only: an explicit null for
            // either is refused.
            m.setPendingAttachment(
                chatId, AttachmentSummary{
                            .id = attachment->contains("id") ? requireUuid(*attachment, "id")
                                                             : Uuid::random(),
                            .filename = requireString(*attachment, "filename"),
                            .cleanBytes = cleanBytes,
                            .cellCount = cellCount != attachment->end()
                                             ? requireInteger(*attachment, "cellCount")
                                             : VM::attachmentCellCount(cleanBytes),
                        });
        }
    } else if (field == "editingMessageByChat") {
        const Json& value = requireField(wrapper, "value");
        const std::string chatId = requireString(value, "chatId");
        const auto messageId = value.find("messageId");
        // Leaving "messageId" out or giving null ends the editing of that conversation's message.
        if (messageId == value.end() || messageId->is_null()) {
            m.setEditingMessage(chatId, std::nullopt);
        } else {
            // The entry is a snapshot of the message, as the composer takes it; only
            // its id counts, so an id the conversation does not hold is kept as is.
            const Uuid id = requireUuid(value, "messageId");
            ChatMessage snapshot;
            snapshot.id = id;
            // An unknown conversation or message leaves the snapshot with default contents and the
            // requested id. A match replaces the snapshot as a whole, and the search stops there.
            if (const auto chat = m.thread(chatId)) {
                for (const auto& message : chat->messages)
                    if (message.id == id) {
                        snapshot = message;
                        break;
                    }
            }
            m.setEditingMessage(chatId, std::move(snapshot));
        }
    } else {
        // Fields that exist but are not assignable end here too, with the same message as unknown
        // names.
        throw CliError("field \"" + field + "\" cannot be set");
    }
    return Json::object();
}

Json StateDriver::state() const {
    const VM& m = *model_;
    Json out = Json::object();
// Each row becomes one member: the field's name is the key, and the type its getter returns
// selects the fieldJson overload. A field of a new type needs an overload before this compiles.
#define HALVORN_CLI_STATE(name, setter, type, qtType, access, initial) \
    out[#name] = fieldJson(m.name());
    HALVORN_PUBLISHED_FIELDS(HALVORN_CLI_STATE)
#undef HALVORN_CLI_STATE
    out["isPrivacyBlurred"] = m.isPrivacyBlurred();
    Json filtered = Json::array();
    // Lists only the ids, in the order the model returns them, so that the conversations are not
    // written out a second time.
    for (const ChatThread* c : m.filteredChats()) filtered.push_back(c->id);
    out["filteredChats"] = std::move(filtered);
    return out;
}

}  // namespace halvorn::cli

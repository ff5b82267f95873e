/*
 * Keeps the message IDs as rows and reads the contents from the view model whenever a role is
 * asked for. One subscription delivers the changes: those of this conversation insert, update or
 * remove a single row, and a reset reads all IDs again. The stored IDs, not the conversation,
 * decide the row count, because the two can differ briefly while a notification is on its way.
 */
#include "app/message_list_model.h"

#include <chrono>

#include "app/qt_values.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;
using ChatsChange = MessengerViewModel::ChatsChange;

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

MessageListModel::MessageListModel(std::shared_ptr<MessengerViewModel> viewModel,
                                   const QString& chatId, QObject* parent)
    : QAbstractListModel(parent), chatId_(chatId), chatKey_(chatId.toStdString()) {
    attach(std::move(viewModel));
}

MessageListModel::~MessageListModel() {
    // The observer captures this object, so it has to go before the members it uses do.
    detach();
}

void MessageListModel::setBridge(MessengerBridge* bridge) {
    if (bridge_ == bridge) return;
    bridge_ = bridge;
    // Shares ownership of the view model, so the rows stay readable even if the bridge is
    // destroyed first.
    attach(bridge ? bridge->viewModel() : nullptr);
    emit bridgeChanged();
}

void MessageListModel::setChatId(const QString& chatId) {
    if (chatId_ == chatId) return;
    chatId_ = chatId;
    chatKey_ = chatId.toStdString();
    // Done before the signal, so a handler of chatIdChanged already finds the new conversation's
    // rows.
    reset();
    emit chatIdChanged();
}

void MessageListModel::attach(std::shared_ptr<MessengerViewModel> viewModel) {
    // Ends the old subscription before the old view model is let go and the rows are replaced.
    detach();
    viewModel_ = std::move(viewModel);
    if (viewModel_)
        subscription_ = viewModel_->addObserver(
            [this](const MessengerViewModel::Change& change) { onChange(change); });
    reset();
}

void MessageListModel::detach() {
    subscription_.reset();
}

const ChatThread* MessageListModel::chat() const {
    // Looked up on every call and not stored, as the conversation may be gone by the next change.
    return viewModel_ ? viewModel_->findThread(chatKey_) : nullptr;
}

void MessageListModel::reset() {
    // count() follows ids_, so the old value has to be taken before the clear.
    const int before = count();
    beginResetModel();
    ids_.clear();
    if (const ChatThread* thread = chat()) {
        ids_.reserve(thread->messages.size());
        for (const ChatMessage& message : thread->messages) ids_.push_back(message.id);
    }
    endResetModel();
    if (count() != before) emit countChanged();
}

int MessageListModel::rowOf(const Uuid& id) const {
    // Deliveries touch the newest messages: look from the end.
    for (int row = count() - 1; row >= 0; --row)
        if (ids_[static_cast<std::size_t>(row)] == id) return row;
    return -1;
}

void MessageListModel::onChange(const MessengerViewModel::Change& change) {
    if (change.field != Field::chats) return;
    // Tested ahead of the chat ID filter, since a replaced set concerns this model whatever ID the
    // change carries.
    if (change.chatsChange == ChatsChange::chatsReset) {
        reset();
        return;
    }
    if (change.chatId != chatKey_) return;

    switch (change.chatsChange) {
        case ChatsChange::chatsReset:
        case ChatsChange::chatInserted:
        case ChatsChange::chatRemoved:
            // The conversation came or went as a whole.
            reset();
            return;
        case ChatsChange::chatUpdated:
            // The roles read message fields only, so a change to the conversation itself repaints
            // no row.
            return;
        case ChatsChange::messageInserted: {
            const ChatThread* thread = chat();
            // The conversation already holds the new message, so it must be exactly one longer
            // than the rows. With 5 rows and index 5, a conversation of 6 appends row 5, while one
            // of 7 leads to a reset.
            const std::size_t at = change.index;
            // A row count out of step with the conversation means a missed change:
            // read the whole list again rather than guess.
            if (!thread || at > ids_.size() || thread->messages.size() != ids_.size() + 1 ||
                at >= thread->messages.size()) {
                reset();
                return;
            }
            const int row = static_cast<int>(at);
            // ids_ may change only between the begin and end calls, as views compare the rows
            // before and after.
            beginInsertRows({}, row, row);
            ids_.insert(ids_.begin() + row, thread->messages[at].id);
            endInsertRows();
            emit countChanged();
            return;
        }
        case ChatsChange::messageUpdated: {
            if (!change.messageId) return;
            const int row = rowOf(*change.messageId);
            // A message without a row has nothing to repaint.
            if (row < 0) return;
            const QModelIndex at = index(row);
            // Without a list of roles, views take every role of the row as changed.
            emit dataChanged(at, at);
            return;
        }
        case ChatsChange::messageRemoved: {
            // The index counts only if the change names no message or that row holds the named
            // one. With rows A, B, C and a change naming C at index 1, row 1 holds B, so the
            // search gives 2. An ID that is not found gives -1 and leads to a reset.
            int row = static_cast<int>(change.index);
            if (change.messageId &&
                (change.index >= ids_.size() || ids_[change.index] != *change.messageId))
                row = rowOf(*change.messageId);
            if (row < 0 || row >= count()) {
                reset();
                return;
            }
            beginRemoveRows({}, row, row);
            ids_.erase(ids_.begin() + row);
            endRemoveRows();
            emit countChanged();
            return;
        }
    }
}

const ChatMessage* MessageListModel::messageAt(int row) const {
    if (row < 0 || row >= count()) return nullptr;
    const ChatThread* thread = chat();
    if (!thread) return nullptr;
    const Uuid& id = ids_[static_cast<std::size_t>(row)];
    const auto at = static_cast<std::size_t>(row);
    // Rows and messages normally line up, so the same position is tried before the full search.
    if (at < thread->messages.size() && thread->messages[at].id == id) return &thread->messages[at];
    // Between the removals of one operation the rows lag behind the state by a few.
    for (const ChatMessage& message : thread->messages)
        if (message.id == id) return &message;
    return nullptr;
}

namespace {

// std::map orders UTF-8 keys bytewise, which is code-point order.
QVariantList reactionList(const ChatMessage& message) {
    QVariantList reactions;
    for (const auto& [text, count] : message.reactions)
        reactions.append(QVariantMap{{QStringLiteral("text"), toQString(text)},
                                     {QStringLiteral("count"), static_cast<qlonglong>(count)}});
    return reactions;
}

double millisecondsSinceEpoch(Date date) {
    // Cuts off what is below a millisecond: 1,500,900 microseconds give 1500.
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    // A row about to be removed reads as an empty message, which keeps its bubble
    // drawable until the removal arrives.
    ChatMessage gone;
    const ChatMessage* found = messageAt(index.row());
    // The empty message keeps the row's own ID, so messageId reads the same until the row goes.
    if (!found) gone.id = ids_[static_cast<std::size_t>(index.row())];
    const ChatMessage& m = found ? *found : gone;
    switch (role) {
// The value expressions in the header's role list refer to a message named `m`, so the variable
// above must keep that name.
#define HALVORN_MESSAGE_ROLE_DATA(role, Name, value) \
    case Name##Role:                                 \
        return QVariant::fromValue(value);
        HALVORN_MESSAGE_ROLES(HALVORN_MESSAGE_ROLE_DATA)
#undef HALVORN_MESSAGE_ROLE_DATA
        default:
            return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    // Built from the same list as the enum and data(), so a role added there is named here too:
    // MessageIdRole becomes "messageId".
    return {
#define HALVORN_MESSAGE_ROLE_NAME(role, Name, value) {Name##Role, #role},
        HALVORN_MESSAGE_ROLES(HALVORN_MESSAGE_ROLE_NAME)
#undef HALVORN_MESSAGE_ROLE_NAME
    };
}

QVariantMap MessageListModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= count()) return map;
    const QModelIndex at = index(row);
    // Goes through data() for every role, so a script reads what a delegate would.
    const auto roles = roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    return map;
}

int MessageListModel::indexOf(const QString& messageId) const {
    const auto id = Uuid::fromString(messageId.toStdString());
    // Text that does not parse as an ID gives -1, just like an ID without a row.
    return id ? rowOf(*id) : -1;
}

}  // namespace halvorn::app

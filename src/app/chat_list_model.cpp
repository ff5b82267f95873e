/*
 * Caches only the ids of the visible rows in ids_ and looks up names, flags and last messages in
 * the view model when a view asks for them. View model notifications enter through onChange(),
 * which chooses between replacing all rows, bringing them in line step by step, and announcing new
 * data for one row. Once views can be attached, ids_ is edited only between the matching begin and
 * end calls of QAbstractListModel, so that views can follow each step. count() is the size of
 * ids_, so countChanged() is emitted after the edits are finished.
 */
#include "app/chat_list_model.h"

#include <algorithm>
#include <set>

#include "app/qt_values.h"

namespace halvorn::app {

using Field = MessengerViewModel::Field;
using ChatsChange = MessengerViewModel::ChatsChange;

ChatListModel::ChatListModel(std::shared_ptr<MessengerViewModel> viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(std::move(viewModel)) {
    // The rows are filled before the observer is added, so the first change is compared with a
    // real list.
    ids_ = currentIds();
    subscription_ = viewModel_->addObserver(
        [this](const MessengerViewModel::Change& change) { onChange(change); });
}

ChatListModel::~ChatListModel() = default;

std::vector<std::string> ChatListModel::currentIds() const {
    std::vector<std::string> ids;
    for (const ChatThread* chat : viewModel_->filteredChats()) ids.push_back(chat->id);
    return ids;
}

const ChatThread* ChatListModel::chatFor(const std::string& id) const {
    return viewModel_->findThread(id);
}

void ChatListModel::onChange(const MessengerViewModel::Change& change) {
    switch (change.field) {
        case Field::chats:
            // A replaced conversation set can leave the same ids with other contents, which sync()
            // would take for no change.
            if (change.chatsChange == ChatsChange::chatsReset) {
                reset();
                return;
            }
            switch (change.chatsChange) {
                case ChatsChange::messageInserted:
                case ChatsChange::messageUpdated:
                case ChatsChange::messageRemoved:
                    // Messages decide neither which rows show nor their order (an unread
                    // count that changes comes as its own chatUpdated): only the row's last
                    // message may differ, and a delivery must not refilter the inbox.
                    updateRow(change.chatId);
                    return;
                case ChatsChange::chatInserted:
                case ChatsChange::chatRemoved:
                    sync();  // brings its own rows
                    return;
                default:
                    // The order matters: the change may have moved the row or brought it into the
                    // filter, and updateRow() must look it up at its new place. If the chat was
                    // filtered out, updateRow() finds nothing and stays silent.
                    sync();
                    updateRow(change.chatId);
                    return;
            }
        case Field::searchQuery:
        case Field::inboxFilter:
            sync();
            return;
        default:
            return;
    }
}

void ChatListModel::reset() {
    const int before = count();
    beginResetModel();
    ids_ = currentIds();
    endResetModel();
    if (count() != before) emit countChanged();
}

// Example: with ids_ A, B, C, D and target C, A, E, the first loop removes D and then B, leaving
// A, C. The second moves C from 1 to 0, finds A already in place at 1, and inserts E at 2.
void ChatListModel::sync() {
    const std::vector<std::string> target = currentIds();
    if (target == ids_) return;
    const int before = count();

    // Ids are unique in a sane list; if not, a reset is the only honest update.
    const std::set<std::string> targetSet(target.begin(), target.end());
    // The set drops repeats, so a smaller size means a duplicate: A, A gives 1 against 2. The
    // matching below goes by id and could not tell such rows apart.
    if (targetSet.size() != target.size()) {
        reset();
        return;
    }

    // Remove the rows that left, back to front so indexes stay valid.
    for (int row = count() - 1; row >= 0; --row) {
        if (targetSet.count(ids_[static_cast<std::size_t>(row)]) == 0) {
            beginRemoveRows({}, row, row);
            ids_.erase(ids_.begin() + row);
            endRemoveRows();
        }
    }
    // Then walk the target order: a row already present elsewhere moves up into
    // place, a new one is inserted.
    for (std::size_t i = 0; i < target.size(); ++i) {
        // Rows before i already match the target, and each pass leaves at least i + 1 rows, so the
        // search below never starts past the end.
        if (i < ids_.size() && ids_[i] == target[i]) continue;
        const auto found =
            std::find(ids_.begin() + static_cast<std::ptrdiff_t>(i), ids_.end(), target[i]);
        const int to = static_cast<int>(i);
        if (found != ids_.end()) {
            const int from = static_cast<int>(found - ids_.begin());
            // The row at i did not match, so from is always greater than to. For such an upward
            // move Qt's destination row is also the final index; a downward move would need one
            // more.
            beginMoveRows({}, from, from, {}, to);
            // The id is taken out first because erase() invalidates found.
            std::string id = std::move(*found);
            ids_.erase(found);
            ids_.insert(ids_.begin() + to, std::move(id));
            endMoveRows();
        } else {
            beginInsertRows({}, to, to);
            ids_.insert(ids_.begin() + to, target[i]);
            endInsertRows();
        }
    }
    // Compared once at the end, so pure moves, or one removal balanced by one insertion, emit
    // nothing.
    if (count() != before) emit countChanged();
}

void ChatListModel::updateRow(const std::string& chatId) {
    const auto found = std::find(ids_.begin(), ids_.end(), chatId);
    if (found == ids_.end()) return;
    const QModelIndex at = index(static_cast<int>(found - ids_.begin()));
    // No role list is passed, which tells views that any role of the row may have changed.
    emit dataChanged(at, at);
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const ChatThread* chat = chatFor(ids_[static_cast<std::size_t>(index.row())]);
    // The thread can be gone from the view model while its id is still in ids_, until the next
    // sync.
    if (!chat) return {};
    const ChatMessage* last = chat->messages.empty() ? nullptr : &chat->messages.back();
    switch (role) {
        case ChatIdRole:
            return toQString(chat->id);
        case NameRole:
            return toQString(chat->name);
        case InitialsRole:
            return toQString(chat->initials);
        case AccountIdRole:
            return toQString(chat->accountId);
        case IsGroupRole:
            return chat->isGroup;
        case IsVerifiedRole:
            return chat->isVerified;
        case DisappearingTimerRole:
            return toQString(chat->disappearingTimer);
        case IsPinnedRole:
            return chat->isPinned;
        case IsMutedRole:
            return chat->isMuted;
        case IsArchivedRole:
            return chat->isArchived;
        case IsBlockedRole:
            return chat->isBlocked;
        case UnreadCountRole:
            return static_cast<qlonglong>(chat->unreadCount);
        case HasMessagesRole:
            // Lets a view tell a chat without messages from one whose last message has empty text,
            // as both give an empty string below.
            return last != nullptr;
        case LastMessageTextRole:
            return last ? toQString(last->text) : QString();
        case LastMessageTimeRole:
            return last ? toQString(last->timestamp) : QString();
        default:
            return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
    return {
        {ChatIdRole, "chatId"},
        {NameRole, "name"},
        {InitialsRole, "initials"},
        {AccountIdRole, "accountId"},
        {IsGroupRole, "isGroup"},
        {IsVerifiedRole, "isVerified"},
        {DisappearingTimerRole, "disappearingTimer"},
        {IsPinnedRole, "isPinned"},
        {IsMutedRole, "isMuted"},
        {IsArchivedRole, "isArchived"},
        {IsBlockedRole, "isBlocked"},
        {UnreadCountRole, "unreadCount"},
        {HasMessagesRole, "hasMessages"},
        {LastMessageTextRole, "lastMessageText"},
        {LastMessageTimeRole, "lastMessageTime"},
    };
}

// A row outside 0 to count() - 1 gives an empty map; values come through data(), so scripts see
// what views see.
QVariantMap ChatListModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= count()) return map;
    const QModelIndex at = index(row);
    const auto roles = roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(at, it.key()));
    return map;
}

int ChatListModel::indexOf(const QString& chatId) const {
    const std::string id = chatId.toStdString();
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

}  // namespace halvorn::app

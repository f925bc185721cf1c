// The to-do, signature and signee as an activity left them. Each object shares
// its message with the activity (the related-object map): neither outlives
// the message, whichever of them is released first.
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVFeedLookup.h"
#include "core/reflection/CCacheProto.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodo.h"

namespace {

constexpr int kTodoSnapshotType = 6;
constexpr int kSignatureSnapshotType = 22;
constexpr int kSigneeSnapshotType = 23;

// The id of an object inside an activity: the activity's and the object's
// sequences in the order the type wants, else the object's client uuid.
std::string SnapshotId(uint64_t sequence, uint64_t prefix, const std::string& client_uuid, uint64_t feed_sequence,
                       uint64_t object_sequence, int type) {
  if (object_sequence == 0) return CCacheUtil::ChangePrefixedObjectIdType(client_uuid, feed_sequence, type);
  return CCacheUtil::MakePrefixedSequenceObjectId(sequence, prefix, type);
}

}  // namespace

std::string CQVFeed::GetActivityTodoId() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.todos_size() == 0) return std::string();
  const BoardTodo& todo = snapshot.todos(0);
  const uint64_t s = GetSequence();
  return SnapshotId(s, todo.sequence(), todo.client_uuid(), s, todo.sequence(), kTodoSnapshotType);
}

std::string CQVFeed::GetFeedSignatureId() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.signatures_size() == 0) return std::string();
  const BoardSignature& signature = snapshot.signatures(0);
  const uint64_t s = GetSequence();
  return SnapshotId(signature.sequence(), s, signature.client_uuid(), s, signature.sequence(),
                    kSignatureSnapshotType);
}

std::string CQVFeed::GetFeedSigneeId() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.signatures_size() == 0 || snapshot.signatures(0).signees_size() == 0) return std::string();
  const BoardSignee& signee = snapshot.signatures(0).signees(0);
  const uint64_t s = GetSequence();
  return SnapshotId(signee.sequence(), s, signee.client_uuid(), s, signee.sequence(), kSigneeSnapshotType);
}

void CQVFeed::SetRelatedObject(const std::string& key, std::shared_ptr<const google::protobuf::Message> message) {
  if (!key.empty() && message) m_relatedObjects[key] = std::move(message);
}

CQVTodoPtr CQVFeed::GetActivityTodo() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const int type = static_cast<int>(GetFeedType());
  if (!board || !IsTodoFeedType(type) || GetSnapshot().todos_size() == 0) return nullptr;
  const Board& snapshot = GetSnapshot();
  const BoardTodo& todo = snapshot.todos(0);
  const std::string id = GetActivityTodoId();
  if (auto existing = std::dynamic_pointer_cast<CQVTodo>(board->GetItemObject(id))) return existing;
  // A rebuild releases this activity's hold on the previous message; an
  // object still alive elsewhere keeps its own.
  m_relatedObjects.erase(id);
  const BoardTodo* current = feedlookup::FindKeyed(board->GetContent().todos(), todo.sequence(), todo.client_uuid());
  if (!current) return nullptr;
  // The activity's own copy wins: a server snapshot carries no local
  // revision, which the guarded merge would need to take any of its fields.
  auto message = std::make_shared<BoardTodo>(*current);
  CCacheProto::ForceMergeRevisionedData(&todo, message.get());
  if (type == FEED_TODO_ASSIGN) {
    // The assignee is the one the activity names, not the current one.
    message->clear_assignee();
    message->clear_assignee_sequence();
    const BoardUser* user = snapshot.users_size() > 0 ? &snapshot.users(0) : nullptr;
    if (user && (user->sequence() != 0 || user->user().groups_size() > 0)) {
      *message->mutable_assignee()->mutable_user() = user->user();
      *message->mutable_assignee()->mutable_group() = user->group();
      message->set_assignee_sequence(user->sequence());
    } else {
      message->mutable_assignee()->set_is_null(true);
    }
  }
  auto object = std::make_shared<CQVTodo>(board, message, snapshot.id());
  board->SaveItemObject(object, id);
  SetRelatedObject(id, message);
  return object;
}

CQVBoardSignaturePtr CQVFeed::GetFeedSignatureFile() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!board || snapshot.signatures_size() == 0) return nullptr;
  const std::string id = GetFeedSignatureId();
  if (auto existing = std::dynamic_pointer_cast<CQVBoardSignature>(board->GetItemObject(id))) return existing;
  const BoardSignature& left = snapshot.signatures(0);
  const BoardSignature* current = feedlookup::FindBySequence(board->GetContent().signatures(), left);
  if (!current) return nullptr;
  // Merged by key: a plain merge would append the activity's signees and
  // pages to the current ones, listing each twice and out of sequence order.
  auto message = std::make_shared<BoardSignature>(*current);
  CCacheProto::ForceMergeRevisionedData(&left, message.get());
  if (!left.has_status()) message->clear_status();
  auto object = std::make_shared<CQVBoardSignature>(board, weak_from_this(), message);
  board->SaveItemObject(object, id);
  SetRelatedObject(id, message);
  return object;
}

CQVBoardSigneePtr CQVFeed::GetFeedSignatureSignee() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!board || snapshot.signatures_size() == 0 || snapshot.signatures(0).signees_size() == 0) return nullptr;
  CQVBoardSignaturePtr signature = GetFeedSignatureFile();
  if (!signature) return nullptr;
  const std::string id = GetFeedSigneeId();
  if (auto existing = std::dynamic_pointer_cast<CQVBoardSignee>(board->GetItemObject(id))) return existing;
  const BoardSignee& left = snapshot.signatures(0).signees(0);
  const BoardSignature* current = feedlookup::FindBySequence(board->GetContent().signatures(), snapshot.signatures(0));
  if (!current || !feedlookup::FindBySequence(current->signees(), left)) return nullptr;
  // The signee reads its record from the signature's merged message: it is
  // held under the signee's id too, so the signee leaves the board with it.
  auto object = std::make_shared<CQVBoardSignee>(board, signature, left.sequence(), left.client_uuid());
  board->SaveItemObject(object, id);
  auto message = m_relatedObjects.find(GetFeedSignatureId());
  if (message != m_relatedObjects.end()) SetRelatedObject(id, message->second);
  return object;
}

void CQVFeed::GetSnapshotSignees(std::vector<const BoardSignee*>& signees) {
  const Board& snapshot = GetSnapshot();
  if (!m_board.lock() || snapshot.signatures_size() == 0 || snapshot.signatures(0).signees_size() == 0) return;
  GetFeedSignatureFile();
  for (const BoardSignee& signee : snapshot.signatures(0).signees()) signees.push_back(&signee);
}

void CQVFeed::GetSnapshotSignaturePages(std::vector<const BoardPage*>& pages) {
  const Board& snapshot = GetSnapshot();
  if (!m_board.lock() || snapshot.signatures_size() == 0 || snapshot.signatures(0).pages_size() == 0) return;
  GetFeedSignatureFile();
  for (const BoardPage& page : snapshot.signatures(0).pages()) pages.push_back(&page);
}

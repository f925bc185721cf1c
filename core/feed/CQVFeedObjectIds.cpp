// The id of the object an activity concerns, by which to-dos, flows and the
// board key their activity lists.
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVFeedLookup.h"
#include "core/util/CCacheUtil.h"

namespace {

// Type codes that MakeObjectSequenceId writes into an id: kFlowKind when asked for kind 20,
// kListKind for any other kind.
constexpr int kListKind = 1;
constexpr int kFlowKind = 12;

// The element the activity concerns: the board's current one for a server
// activity, the snapshot's own for a local one.
template <class T>
const T* Current(const ObjectFeed& feed, const google::protobuf::RepeatedPtrField<T>& content,
                 const T& left) {
  // The pointer then leads into the snapshot, so it lives no longer than the activity's message.
  // The look-up below can return null, which callers must allow for.
  if (!feed.has_sequence()) return &left;
  return feedlookup::FindKeyed(content, left.sequence(), std::string());
}

// Reads the field by reflection, so one function serves every element type. Null gives an empty
// string, which lets callers pass a look-up's result straight in.
std::string ClientUuidOf(const google::protobuf::Message* message) {
  if (!message) return std::string();
  const auto* field = message->GetDescriptor()->FindFieldByName("client_uuid");
  return field ? message->GetReflection()->GetString(*message, field) : std::string();
}

// The client uuid of a to-do's attachment or comment that an activity names,
// as the board's to-do holds it now; null when the board's to-do lacks it.
template <class T>
const T* CurrentChild(const BoardTodo* current, const google::protobuf::RepeatedPtrField<T>& current_children,
                      const T& left) {
  // Without the board's to-do, or for a child that has no sequence yet, the snapshot's own child
  // is the answer.
  if (!current || left.sequence() == 0) return &left;
  return feedlookup::FindBySequence(current_children, left);
}

}  // namespace

std::string CQVFeed::GetObjectClientUuid(const IQVBoardHost* board, const ObjectFeed& feed) {
  if (!board || !feed.has_board()) return std::string();
  const Board& snapshot = feed.board();
  const Board& content = board->GetContent();
  switch (feed.type()) {
    case FEED_BOARD_NAME_CHANGE:
      // A rename is keyed by the new name itself, so two renames to the same name get the same
      // key.
      return snapshot.name();
    case FEED_BOARD_COMMENT: {
      if (snapshot.comments_size() == 0) return std::string();
      const BoardComment& comment = snapshot.comments(0);
      // Decided by the comment's own sequence, not by the activity's as in Current.
      if (comment.sequence() == 0) return comment.client_uuid();
      return ClientUuidOf(feedlookup::FindKeyed(content.comments(), comment.sequence(), std::string()));
    }
    case FEED_PAGES_CREATE:
    case FEED_PAGES_CREATE_WITH_ANNOTATION: {
      if (snapshot.resources_size() > 0) {
        return ClientUuidOf(Current(feed, content.resources(), snapshot.resources(0)));
      }
      if (snapshot.pages_size() == 0) return std::string();
      const BoardPage* page = Current(feed, content.pages(), snapshot.pages(0));
      if (!page) return std::string();
      // Pages of one group share its key: two pages with page_group "g1" both give "g1", and a
      // page without a group gives its own uuid.
      return page->page_group().empty() ? page->client_uuid() : page->page_group();
    }
    case FEED_PAGES_DELETE: {
      if (snapshot.pages_size() == 0) return std::string();
      std::string uuid = ClientUuidOf(Current(feed, content.pages(), snapshot.pages(0)));
      // The suffix keeps a page's deletion apart from its other activities. An empty uuid stays
      // empty, so that unresolved pages do not all meet under the bare suffix.
      return uuid.empty() ? uuid : uuid + "-DELETE-PAGE";
    }
    case FEED_PAGES_COMMENT: {
      if (snapshot.pages_size() == 0 || snapshot.pages(0).comments_size() == 0) return std::string();
      const BoardComment& comment = snapshot.pages(0).comments(0);
      if (!feed.has_sequence()) return comment.client_uuid();
      const BoardPage* page = Current(feed, content.pages(), snapshot.pages(0));
      return page ? ClientUuidOf(feedlookup::FindKeyed(page->comments(), comment.sequence(), std::string()))
                  : std::string();
    }
    default:
      if (IsTodoFeedType(feed.type()) && snapshot.todos_size() > 0) {
        return ClientUuidOf(Current(feed, content.todos(), snapshot.todos(0)));
      }
      return std::string();
  }
}

// Activities with the same id fall together in a list, so this decides what is grouped: non-to-do
// activities by their object, to-do attachments and comments by that child, and a to-do's creation
// by the to-do.
std::string CQVFeed::MakeObjectSequenceId(const IQVBoardHost* board, const ObjectFeed& feed, int kind) {
  const int type_code = kind == 20 ? kFlowKind : kListKind;
  const auto retyped = [&](const std::string& text) { return CCacheUtil::ChangeObjectIdType(text, type_code); };
  // A server activity falls back to an id of its own, such as MakeSequenceObjectId(42, 0) for
  // sequence 42; a local one uses its object's uuid.
  const auto fallback = [&]() {
    if (feed.has_sequence()) return CCacheUtil::MakeSequenceObjectId(feed.sequence(), 0);
    return retyped(GetObjectClientUuid(board, feed));
  };
  const int type = feed.type();
  const Board& snapshot = feed.board();
  if (!IsTodoFeedType(type) || snapshot.todos_size() == 0) {
    return retyped(GetObjectClientUuid(board, feed));
  }
  const BoardTodo& todo = snapshot.todos(0);
  const BoardTodo* current = board ? feedlookup::FindBySequence(board->GetContent().todos(), todo) : nullptr;
  // The default instance lets the child lists be named below without a to-do; CurrentChild sees
  // the null and returns before searching them.
  const BoardTodo& none = BoardTodo::default_instance();
  const BoardTodo& now = current ? *current : none;
  if (type == FEED_TODO_ATTACHMENT && todo.references_size() > 0) {
    const BoardReference* reference = CurrentChild(current, now.references(), todo.references(0));
    return reference ? retyped(reference->client_uuid()) : fallback();
  }
  if (type == FEED_TODO_COMMENT && todo.comments_size() > 0) {
    const BoardComment* comment = CurrentChild(current, now.comments(), todo.comments(0));
    return comment ? retyped(comment->client_uuid()) : fallback();
  }
  if (type == FEED_TODO_CREATE) return retyped(GetObjectClientUuid(board, feed));
  // Other to-do changes end here, so each server activity of this sort keeps a separate id.
  return fallback();
}

std::string CQVFeed::GetObjectSequenceId(int kind) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  // A missing message becomes the default instance, which has no board and so yields an empty
  // uuid.
  return MakeObjectSequenceId(board.get(), feed ? *feed : ObjectFeed::default_instance(), kind);
}

// One comment of a board: a BoardComment of the board's content (a board
// comment), of a page (a page or position comment) or of a to-do (a to-do
// comment). Its owner makes and keeps it; the comment holds the board and
// its owner weakly and sends no server request of its own.
//
// While the user's changes of the comment wait for the server it answers
// from its own copy: its owner's record with those changes merged over it by
// key, oldest first, replaced whole on each recomputation.
//
// Held by CQVCommentPtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardComment;
class CQVBoard;
class CQVBoardUser;
class CQVFeed;
class CQVPage;
class CQVTodo;
class QVReply;
struct QVPropertyRead;
template <class T>
class QVPropertyTable;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;

class CQVComment : public CQVBoardRecordItem {
 public:
  // The kinds of comment.
  static constexpr int kBoardComment = 10;
  static constexpr int kPageComment = 20;
  static constexpr int kPositionComment = 30;
  static constexpr int kTodoComment = 40;

  // The comment of that key among the board's comments.
  CQVComment(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid);
  // Among the page's comments.
  CQVComment(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVPage>& page, uint64_t sequence,
             std::string client_uuid, bool is_position_comment);
  // Among the to-do's comments.
  CQVComment(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVTodo>& todo, uint64_t sequence,
             std::string client_uuid);
  ~CQVComment() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // A comment has no lists: a failure.
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // Rebuilds the own copy from the owner's record and the waiting changes;
  // a change may carry the comment in the board's comments, in its first
  // page's or in its first to-do's.
  void UpdateCurrentObject() override;
  static bool IsReservedProperty(const std::string& name);

  // The record as the model layer sees it; null when the owner or the record
  // is gone. Valid until the content or the comment's changes change next.
  const BoardComment* GetBoardComment();
  // Follows the record of that key (a push numbered or changed it).
  void SetBoardComment(const BoardComment& record);
  int GetKind() const { return m_kind; }
  std::shared_ptr<CQVPage> GetPage() const { return m_page.lock(); }
  std::shared_ptr<CQVTodo> GetTodo() const { return m_todo.lock(); }
  // The feed that created the comment; may be empty.
  CQVFeedPtr GetFeed() const { return m_feed; }
  void SetFeed(CQVFeedPtr feed) { m_feed = std::move(feed); }

  // A position comment that is not a reply.
  bool IsPositionComment();
  bool IsPositionCommentReply();
  bool IsBoardComment() const { return m_kind == kBoardComment; }
  bool IsPageComment() const { return !m_page.expired(); }
  bool IsTodoComment() const { return !m_todo.expired(); }
  bool HasRichText();
  bool IsServerComment();
  std::string GetText();
  // The server URL of the comment's media, with the user's credentials and,
  // on a board opened through a view token, the token as "t"; a local file
  // while the media waits for its upload; empty without media.
  std::string GetMediaUrl();
  // The member object of the comment's author; null when the board is gone.
  std::shared_ptr<CQVBoardUser> GetActor();

 private:
  // The reserved property names and their getters.
  static const QVPropertyTable<CQVComment>& Properties();
  CQVComment(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid, int kind);

  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  // The record in the owner's current content.
  const BoardComment* GetOwnerComment();
  CQVVariant GetHasMediaProperty();
  CQVVariant GetCanEditProperty();
  CQVVariant GetCanShareProperty();
  CQVVariant GetMediaDurationProperty();
  CQVVariant GetMediaSizeProperty();
  CQVVariant GetActorProperty(QVPropertyRead& read);
  CQVVariant GetPageProperty();

  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVPage> m_page;
  std::weak_ptr<CQVTodo> m_todo;
  CQVFeedPtr m_feed;
  int m_kind;
  // The owner's record with the waiting changes; null while none waits.
  std::shared_ptr<const BoardComment> m_localComment;
};

using CQVCommentPtr = std::shared_ptr<CQVComment>;

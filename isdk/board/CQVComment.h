// One comment of a board: a BoardComment of the board's content (a board
// comment), of a page (a page or position comment) or of a to-do (a to-do
// comment). Its owner makes and keeps it; the comment holds the board and
// its owner weakly and sends no server request of its own.
//
// Held by CQVCommentPtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardComment;
class CQVBoard;
class CQVFeed;
class CQVPage;
class CQVTodo;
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

  // The record in its owner's current content; null when the owner or the
  // record is gone.
  const BoardComment* GetBoardComment();
  int GetKind() const { return m_kind; }
  std::shared_ptr<CQVPage> GetPage() const { return m_page.lock(); }
  std::shared_ptr<CQVTodo> GetTodo() const { return m_todo.lock(); }
  // The feed that created the comment; may be empty.
  CQVFeedPtr GetFeed() const { return m_feed; }
  void SetFeed(CQVFeedPtr feed) { m_feed = std::move(feed); }

 private:
  CQVComment(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid, int kind);

  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVPage> m_page;
  std::weak_ptr<CQVTodo> m_todo;
  CQVFeedPtr m_feed;
  int m_kind;
  std::unique_ptr<BoardComment> m_localComment;  // the record with the offline changes
};

using CQVCommentPtr = std::shared_ptr<CQVComment>;

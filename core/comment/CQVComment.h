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
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/page/CQVPageDownloads.h"

class BoardComment;
class CQVBoardResource;
class CQVFeed;
class CQVPage;
class CQVTodo;
class IQVBoardHost;
class User;
class QVReply;
struct QVPropertyRead;
template <class T>
class QVPropertyTable;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;

class CQVComment : public CQVBoardRecordItem,
                   public CQVResourcesMgrDelegateBase,
                   public std::enable_shared_from_this<CQVComment> {
 public:
  // The kinds of comment.
  static constexpr int kBoardComment = 10;
  static constexpr int kPageComment = 20;
  static constexpr int kPositionComment = 30;
  static constexpr int kTodoComment = 40;

  // The comment of that key among the board's comments.
  CQVComment(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid);
  // Among the page's comments.
  CQVComment(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVPage>& page, uint64_t sequence,
             std::string client_uuid, bool is_position_comment);
  // Among the to-do's comments.
  CQVComment(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVTodo>& todo, uint64_t sequence,
             std::string client_uuid);
  ~CQVComment() override;
  // The activity that made it.
  void ReleaseLinks() override;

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
  // What the comment was made about, besides its owner.
  bool HasOriginalPageGroup();
  bool HasOriginalSignature();
  bool HasOriginalSession();
  bool HasOriginalTransaction();
  std::string GetText();
  // The author's name as shown: the member's display name (board or
  // organisation member), the comment's own `user` name without an author
  // object; empty for another kind of author.
  std::string GetActorName();
  // The server URL of the comment's media, with the user's credentials and,
  // on a board opened through a view token, the token as "t"; a local file
  // while the media waits for its upload; empty without media.
  std::string GetMediaUrl();
  // A local path of the media: 10000 with the path (a link to the cached
  // file, or the local recording), 10001 while its download runs (whose end
  // answers the read waiting under the request id), 10002 when it cannot be
  // had.
  long GetMediaPath(const std::string& request_id, const std::string& property, std::string& path);
  // The object of the comment's author: the member of the author's first
  // organisation when it is loaded, else the board's member, else a feed
  // user made for the author; null when the board is gone.
  QVItemObjectPtr GetActor();

 private:
  // The reserved property names and their getters.
  static const QVPropertyTable<CQVComment>& Properties();
  CQVComment(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid, int kind);

  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  // The record in the owner's current content.
  const BoardComment* GetOwnerComment();
  // The current record exists and passes the test.
  bool RecordHolds(bool (*test)(const BoardComment&));
  CQVVariant GetHasMediaProperty();
  CQVVariant GetCanEditProperty();
  CQVVariant GetCanShareProperty();
  CQVVariant GetMediaDurationProperty();
  CQVVariant GetMediaSizeProperty();
  CQVVariant GetActorProperty(QVPropertyRead& read);
  CQVVariant GetMediaPathProperty(QVPropertyRead& read);
  // The organisation member object of the author, registered in the board
  // once per comment; null when the author's first group is not loaded or
  // does not hold the author.
  QVItemObjectPtr GetGroupMemberActor(const std::shared_ptr<IQVBoardHost>& board, const User& author);
  // The downloads of the media run and end here.
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                               const std::string& context) override;
  // The cached media under the comment's own link, named with the media's
  // extension; empty when that fails.
  std::string LinkMedia(const std::string& cached);
  // The resource object of the media: the page's for a page comment, else
  // the board's; null without media.
  std::shared_ptr<CQVBoardResource> GetMediaResource();
  CQVVariant GetPageProperty();

  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVPage> m_page;
  std::weak_ptr<CQVTodo> m_todo;
  CQVFeedPtr m_feed;
  int m_kind;
  // The owner's record with the waiting changes; null while none waits.
  std::shared_ptr<const BoardComment> m_localComment;
  std::string m_mediaPath;  // chosen at the first read that links the media
  std::vector<std::string> m_actorKeys;  // group-member authors registered in the board
  CQVPageDownloads m_downloads;
};

using CQVCommentPtr = std::shared_ptr<CQVComment>;

// The live model of one to-do of a binder: its subscription in the core
// ("SUBSCRIBE_BOARD_TODO"), its comment, reference and activity lists kept in
// step with the core and told to the delegate, and the to-do's edit
// commands, each of which calls its completion once. Item id: the to-do id;
// object id: the binder id. Made with initWithTodo; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"
#include "model/entry/QVLiveSubscription.h"
#include "model/entry/QVSubscribedList.h"
#include "model/feed/QVTodoModelDelegate.h"

class QVBaseMember;
class QVComment;
class QVFeed;
class QVReference;
class QVTeamMember;
class QVTodo;

class QVTodoModel : public QVEntryBase {
 protected:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  QVTodoModel(Passkey, const std::shared_ptr<QVTodo>& todo);
  // initWithTodo:delegate:, already subscribed. The delegate is held weakly.
  static std::shared_ptr<QVTodoModel> initWithTodo(const std::shared_ptr<QVTodo>& todo,
                                                   const std::shared_ptr<QVTodoModelDelegate>& delegate);
  // Ends the subscription first.
  ~QVTodoModel() override;

  const std::shared_ptr<QVTodo>& todo() const { return todo_; }
  std::shared_ptr<QVTodoModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVTodoModelDelegate>& delegate) { delegate_ = delegate; }

  // ---- The to-do's subscription ----
  // Nothing while subscribed; a refused one is forgotten, so that the next
  // call asks again.
  void subscribe();
  void unsuscribe();
  const std::string& subscribeRequestID() const { return subscription_.requestId(); }

  // ---- Lists: loaded and subscribed at the first read, a copy each time ----
  // A list whose first answer fails is forgotten, so that the next read asks
  // again rather than answer empty for good.
  QVEntityList<QVComment> comments();
  QVEntityList<QVReference> references();
  QVEntityList<QVFeed> activities();

  // ---- Commands: each completion is called once ----
  void markWithFlag(bool flag, Completion completion);
  void markCompleteWithFlag(bool flag, Completion completion);
  void deleteTodo();
  // Names and notes absent are left out.
  void updateTodoWithName(const std::optional<std::string>& name, const std::optional<std::string>& description,
                          Completion completion);
  void updateTodoWithDueDate(uint64_t dueDate, Completion completion);
  void updateReminderTime(uint64_t reminderTime, Completion completion);
  // Without a member the request names no assignee.
  void assignToMember(const std::shared_ptr<QVBaseMember>& member, Completion completion);
  // 400 "teamMember is nil" without one.
  void assignToTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion);
  // 400 "empty reference array" for no ids.
  void deleteReferencesWithID(const std::vector<std::string>& referenceIds, Completion completion);
  void updateComment(const std::shared_ptr<QVComment>& comment, const std::string& content,
                     const std::vector<std::string>& mentionedUserIds);
  void updateCommentWithID(const std::string& commentId, const std::string& content,
                           const std::vector<std::string>& mentionedUserIds, Completion completion);
  void deleteCommentWithID(const std::string& commentId, Completion completion);

  // ---- Creates: the object of the first answer now, the final one to the completion ----
  using ReferencesCompletion =
      std::function<void(const QVErrorOpt& error, const std::optional<QVEntityList<QVReference>>& references)>;
  using CommentCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVComment>& comment)>;
  // Files and pages (anything else is skipped); none is refused with 400.
  std::optional<QVEntityList<QVReference>> createReferencesWithFilesOrPages(
      const std::optional<QVEntityList<QVEntryBase>>& filesOrPages, ReferencesCompletion completion);
  std::shared_ptr<QVComment> createCommentWithText(const std::optional<std::string>& text,
                                                   const std::vector<std::string>& mentionedUserIds,
                                                   CommentCompletion completion);
  // "[Audio]" with a copy of the recording (the path itself when it cannot be copied).
  std::shared_ptr<QVComment> createCommentWithMediaPath(const std::string& path, uint64_t duration,
                                                        CommentCompletion completion);

 private:
  QVISDKRequest listRequest(const char* property) const;
  void handleActivitiesUpdate(const QVISDKResponseData& data);
  void handleEvents(const QVISDKResponseData& data);
  std::shared_ptr<QVComment> commentOf(const QVISDKResponsePtr& answer);
  std::shared_ptr<QVComment> sendCommentCreate(QVISDKRequest request, CommentCompletion completion);
  std::shared_ptr<QVTodoModel> self() { return std::static_pointer_cast<QVTodoModel>(shared_from_this()); }

  std::shared_ptr<QVTodo> todo_;
  std::weak_ptr<QVTodoModelDelegate> delegate_;
  QVLiveSubscription subscription_;
  QVSubscribedList<QVComment> comments_;
  QVSubscribedList<QVReference> references_;
  QVSubscribedList<QVFeed> activities_;
};

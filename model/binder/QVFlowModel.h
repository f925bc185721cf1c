// The live model of one flow of a binder: its subscription, its activity and
// reference lists kept in step with the core, and one set of operations for
// every kind of flow, each handed to the model that owns the flow's base
// object: the to-do model for a flow that wraps a to-do, a page model for
// flows on pages and position comments, a binder handle for the others.
// Item id: the flow id; object id: the binder id. Made with initWithFlow.
//
// A caller holds the flow model until the completion of an operation has
// run (keptUntilCalled does that): a deletion waits for its binder's load,
// and the requests of a sub-model end with it. Every operation calls its
// completion once. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/binder/QVFlowModelDelegate.h"
#include "model/entry/QVEntryBase.h"
#include "model/entry/QVLiveSubscription.h"
#include "model/entry/QVSubscribedList.h"
#include "model/feed/QVTodoModelDelegate.h"

class QVBaseMember;
class QVBinderModel;
class QVComment;
class QVConvertFeed;
class QVFeed;
class QVFlow;
class QVFolder;
class QVPageModel;
class QVReference;
class QVTeamMember;
class QVTodoModel;

class QVFlowModel : public QVEntryBase, public QVTodoModelDelegate {
 protected:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  QVFlowModel(Passkey, const std::shared_ptr<QVFlow>& flow);
  // initWithFlow:, already subscribed: a flow that wraps a to-do through its
  // to-do model, any other through subscribe.
  static std::shared_ptr<QVFlowModel> initWithFlow(const std::shared_ptr<QVFlow>& flow);
  ~QVFlowModel() override;
  // The completion, holding model until it has been called.
  static Completion keptUntilCalled(std::shared_ptr<QVFlowModel> model, Completion completion);

  const std::shared_ptr<QVFlow>& flow() const { return flow_; }
  std::shared_ptr<QVFlowModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVFlowModelDelegate>& delegate) { delegate_ = delegate; }
  int type() const;
  std::shared_ptr<QVEntryBase> baseObject() const;
  std::string binderID() const { return propertyStringValueWithName("board_id"); }

  // ---- Subscription ("SUBSCRIBE_BOARD_FLOW") ----
  void subscribe();
  void unSubscribe();
  bool subscribed() const { return subscription_.live(); }

  // ---- Lists: the to-do model's for a wrapped to-do ----
  QVEntityList<QVFeed> activities();
  QVEntityList<QVReference> references();

  // ---- Sub-models, made on first use for the kinds they serve (else none) ----
  std::shared_ptr<QVPageModel> pageModel();
  std::shared_ptr<QVTodoModel> todoModel();
  std::shared_ptr<QVBinderModel> binderModel();

  // ---- To-do operations: 400 with the operation's text on any other flow ----
  void updateFlowWithName(const std::optional<std::string>& name, const std::optional<std::string>& note,
                          Completion completion);
  void setDuedata(uint64_t dueDate, Completion completion);
  void assignFlowToMember(const std::shared_ptr<QVBaseMember>& member, Completion completion);
  void assignFlowToTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion);
  void updateReminderTime(uint64_t reminderTime, Completion completion);
  void setCompleteState(bool complete, Completion completion);
  void setFlowMarkState(bool marked, Completion completion);
  std::optional<QVEntityList<QVReference>> createReferenceWithPagesOrFiles(
      const std::optional<QVEntityList<QVEntryBase>>& pagesOrFiles, Completion completion);
  void deleteReferenceWithIDs(const std::vector<std::string>& referenceIds, Completion completion);

  // ---- Every flow ----
  void modifyBookmarkState(bool bookmarked, Completion completion);
  void deletePureFlowWithCompletionHandler(Completion completion);
  // Routed by kind; the rich text wins where one text is sent.
  std::shared_ptr<QVComment> createCommentWithText(const std::string& text, const std::string& richText,
                                                   const std::vector<std::string>& mentionedUserIds,
                                                   Completion completion);
  void createVoiceCommentWithPath(const std::string& path, uint64_t duration, Completion completion);
  void updateCommentWithCommentID(const std::string& commentId, const std::string& text, const std::string& richText,
                                  const std::vector<std::string>& mentionedUserIds, Completion completion);
  void deleteCommentWithCommentID(const std::string& commentId, Completion completion);
  // Deletes the flow's base object: a file (a single page's file too), a
  // page, a to-do or pure flow, a comment, a position comment or a meeting.
  // Any other kind or base object: 400 "This flow is not support to delete".
  void deleteFlowWithCompletionHandler(Completion completion);

  // ---- Placeholders of files being turned into the flow's activities ----
  // The ids the core gives a new upload into the flow's binder; empty
  // without an answer.
  void fetchCovertFileUuid(std::string& fileId, std::string& feedId);
  // A placeholder by file name, told as a created activity; it is listed
  // among the activities (read first, so that the upload's events reach it)
  // unless the flow wraps a to-do, whose to-do model keeps them. None for an
  // empty or taken name, or when the core gives no ids.
  std::shared_ptr<QVConvertFeed> startConvertFileWithName(const std::string& name, uint64_t fileLength,
                                                          const std::shared_ptr<QVFolder>& folder);
  bool isFileDownloadingWithFileName(const std::string& name) const;
  // Done from 1.0 on; told as an updated activity. Always false.
  bool updateConvertFileProgressWithFileName(const std::string& name, float progress);
  // Unlisted, marked cancelled and told as a deleted activity.
  void cancelConvertFileWithName(const std::string& name);
  // By file name; an upload's "DONE" drops its entry.
  std::map<std::string, std::shared_ptr<QVConvertFeed>>& downloadingItemsMap() { return downloadingItemsMap_; }
  // Names whose arriving activity completes a download (a name goes with the
  // first activity whose reply reference's first file or page bears it).
  std::vector<std::string>& mockedFileName() { return mockedFileName_; }

  // ---- The to-do model's reports, told as the flow model's ----
  void todoModelDidTodoUpdate(QVTodoModel& todoModel) override;
  void todoModelDidReminderUpdate(QVTodoModel& todoModel) override;
  void todoModelDidTodoDelete(QVTodoModel& todoModel) override;
  void todoModelDidCreateReferences(QVTodoModel& todoModel, const References& references) override;
  void todoModelDidUpdateReferences(QVTodoModel& todoModel, const References& references) override;
  void todoModelDidDeleteReferences(QVTodoModel& todoModel, const References& references) override;
  void todoModelDidCreateActivities(QVTodoModel& todoModel, const Activities& activities) override;
  void todoModelDidUpdateActivities(QVTodoModel& todoModel, const Activities& activities) override;
  void todoModelDidDeleteActivities(QVTodoModel& todoModel, const Activities& activities) override;

 private:
  bool isTodo() const;
  // Kinds whose base object a binder handle serves.
  bool servedByBinder() const;
  bool onPage() const;
  // The base object's id when it is a comment: a page comment's original.
  std::string originalCommentID() const;
  // What the base object's kind deletes, once the binder has loaded.
  void deleteBaseObject(QVBinderModel& binder, Completion done);
  // An activity that arrived: the download of a mocked file name it
  // attaches is complete.
  void activityArrived(QVFeed& feed);
  template <typename Entity>
  QVEntityList<Entity> flowList(QVSubscribedList<Entity> QVFlowModel::*member, const char* property);
  std::shared_ptr<QVFlowModel> self() { return std::static_pointer_cast<QVFlowModel>(shared_from_this()); }

  std::shared_ptr<QVFlow> flow_;
  std::weak_ptr<QVFlowModelDelegate> delegate_;
  QVLiveSubscription subscription_;
  QVSubscribedList<QVFeed> activities_;
  QVSubscribedList<QVReference> references_;
  std::shared_ptr<QVPageModel> pageModel_;
  std::shared_ptr<QVTodoModel> todoModel_;
  std::shared_ptr<QVBinderModel> binderModel_;
  std::map<std::string, std::shared_ptr<QVConvertFeed>> downloadingItemsMap_;
  std::vector<std::string> mockedFileName_;
  // The binder handles of running deletions, each released when it is done.
  std::set<std::shared_ptr<QVBinderModel>> deletions_;
};

/*
 * Serves one flow by routing its operations to the object that can carry them out. A plain to-do
 * works through a QVTodoModel, whose reports are passed on to this model's delegate; comments on
 * page and page-position flows go through a QVPageModel, and those on the kinds in
 * servedByBinder() through a QVBinderModel. These sub-models are built on first use and kept. An
 * operation that the flow's kind does not support is refused through its completion. Other flows
 * than plain to-dos hold their own subscription and lists, where placeholders for files in
 * preparation are merged in. Models are made by initWithFlow(), which also starts the reporting.
 */
#include "model/binder/QVFlowModel.h"

#include <algorithm>
#include <utility>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTodoModel.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeamMember.h"
#include "model/page/QVPageModel.h"
#include "model/records/QVString.h"

namespace {

// Goes out as the text of a voice comment on the page and binder routes; the to-do route passes
// just the path and duration.
constexpr char kFlowAudioText[] = "[Audio]";
constexpr char kFlowNotDeletable[] = "This flow is not support to delete";
constexpr char kFlowNoCommentId[] = "comment ID can't be nil";

// Rich text wins whenever there is some: "hi" with an empty rich text gives "hi". The result
// refers to one of the arguments, so it must not outlive them.
const std::string& Chosen(const std::string& text, const std::string& richText) {
  return richText.empty() ? text : richText;
}

}  // namespace

// The model takes the flow's id and, as its object, the flow's binder; a flow without a binder id
// falls back to its own objectId(). A null flow leaves both ids empty.
QVFlowModel::QVFlowModel(Passkey, const std::shared_ptr<QVFlow>& flow)
    : QVEntryBase(flow ? flow->uuid() : std::string(),
                  flow ? (flow->binderID().empty() ? flow->objectId() : flow->binderID()) : std::string()),
      flow_(flow) {}

// A plain to-do gets no subscription of its own here: building its to-do model with this model as
// delegate brings the reports instead. Both paths use self(), so they run after make_shared has
// given the object an owner, not in the constructor.
std::shared_ptr<QVFlowModel> QVFlowModel::initWithFlow(const std::shared_ptr<QVFlow>& flow) {
  auto model = std::make_shared<QVFlowModel>(Passkey(), flow);
  if (model->isTodo()) {
    model->todoModel();
  } else {
    model->subscribe();
  }
  return model;
}

QVFlowModel::~QVFlowModel() { unSubscribe(); }

// Wraps a completion so that the model stays alive until the answer arrives.
QVEntryBase::Completion QVFlowModel::keptUntilCalled(std::shared_ptr<QVFlowModel> model, Completion completion) {
  // The extra shared_ptr level lets copies of the returned function share one reference, so the
  // first call releases the model for them all.
  auto kept = std::make_shared<std::shared_ptr<QVFlowModel>>(std::move(model));
  return [kept, completion = std::move(completion)](const QVErrorOpt& error) {
    // Moved into a local, the reference lasts until the completion has returned and is then
    // dropped, even if the function object itself is kept longer.
    const std::shared_ptr<QVFlowModel> held = std::move(*kept);
    if (completion) completion(error);
  };
}

int QVFlowModel::type() const { return flow_ ? flow_->type() : 0; }

std::shared_ptr<QVEntryBase> QVFlowModel::baseObject() const { return flow_ ? flow_->baseObject() : nullptr; }

bool QVFlowModel::isTodo() const { return flow_ && flow_->todoType() == QVFlow::kTodoTypePlainTodo; }

// The kinds for which binderModel() builds a model. Check this before dereferencing binderModel(),
// which gives null for the other kinds. The page kinds are absent because the page model handles
// their comments.
bool QVFlowModel::servedByBinder() const {
  switch (type()) {
    case QVFlow::kTypeComment:
    case QVFlow::kTypeSignFile:
    case QVFlow::kTypeMeet:
    case QVFlow::kTypeFile:
    case QVFlow::kTypeTransaction:
      return true;
    default:
      return false;
  }
}

bool QVFlowModel::onPage() const { return type() == QVFlow::kTypePage || type() == QVFlow::kTypePositionComment; }

// The id of the comment the flow is built on, handed to the page model along with a new comment.
// It is empty when the base object is not a QVComment, as with a flow based on a page.
std::string QVFlowModel::originalCommentID() const {
  const std::shared_ptr<QVEntryBase> base = baseObject();
  return std::dynamic_pointer_cast<QVComment>(base) ? base->uuid() : std::string();
}


// ---- Subscription ----

void QVFlowModel::subscribe() {
  // A second call while the subscription is live does nothing, so events are not delivered twice.
  if (subscription_.live()) return;
  // The handler holds the model weakly; a strong reference would let the model's own subscription
  // keep it alive.
  const std::weak_ptr<QVFlowModel> weak = self();
  subscription_.start(entityRequest("SUBSCRIBE_BOARD_FLOW", true), false, [weak](QVISDKResponse& answer) {
    const std::shared_ptr<QVFlowModel> model = weak.lock();
    const std::shared_ptr<QVISDKResponseData> data =
        answer.code() == QVISDKResponse::kCodeSuccess ? answer.data() : nullptr;
    // Failed answers, answers without data and those that arrive after the model is gone are
    // dropped without telling the delegate.
    if (!model || !data) return;
    for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
      const std::string name = event.stringValueWithKey("name").value_or(std::string());
      // The delegate is fetched again for each event, because handling the previous one may have
      // changed or released it.
      const std::shared_ptr<QVFlowModelDelegate> listener = model->delegate();
      if (!listener) continue;
      // A change to the flow and a change to its to-do are reported alike; event names other than
      // the three tested here are ignored.
      if (name == "FLOW_UPDATED" || name == "FLOW_TODO_UPDATED") listener->flowModelDidFlowUpdated(*model);
      if (name == "FLOW_DELETED") listener->flowModelDidFlowDeleted(*model);
    }
  });
}

void QVFlowModel::unSubscribe() { subscription_.end(entityRequest("UNSUBSCRIBE_BOARD_FLOW", true)); }

// ---- Lists ----

template <typename Entity>
QVEntityList<Entity> QVFlowModel::flowList(QVSubscribedList<Entity> QVFlowModel::*member, const char* property) {
  QVISDKRequest request = entityRequest("RETRIEVE_LIST", true);
  request.setSubscribe(true);
  request.addDataWithKey("property", property);
  // Held as a string so that the handler below captures its own copy of the key.
  const std::string key = property;
  return QVLoadSubscribedList<QVFlowModel, Entity>(
      *this, member, std::move(request), key, [member, key](QVFlowModel& model, const QVISDKResponseData& data) {
        QVSubscribedList<Entity>& list = model.*member;
        QVListCallbacks<Entity> callbacks;
        // Feeds alone need the extra steps: an arriving one may match a name in mockedFileName_,
        // and upload events change a feed's state with the help of downloadingItemsMap_.
        // References are merged without callbacks.
        if constexpr (std::is_same_v<Entity, QVFeed>) {
          callbacks.add = [&model](std::shared_ptr<QVFeed>& feed) { model.activityArrived(*feed); };
          callbacks.event = [&model](const QVISDKResponseData& event, const std::shared_ptr<QVFeed>& feed) {
            if (feed) QVConvertFeed::applyUploadEvent(*feed, event, model.downloadingItemsMap_);
          };
        }
        // Each Entity type has its own static table, built on the first answer, that says which
        // delegate methods report created, updated and deleted entries.
        static const QVListSelectors<QVFlowModelDelegate, QVFlowModel, Entity> kSelectors = [] {
          if constexpr (std::is_same_v<Entity, QVFeed>) {
            return QVListSelectors<QVFlowModelDelegate, QVFlowModel, Entity>{
                &QVFlowModelDelegate::flowModelDidCreatedActivities, &QVFlowModelDelegate::flowModelDidUpdatedActivities,
                &QVFlowModelDelegate::flowModelDidDeletedActivities};
          } else {
            return QVListSelectors<QVFlowModelDelegate, QVFlowModel, Entity>{
                &QVFlowModelDelegate::flowModelDidCreatedReferences, &QVFlowModelDelegate::flowModelDidUpdatedReferences,
                &QVFlowModelDelegate::flowModelDidDeletedReferences};
          }
        }();
        // Copied so that the factory below carries the id itself and does not refer back to the
        // model.
        const std::string objectId = model.objectId();
        model.handleRetrieveUpdateWithData(
            data, key, list.array, *list.map, kSelectors, model.delegate().get(),
            QVCreateObject<Entity>([objectId](const std::string& id) { return std::make_shared<Entity>(id, objectId); }),
            callbacks, std::nullopt);
      });
}

QVEntityList<QVFeed> QVFlowModel::activities() {
  // For a plain to-do the to-do model owns the list, and activities_ is not loaded here.
  if (isTodo()) return todoModel()->activities();
  return flowList(&QVFlowModel::activities_, "activities");
}

QVEntityList<QVReference> QVFlowModel::references() {
  if (isTodo()) return todoModel()->references();
  return flowList(&QVFlowModel::references_, "references");
}

void QVFlowModel::activityArrived(QVFeed& feed) {
  // Nothing to look for: the reference is not read.
  if (mockedFileName_.empty()) return;
  // Only the first attachment of the replied reference is looked at; a feed without a reference or
  // attachment is left as it is.
  const std::shared_ptr<QVReference> reference = feed.replyReference();
  const QVEntityList<QVEntryBase> attached = reference ? reference->fileOrPages() : QVEntityList<QVEntryBase>();
  if (attached.empty()) return;
  std::string name;
  if (const auto file = std::dynamic_pointer_cast<QVFile>(attached.front())) name = file->name();
  if (const auto page = std::dynamic_pointer_cast<QVPage>(attached.front())) name = page->name();
  const auto mocked = std::find(mockedFileName_.begin(), mockedFileName_.end(), name);
  if (mocked == mockedFileName_.end()) return;
  // A match marks the feed as fully downloaded and uses up the matched entry. With "a.pdf" listed
  // once, the first activity for "a.pdf" gets 1.0 and a later one is left alone.
  feed.setDownloadPercent(1.0f);
  mockedFileName_.erase(mocked);
}

// ---- Sub-models ----

std::shared_ptr<QVPageModel> QVFlowModel::pageModel() {
  // Returns the kept model, or null for a flow that is not on a page.
  if (pageModel_ || !onPage()) return pageModel_;
  std::shared_ptr<QVPage> page;
  if (type() == QVFlow::kTypePage) {
    page = std::dynamic_pointer_cast<QVPage>(baseObject());
  } else if (const auto comment = std::dynamic_pointer_cast<QVPagePositionComment>(baseObject())) {
    // A position comment is not itself a page, so the page it sits on is used.
    page = comment->page();
  }
  // Without a page nothing is kept: the caller gets null, and the next call tries again. This is
  // why callers test pageModel() as well as onPage().
  if (page) pageModel_ = QVPageModel::initWithPage(page, nullptr);
  return pageModel_;
}

std::shared_ptr<QVTodoModel> QVFlowModel::todoModel() {
  if (todoModel_ || !isTodo()) return todoModel_;
  todoModel_ = QVTodoModel::initWithTodo(flow_->todo(), std::static_pointer_cast<QVTodoModelDelegate>(self()));
  return todoModel_;
}

std::shared_ptr<QVBinderModel> QVFlowModel::binderModel() {
  if (binderModel_ || !servedByBinder()) return binderModel_;
  // Built for the flow's binder and kept for later comment calls. Deleting the flow does not use
  // this one but makes its own.
  binderModel_ = QVBinderModel::initWithBinderID(objectId(), nullptr);
  return binderModel_;
}

// ---- To-do operations ----

#define QV_TODO_ONLY(text)                             \
  do {                                                 \
    if (!isTodo()) return refuse(completion, (text)); \
  } while (false)

void QVFlowModel::updateFlowWithName(const std::optional<std::string>& name, const std::optional<std::string>& note,
                                     Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support update name"));
  todoModel()->updateTodoWithName(name, note, std::move(completion));
}

void QVFlowModel::setDuedata(uint64_t dueDate, Completion completion) {
  QV_TODO_ONLY(std::string("This flow not support to set due data"));
  todoModel()->updateTodoWithDueDate(dueDate, std::move(completion));
}

void QVFlowModel::assignFlowToMember(const std::shared_ptr<QVBaseMember>& member, Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support assign"));
  todoModel()->assignToMember(member, std::move(completion));
}

void QVFlowModel::assignFlowToTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support assign"));
  todoModel()->assignToTeamMember(member, std::move(completion));
}

void QVFlowModel::updateReminderTime(uint64_t reminderTime, Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support set reminder time"));
  todoModel()->updateReminderTime(reminderTime, std::move(completion));
}

void QVFlowModel::setCompleteState(bool complete, Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support complete"));
  // Completion and marking go to the to-do itself, without building the to-do model.
  flow_->todo()->markCompleteWithFlag(complete, std::move(completion));
}

void QVFlowModel::setFlowMarkState(bool marked, Completion completion) {
  QV_TODO_ONLY(std::string("only todo flow support mark"));
  flow_->todo()->markWithFlag(marked, std::move(completion));
}

std::optional<QVEntityList<QVReference>> QVFlowModel::createReferenceWithPagesOrFiles(
    const std::optional<QVEntityList<QVEntryBase>>& pagesOrFiles, Completion completion) {
  // Input is checked before the flow's kind, so an empty list is reported as empty even on a flow
  // that could not take references.
  if (!pagesOrFiles || pagesOrFiles->empty()) {
    refuse(completion, std::string("both pages and files is empty"));
    return std::nullopt;
  }
  // Written out because QV_TODO_ONLY returns the result of refuse(), while this method has to
  // return an optional.
  if (!isTodo()) {
    refuse(completion, std::string("This flow not support to create reference"));
    return std::nullopt;
  }
  // The caller's completion takes only an error, so the list handed to the inner one is dropped;
  // the caller gets its references from the return value.
  return todoModel()->createReferencesWithFilesOrPages(
      pagesOrFiles, [completion = std::move(completion)](const QVErrorOpt& error,
                                                         const std::optional<QVEntityList<QVReference>>&) {
        if (completion) completion(error);
      });
}

void QVFlowModel::deleteReferenceWithIDs(const std::vector<std::string>& referenceIds, Completion completion) {
  // As in creation, the empty list is refused before the flow's kind is looked at.
  if (referenceIds.empty()) return refuse(completion, std::string("empty reference array"));
  QV_TODO_ONLY(std::string("This flow not support to delete reference"));
  todoModel()->deleteReferencesWithID(referenceIds, std::move(completion));
}

#undef QV_TODO_ONLY

// ---- Every flow ----

void QVFlowModel::modifyBookmarkState(bool bookmarked, Completion completion) {
  QVMODEL_LOG_INFO("bookmark flow %s", uuid().c_str());
  QVISDKRequest bookmark = entityRequest("FLOW_BOOKMARK", true);
  bookmark.addDataWithKey("is_bookmarked", bookmarked);
  sendCommandRequest(std::move(bookmark), std::move(completion));
}

void QVFlowModel::deletePureFlowWithCompletionHandler(Completion completion) {
  QVMODEL_LOG_INFO("delete pure flow %s", uuid().c_str());
  // The flow is named in the data, not as the request's item.
  QVISDKRequest remove = entityRequest("PURE_FLOW_REQUEST_DELETE", false);
  // An empty id is left out of the data rather than sent as an empty item_id.
  if (!uuid().empty()) remove.addDataWithKey("item_id", uuid());
  sendCommandRequest(std::move(remove), std::move(completion));
}

std::shared_ptr<QVComment> QVFlowModel::createCommentWithText(const std::string& text, const std::string& richText,
                                                              const std::vector<std::string>& mentionedUserIds,
                                                              Completion completion) {
  // The to-do and page routes accept a single text, so the choice is made here; the binder route
  // takes both versions.
  const std::string& sent = Chosen(text, richText);
  if (isTodo()) {
    // The adapter drops the comment from the to-do model's answer, as this completion reports just
    // the error.
    return todoModel()->createCommentWithText(
        sent, mentionedUserIds, [completion = std::move(completion)](const QVErrorOpt& error,
                                                                     const std::shared_ptr<QVComment>&) {
          if (completion) completion(error);
        });
  }
  // If the page cannot be found, control falls through to the refusal, because the page kinds are
  // not served by the binder.
  if (onPage() && pageModel()) {
    return pageModel()->createCommentWithText(sent, mentionedUserIds, originalCommentID(), std::move(completion));
  }
  if (servedByBinder()) {
    // The first dereference yields the QVBinderModel, and its own arrow operator leads on to the
    // object that creates the comment. The flow's base object is passed along with the comment.
    return (*binderModel())->createCommentOffline(text, richText, mentionedUserIds, baseObject(),
                                                  std::move(completion));
  }
  // Reached by kinds outside the three routes and by page flows without a page; the caller gets
  // both an error and a null comment.
  refuse(completion, std::string("This base object is not support to add comment"));
  return nullptr;
}

void QVFlowModel::createVoiceCommentWithPath(const std::string& path, uint64_t duration, Completion completion) {
  if (onPage() && pageModel()) {
    // The page model needs a text beside the recording, and the original comment's id is passed as
    // for a text comment.
    pageModel()->createCommentWithText(kFlowAudioText, path, duration, originalCommentID(), std::move(completion));
  } else if (isTodo()) {
    todoModel()->createCommentWithMediaPath(
        path, duration, [completion = std::move(completion)](const QVErrorOpt& error, const std::shared_ptr<QVComment>&) {
          if (completion) completion(error);
        });
  } else if (servedByBinder()) {
    (*binderModel())->createVoiceComment(path, duration, kFlowAudioText, baseObject(), std::move(completion));
  } else {
    refuse(completion, std::string("This base object is not support to add comment"));
  }
}

void QVFlowModel::updateCommentWithCommentID(const std::string& commentId, const std::string& text,
                                             const std::string& richText,
                                             const std::vector<std::string>& mentionedUserIds, Completion completion) {
  // An empty id is refused before routing, so none of the sub-models receives it.
  if (commentId.empty()) {
    QVMODEL_LOG_FAILED("comment ID is nil");
    return refuse(completion, std::string(kFlowNoCommentId));
  }
  if (isTodo()) {
    // As on creation, this route and the page route get one chosen text, while the binder gets the
    // plain and the rich one.
    todoModel()->updateCommentWithID(commentId, Chosen(text, richText), mentionedUserIds, std::move(completion));
  } else if (onPage() && pageModel()) {
    pageModel()->updateCommentWithID(commentId, Chosen(text, richText), mentionedUserIds, std::move(completion));
  } else if (servedByBinder()) {
    (*binderModel())->updateComment(commentId, text, richText, mentionedUserIds, std::move(completion));
  } else {
    refuse(completion, std::string("This base object is not support to update comment"));
  }
}

void QVFlowModel::deleteCommentWithCommentID(const std::string& commentId, Completion completion) {
  if (commentId.empty()) {
    QVMODEL_LOG_FAILED("comment ID is nil");
    return refuse(completion, std::string(kFlowNoCommentId));
  }
  // The page route is taken only when a page model exists; otherwise the remaining routes are
  // still tried before the refusal.
  if (onPage() && pageModel()) {
    pageModel()->deleteCommentWithID(commentId, std::move(completion));
  } else if (isTodo()) {
    todoModel()->deleteCommentWithID(commentId, std::move(completion));
  } else if (servedByBinder()) {
    (*binderModel())->deleteComment(commentId, std::move(completion));
  } else {
    refuse(completion, std::string("This base object is not support to delete comment"));
  }
}

// ---- Deletion of the flow ----

void QVFlowModel::deleteFlowWithCompletionHandler(Completion completion) {
  QVMODEL_LOG_INFO("delete flow %s of kind %d", uuid().c_str(), type());
  // A case either hands the completion on and returns, or breaks to the refusal at the end, so the
  // caller is answered on both ways. Transaction flows fall under the default and are refused,
  // although their comments are served by the binder.
  switch (type()) {
    case QVFlow::kTypeComment:
    case QVFlow::kTypePage:
    case QVFlow::kTypeSelf:
    case QVFlow::kTypeSignFile:
    case QVFlow::kTypeFile: {
      // A handle of its own that lives only as long as the deletion: it waits
      // for the binder's load.
      const std::shared_ptr<QVBinderModel> binder = QVBinderModel::initWithBinderID(objectId(), nullptr);
      // The callbacks below hold the binder model weakly, so this set is what keeps it owned once
      // the method has returned.
      deletions_.insert(binder);
      const std::weak_ptr<QVFlowModel> weak = self();
      const std::weak_ptr<QVBinderModel> weakBinder = binder;
      // Ends the deletion: it takes the binder model out of deletions_ first and then reports. It
      // captures weak references, because a strong one stored in the binder model's own callback
      // would form a cycle.
      const Completion done = [weak, weakBinder, completion](const QVErrorOpt& error) {
        if (const std::shared_ptr<QVFlowModel> model = weak.lock()) model->deletions_.erase(weakBinder.lock());
        if (completion) completion(error);
      };
      // Locking both keeps them alive while deleteBaseObject() runs, even if the deletion finishes
      // at once and done removes the binder model from the set. If either is already gone, the
      // caller still gets error 400.
      binder->setLoadCompletion([weak, weakBinder, done](const QVErrorOpt&) {
        const std::shared_ptr<QVFlowModel> model = weak.lock();
        const std::shared_ptr<QVBinderModel> held = weakBinder.lock();
        if (!model || !held) return done(QVError::errorWithCode(400, std::string(kFlowNotDeletable)));
        model->deleteBaseObject(*held, done);
      });
      return;
    }
    case QVFlow::kTypePositionComment:
      // Without a page model or a base object there is no comment id to delete, so the flow is
      // refused.
      if (!pageModel() || !baseObject()) break;
      pageModel()->deleteCommentWithID(baseObject()->uuid(), std::move(completion));
      return;
    case QVFlow::kTypeMeet:
      // A meet deletes itself and needs no binder model; a base object of another class leads to
      // the refusal.
      if (const auto meet = std::dynamic_pointer_cast<QVMeetBinder>(baseObject())) {
        return meet->deleteMeetWithCompletionHandler(std::move(completion));
      }
      break;
    default:
      break;
  }
  refuse(completion, std::string(kFlowNotDeletable));
}

// Runs once the binder has loaded and picks the deletion by the base object's actual class, not by
// type(). Each branch that moves done away also returns, so done is still whole for the final
// error.
void QVFlowModel::deleteBaseObject(QVBinderModel& binder, Completion done) {
  const std::shared_ptr<QVEntryBase> base = baseObject();
  QVBinderModelImp& imp = *binder.binderModelImp();
  if (const auto file = std::dynamic_pointer_cast<QVFile>(base)) {
    return imp.binderFiles().deleteFiles(QVEntityList<QVFile>{file}, std::move(done));
  }
  if (const auto page = std::dynamic_pointer_cast<QVPage>(base)) {
    // A page alone in its file goes with its file.
    const std::shared_ptr<QVFile> file = page->file();
    // A page whose file has one page deletes the file; with three pages, only this page goes. A
    // page without a file is deleted as a page.
    if (file && file->pages().size() == 1) {
      return imp.binderFiles().deleteFiles(QVEntityList<QVFile>{file}, std::move(done));
    }
    return imp.deletePages(QVEntityList<QVEntryBase>{page}, std::move(done));
  }
  if (const auto flow = std::dynamic_pointer_cast<QVFlow>(base)) {
    // A plain to-do is deleted through the binder, a pure flow by this model's own request. Other
    // to-do types pass on to the checks below and end in the error.
    if (flow->todoType() == QVFlow::kTodoTypePlainTodo) return imp.deleteTodo(flow, std::move(done));
    if (flow->todoType() == QVFlow::kTodoTypePureFlow) return deletePureFlowWithCompletionHandler(std::move(done));
  }
  if (const auto comment = std::dynamic_pointer_cast<QVComment>(base)) {
    return imp.deleteComment(comment->uuid(), std::move(done));
  }
  // Answered, not dropped: nothing here deletes this base object.
  done(QVError::errorWithCode(400, std::string(kFlowNotDeletable)));
}

// ---- Placeholders of files being turned into activities ----

void QVFlowModel::fetchCovertFileUuid(std::string& fileId, std::string& feedId) {
  QVConvertFeed::fetchUploadIds(*this, fileId, feedId);
}

std::shared_ptr<QVConvertFeed> QVFlowModel::startConvertFileWithName(const std::string& name, uint64_t fileLength,
                                                                     const std::shared_ptr<QVFolder>& folder) {
  // The file name is the key of the preparation, so an empty name or one already in the map yields
  // null and starts nothing. The name is free again after cancelConvertFileWithName().
  if (name.empty() || downloadingItemsMap_.count(name) != 0) return nullptr;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // The current user is null when there is no shared wrapper; startPreparing() is called all the
  // same.
  const std::shared_ptr<QVConvertFeed> feed = QVConvertFeed::startPreparing(
      *this, name, fileLength, folder, wrapper ? wrapper->currentUser() : nullptr, flow_);
  if (!feed) return nullptr;
  // Entered before the list is read, because the handling of upload events is given this map.
  downloadingItemsMap_[name] = feed;
  if (!isTodo()) {
    // Listed where the upload's events arrive: a list not read yet would
    // take the placeholder for the whole list and never subscribe.
    activities();
    // The placeholder goes into both the array and the map by id, which must agree. Without a map
    // the list has not been set up, and the placeholder is known by its name alone.
    if (activities_.map) {
      activities_.array.push_back(feed);
      (*activities_.map)[feed->uuid()] = feed;
    }
  }
  // The delegate is told directly, for plain to-dos too, since a placeholder made here does not
  // come from the core as an event.
  if (const auto listener = delegate()) listener->flowModelDidCreatedActivities(*this, {feed});
  return feed;
}

bool QVFlowModel::isFileDownloadingWithFileName(const std::string& name) const {
  return !name.empty() && QVConvertFeed::isPreparing(downloadingItemsMap_, name);
}

bool QVFlowModel::updateConvertFileProgressWithFileName(const std::string& name, float progress) {
  const auto found = downloadingItemsMap_.find(name);
  if (found == downloadingItemsMap_.end() || !found->second) return false;
  // An own reference keeps the feed valid if the listener cancels this file during the call below.
  const std::shared_ptr<QVConvertFeed> feed = found->second;
  feed->setPreparedProgress(progress);
  if (const auto listener = delegate()) listener->flowModelDidUpdatedActivities(*this, {feed});
  return false;
}

void QVFlowModel::cancelConvertFileWithName(const std::string& name) {
  const auto found = downloadingItemsMap_.find(name);
  if (found == downloadingItemsMap_.end() || !found->second) return;
  // Taken before the erase, which invalidates the iterator and may drop the map's last reference
  // to the feed.
  const std::shared_ptr<QVConvertFeed> feed = found->second;
  // The name is released before the preparation is cancelled, so it no longer counts as taken
  // while the remaining steps run.
  downloadingItemsMap_.erase(found);
  feed->cancelPreparation();
  // Undoes what startConvertFileWithName() listed, in the array and the map together. If the list
  // was not set up there is nothing to take out, but the delegate is still told.
  if (activities_.map) {
    activities_.array.erase(std::remove(activities_.array.begin(), activities_.array.end(), feed),
                            activities_.array.end());
    activities_.map->erase(feed->uuid());
  }
  if (const auto listener = delegate()) listener->flowModelDidDeletedActivities(*this, {feed});
}

// ---- The to-do model's reports ----

void QVFlowModel::todoModelDidTodoUpdate(QVTodoModel&) {
  // The delegate sees this flow model as the sender, not the to-do model behind it, and so needs
  // no special handling for to-dos.
  if (const auto listener = delegate()) listener->flowModelDidFlowUpdated(*this);
}
void QVFlowModel::todoModelDidReminderUpdate(QVTodoModel&) {
  // The delegate interface used here has no separate reminder report, so a reminder change arrives
  // as an update of the flow.
  if (const auto listener = delegate()) listener->flowModelDidFlowUpdated(*this);
}
void QVFlowModel::todoModelDidTodoDelete(QVTodoModel&) {
  if (const auto listener = delegate()) listener->flowModelDidFlowDeleted(*this);
}
void QVFlowModel::todoModelDidCreateReferences(QVTodoModel&, const References& references) {
  // Reference and activity reports pass their lists on unchanged, through the same delegate
  // methods that flowList() uses for other flows.
  if (const auto listener = delegate()) listener->flowModelDidCreatedReferences(*this, references);
}
void QVFlowModel::todoModelDidUpdateReferences(QVTodoModel&, const References& references) {
  if (const auto listener = delegate()) listener->flowModelDidUpdatedReferences(*this, references);
}
void QVFlowModel::todoModelDidDeleteReferences(QVTodoModel&, const References& references) {
  if (const auto listener = delegate()) listener->flowModelDidDeletedReferences(*this, references);
}
void QVFlowModel::todoModelDidCreateActivities(QVTodoModel&, const Activities& activities) {
  if (const auto listener = delegate()) listener->flowModelDidCreatedActivities(*this, activities);
}
void QVFlowModel::todoModelDidUpdateActivities(QVTodoModel&, const Activities& activities) {
  if (const auto listener = delegate()) listener->flowModelDidUpdatedActivities(*this, activities);
}
void QVFlowModel::todoModelDidDeleteActivities(QVTodoModel&, const Activities& activities) {
  if (const auto listener = delegate()) listener->flowModelDidDeletedActivities(*this, activities);
}

/*
 * Keeps a to-do live for a delegate and carries out changes to it. Creation subscribes to the
 * to-do's events, and the comments, references and activities are lists loaded with subscribing
 * requests whose answers update an array and a map by id. Commands build a request for the to-do
 * and send it with the caller's completion; they do not touch the lists themselves. Creates also
 * return what the immediate answer names, looking it up in the list maps first so that a known
 * entity keeps its identity. Handlers hold the model weakly, so an answer arriving after its end
 * finds nothing to act on.
 */
#include "model/feed/QVTodoModel.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/entry/QVSubscribedList.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVTeamMember.h"
#include "model/records/QVString.h"

namespace {

// Each of these names serves twice: as the "property" of the list request and as the key under
// which the answer's items are read. Request and handler have to use the same one.
constexpr char kCommentsProperty[] = "todo_comments";
constexpr char kReferencesProperty[] = "todo_references";
constexpr char kActivitiesProperty[] = "todo_activities";
constexpr char kTodoAudioText[] = "[Audio]";

// Builds the factory a list uses for ids it does not know yet. The object id is captured by value,
// so the factory does not depend on the caller's string staying alive.
template <typename Entity>
QVCreateObject<Entity> MakerOn(const std::string& objectId) {
  return [objectId](const std::string& id) { return std::make_shared<Entity>(id, objectId); };
}

}  // namespace

QVTodoModel::QVTodoModel(Passkey, const std::shared_ptr<QVTodo>& todo)
    : QVEntryBase(todo ? todo->uuid() : std::string(), todo ? todo->objectId() : std::string()), todo_(todo) {}

std::shared_ptr<QVTodoModel> QVTodoModel::initWithTodo(const std::shared_ptr<QVTodo>& todo,
                                                       const std::shared_ptr<QVTodoModelDelegate>& delegate) {
  // Subscribing is a separate step because it needs a weak pointer to the model, which cannot
  // exist until a shared_ptr owns it, so the constructor is too early. The delegate is set first,
  // so that an event delivered during subscribe() already finds its listener.
  auto model = std::make_shared<QVTodoModel>(Passkey(), todo);
  model->delegate_ = delegate;
  model->subscribe();
  return model;
}

QVTodoModel::~QVTodoModel() { unsuscribe(); }

// ---- Subscription ----

void QVTodoModel::subscribe() {
  // A running subscription is left alone, which makes repeated calls harmless. After a refusal it
  // has been forgotten, and the same call starts a new one.
  if (subscription_.live()) return;
  QVMODEL_LOG_INFO("subscribe to-do %s of binder %s", uuid().c_str(), objectId().c_str());
  // The handler is handed to subscription_, a member of this model. A strong pointer in it could
  // keep the model alive through its own subscription, and the destructor that unsubscribes would
  // not run.
  const std::weak_ptr<QVTodoModel> weak = self();
  subscription_.start(entityRequest("SUBSCRIBE_BOARD_TODO", true), true, [weak](QVISDKResponse& answer) {
    const std::shared_ptr<QVTodoModel> model = weak.lock();
    if (!model) return;
    // Refused: forgotten, so that a later subscribe asks again.
    if (answer.code() == QVISDKResponse::kCodeFailed) return model->subscription_.forget();
    if (const std::shared_ptr<QVISDKResponseData> data = answer.data()) model->handleEvents(*data);
  });
}

void QVTodoModel::unsuscribe() { subscription_.end(entityRequest("UNSUBSCRIBE_BOARD_TODO", true)); }

void QVTodoModel::handleEvents(const QVISDKResponseData& data) {
  using Event = void (QVTodoModelDelegate::*)(QVTodoModel&);
  static const std::vector<std::pair<std::string, Event>> kEvents{
      {"TODO_UPDATED", &QVTodoModelDelegate::todoModelDidTodoUpdate},
      {"TODO_DELETED", &QVTodoModelDelegate::todoModelDidTodoDelete},
      {"TODO_REMINDER_UPDATED", &QVTodoModelDelegate::todoModelDidReminderUpdate}};
  for (const QVISDKResponseData& event : data.datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    const std::string name = event.stringValueWithKey("name").value_or(std::string());
    for (const auto& [known, tell] : kEvents) {
      // Fetched anew before each call, since an earlier callback may have let the delegate go. The
      // local shared_ptr keeps it alive while its method runs.
      const std::shared_ptr<QVTodoModelDelegate> listener = delegate();
      if (known == name && listener) ((*listener).*tell)(*this);
    }
  }
}

// ---- Lists ----

QVEntityList<QVComment> QVTodoModel::comments() {
  // The list is passed as a pointer to member, and the handler receives the model as self instead
  // of capturing this, so the stored lambda holds no pointer of its own.
  return QVLoadSubscribedList<QVTodoModel, QVComment>(*this, &QVTodoModel::comments_, listRequest(kCommentsProperty),
                                                     kCommentsProperty, [](QVTodoModel& self, const QVISDKResponseData& data) {
    // The order of the three methods carries the meaning: created, updated, deleted. Swapping two
    // of them would still compile if their signatures match, and would report the wrong change.
    static const QVListSelectors<QVTodoModelDelegate, QVTodoModel, QVComment> kSelectors{
        &QVTodoModelDelegate::todoModelDidCreateComments, &QVTodoModelDelegate::todoModelDidUpdateComments,
        &QVTodoModelDelegate::todoModelDidDeleteComments};
    // Updates the array and the map together from one answer, so both have to belong to the same
    // list. delegate().get() is a raw pointer, but the temporary shared_ptr behind it lives until
    // the end of this full expression and so covers the whole call.
    self.handleRetrieveUpdateWithData(data, kCommentsProperty, self.comments_.array, *self.comments_.map, kSelectors,
                                      self.delegate().get(), MakerOn<QVComment>(self.objectId()), std::nullopt);
  });
}

QVEntityList<QVReference> QVTodoModel::references() {
  return QVLoadSubscribedList<QVTodoModel, QVReference>(*this, &QVTodoModel::references_,
                                                       listRequest(kReferencesProperty), kReferencesProperty,
                                                       [](QVTodoModel& self, const QVISDKResponseData& data) {
    static const QVListSelectors<QVTodoModelDelegate, QVTodoModel, QVReference> kSelectors{
        &QVTodoModelDelegate::todoModelDidCreateReferences, &QVTodoModelDelegate::todoModelDidUpdateReferences,
        &QVTodoModelDelegate::todoModelDidDeleteReferences};
    // Same handling as for the comments, on the references list. The map filled here is the one
    // createReferencesWithFilesOrPages() consults to return known references.
    self.handleRetrieveUpdateWithData(data, kReferencesProperty, self.references_.array, *self.references_.map,
                                      kSelectors, self.delegate().get(), MakerOn<QVReference>(self.objectId()),
                                      std::nullopt);
  });
}

QVEntityList<QVFeed> QVTodoModel::activities() {
  return QVLoadSubscribedList<QVTodoModel, QVFeed>(*this, &QVTodoModel::activities_, listRequest(kActivitiesProperty),
                                                  kActivitiesProperty, [](QVTodoModel& self, const QVISDKResponseData& data) { self.handleActivitiesUpdate(data); });
}

void QVTodoModel::handleActivitiesUpdate(const QVISDKResponseData& data) {
  QVListCallbacks<QVFeed> callbacks;
  // Activities need one thing more than the other lists: an event may concern a feed's upload, and
  // is then applied to that feed. It can arrive without a feed, hence the check.
  callbacks.event = [](const QVISDKResponseData& event, const std::shared_ptr<QVFeed>& feed) {
    if (feed) feed->applyUploadEvent(event);
  };
  static const QVListSelectors<QVTodoModelDelegate, QVTodoModel, QVFeed> kSelectors{
      &QVTodoModelDelegate::todoModelDidCreateActivities, &QVTodoModelDelegate::todoModelDidUpdateActivities,
      &QVTodoModelDelegate::todoModelDidDeleteActivities};
  handleRetrieveUpdateWithData(data, kActivitiesProperty, activities_.array, *activities_.map, kSelectors,
                               delegate().get(), MakerOn<QVFeed>(objectId()), callbacks, std::nullopt);
}

QVISDKRequest QVTodoModel::listRequest(const char* property) const {
  QVISDKRequest request = entityRequest("RETRIEVE_LIST", true);
  // Makes the read a standing one: later changes to the list come as further answers to the same
  // request, and reach the handler given with it.
  request.setSubscribe(true);
  request.addDataWithKey("property", property);
  return request;
}

// ---- Commands ----


void QVTodoModel::markWithFlag(bool flag, Completion completion) {
  // Left to the to-do, so that the mark's request is built in one place, QVTodo::mark().
  if (todo_) todo_->markWithFlag(flag, std::move(completion));
}

void QVTodoModel::markCompleteWithFlag(bool flag, Completion completion) {
  if (todo_) todo_->markCompleteWithFlag(flag, std::move(completion));
}

void QVTodoModel::deleteTodo() {
  QVMODEL_LOG_INFO("delete to-do %s", uuid().c_str());
  QVISDKRequest remove = entityRequest("DELETE_TODO", false);
  remove.addDataWithKey("todo_id", uuid());
  sendCommandRequest(std::move(remove), nullptr);
}

void QVTodoModel::updateTodoWithName(const std::optional<std::string>& name,
                                     const std::optional<std::string>& description, Completion completion) {
  QVMODEL_LOG_INFO("rename to-do %s", uuid().c_str());
  QVISDKRequest update = entityRequest("UPDATE_TODO", true);
  // An absent value leaves its field out of the update, while an empty string is sent as a value.
  // With name "A" and no description the request carries just the name.
  if (name) update.addDataWithKey("name", *name);
  if (description) update.addDataWithKey("note", *description);
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVTodoModel::updateTodoWithDueDate(uint64_t dueDate, Completion completion) {
  QVMODEL_LOG_INFO("set the due time of to-do %s", uuid().c_str());
  QVISDKRequest update = entityRequest("UPDATE_TODO", true);
  // Written as due_time, though QVTodo::dueDate() reads the property due_date; the two names are
  // not interchangeable.
  update.addDataWithKey("due_time", Json::UInt64(dueDate));
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVTodoModel::updateReminderTime(uint64_t reminderTime, Completion completion) {
  QVMODEL_LOG_INFO("set the reminder of to-do %s", uuid().c_str());
  // The reminder has a request type of its own and is not a field of UPDATE_TODO. QVTodo reads it
  // back as my_reminder_time.
  QVISDKRequest update = entityRequest("TODO_SET_REMINDER", true);
  update.addDataWithKey("reminder_time", Json::UInt64(reminderTime));
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVTodoModel::assignToMember(const std::shared_ptr<QVBaseMember>& member, Completion completion) {
  QVMODEL_LOG_INFO("assign to-do %s", uuid().c_str());
  QVISDKRequest assign = entityRequest("ASSIGN_TODO", true);
  // Without a member the request still goes out, just with no assignee_item_id.
  // assignToTeamMember() differs: it refuses a null member, because it needs both the member's id
  // and the team's.
  if (member) assign.addDataWithKey("assignee_item_id", member->uuid());
  sendCommandRequest(std::move(assign), std::move(completion));
}

void QVTodoModel::assignToTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion) {
  QVMODEL_LOG_INFO("assign to-do %s to a team member", uuid().c_str());
  if (!member) {
    QVMODEL_LOG_FAILED("failed, teamMember is nil");
    return refuse(completion, std::string("teamMember is nil"));
  }
  QVISDKRequest assign = entityRequest("ASSIGN_TODO", true);
  assign.addDataWithKey("assignee_item_id", member->uuid());
  assign.addDataWithKey("team_id", member->teamId());
  sendCommandRequest(std::move(assign), std::move(completion));
}

void QVTodoModel::deleteReferencesWithID(const std::vector<std::string>& referenceIds, Completion completion) {
  QVMODEL_LOG_INFO("delete references of to-do %s", uuid().c_str());
  // Answered, not dropped: a caller waiting on the completion would wait for ever.
  if (referenceIds.empty()) return refuse(completion, std::string("empty reference array"));
  QVISDKRequest remove = entityRequest("TODO_DELETE_REFERENCE", true);
  remove.addDataWithKey("todo_references", QVStringList(referenceIds));
  sendCommandRequest(std::move(remove), std::move(completion));
}

void QVTodoModel::updateComment(const std::shared_ptr<QVComment>& comment, const std::string& content,
                                const std::vector<std::string>& mentionedUserIds) {
  // Passes no completion, so a caller that has to know the outcome uses updateCommentWithID()
  // directly.
  updateCommentWithID(comment ? comment->uuid() : std::string(), content, mentionedUserIds, nullptr);
}

void QVTodoModel::updateCommentWithID(const std::string& commentId, const std::string& content,
                                      const std::vector<std::string>& mentionedUserIds, Completion completion) {
  QVMODEL_LOG_INFO("update a comment of to-do %s", uuid().c_str());
  QVISDKRequest update = entityRequest("UPDATE_TODO_COMMENT", false);
  // The item of this request is the comment, not the to-do, so its id is set here by hand.
  // Deleting works differently: there the comment's id goes into the data as comment_id.
  update.setItemId(commentId);
  update.addDataWithKey("text", content);
  update.addDataWithKey("is_modified", true);
  // With nobody mentioned the key is left out altogether, rather than sent as an empty list.
  if (!mentionedUserIds.empty()) update.addDataWithKey("mentioned_user_ids", QVStringList(mentionedUserIds));
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVTodoModel::deleteCommentWithID(const std::string& commentId, Completion completion) {
  QVMODEL_LOG_INFO("delete a comment of to-do %s", uuid().c_str());
  QVISDKRequest remove = entityRequest("DELETE_TODO_COMMENT", true);
  remove.addDataWithKey("comment_id", commentId);
  sendCommandRequest(std::move(remove), std::move(completion));
}

// ---- Creates ----

std::optional<QVEntityList<QVReference>> QVTodoModel::createReferencesWithFilesOrPages(
    const std::optional<QVEntityList<QVEntryBase>>& filesOrPages, ReferencesCompletion completion) {
  QVMODEL_LOG_INFO("create references of to-do %s", uuid().c_str());
  // No list at all is refused with 400 and nothing is sent. An empty list is a different case: it
  // passes, and the request goes out with two empty lists.
  if (!filesOrPages) {
    if (completion) completion(QVError::errorWithCode(400), std::nullopt);
    return std::nullopt;
  }
  std::vector<std::string> files;
  std::vector<std::string> pages;
  // Splits the entries by class, skipping null ones, those without an id and those of other
  // classes. Order survives within each list but not between them: F1, P1, F2 become files F1, F2
  // and pages P1.
  for (const std::shared_ptr<QVEntryBase>& entry : *filesOrPages) {
    if (!entry || entry->uuid().empty()) continue;
    if (std::dynamic_pointer_cast<QVFile>(entry)) {
      files.push_back(entry->uuid());
    } else if (std::dynamic_pointer_cast<QVPage>(entry)) {
      pages.push_back(entry->uuid());
    }
  }
  QVISDKRequest create = entityRequest("TODO_CREATE_REFERENCE", true);
  create.addDataWithKey("files", QVStringList(files));
  create.addDataWithKey("pages", QVStringList(pages));
  // The references an answer names; the list itself learns of them through
  // its subscription.
  const auto referencesOf = [](QVTodoModel& self, const QVISDKResponsePtr& answer) {
    QVEntityList<QVReference> made;
    const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
    for (const QVISDKResponseData& item :
         data ? data->datasWithKey(kReferencesProperty).value_or(std::vector<QVISDKResponseData>())
              : std::vector<QVISDKResponseData>()) {
      const std::string id = item.stringValueWithKey("item_id").value_or(std::string());
      if (id.empty()) continue;
      // Without a map this is a placeholder iterator that must not be compared or read; the
      // condition below therefore tests the map before it looks at known.
      const auto known = self.references_.map ? self.references_.map->find(id) : QVEntityMap<QVReference>::iterator();
      made.push_back(self.references_.map && known != self.references_.map->end()
                         ? known->second
                         : std::make_shared<QVReference>(id, self.objectId()));
    }
    return made;
  };
  const std::weak_ptr<QVTodoModel> weak = self();
  // The answer is used twice: the immediate one for the return value, the one given to the handler
  // for the completion. A reference not yet in the list's map is made anew each time, so the two
  // can hold different objects with the same id; compare them by uuid.
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(create),
      [weak, referencesOf, completion = std::move(completion)](const QVErrorOpt& error,
                                                              const QVISDKResponsePtr& answer) {
        if (!completion) return;
        const std::shared_ptr<QVTodoModel> model = weak.lock();
        // If the model is gone without an error, the completion still runs, with neither error nor
        // references, so callers have to allow for both being empty.
        if (error || !model) return completion(error, std::nullopt);
        completion(std::nullopt, referencesOf(*model, answer));
      });
  // An immediate answer that names nothing gives an empty list, which keeps it apart from the
  // nullopt of a refused call.
  return referencesOf(*this, immediate);
}

// Finds the comment an answer names by its item_id; no answer, no data or no id gives null. A
// comment already in the list is returned as that object. Otherwise a new one is made but not
// added to the map, because the list is filled by its own subscription.
std::shared_ptr<QVComment> QVTodoModel::commentOf(const QVISDKResponsePtr& answer) {
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const std::string id = data ? data->stringValueWithKey("item_id").value_or(std::string()) : std::string();
  if (id.empty()) return nullptr;
  if (comments_.map) {
    const auto known = comments_.map->find(id);
    if (known != comments_.map->end()) return known->second;
  }
  return std::make_shared<QVComment>(id, objectId());
}

// Shared end of the text and voice creates. Returns the comment named by the immediate answer, or
// null if it names none yet, and hands the completion the one from its own answer.
std::shared_ptr<QVComment> QVTodoModel::sendCommentCreate(QVISDKRequest request, CommentCompletion completion) {
  const std::weak_ptr<QVTodoModel> weak = self();
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(request),
      [weak, completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
        if (!completion) return;
        const std::shared_ptr<QVTodoModel> model = weak.lock();
        // The comment is null both on an error and when the model is gone, so a null comment with
        // no error is possible.
        completion(error, error || !model ? nullptr : model->commentOf(answer));
      });
  return commentOf(immediate);
}

std::shared_ptr<QVComment> QVTodoModel::createCommentWithText(const std::optional<std::string>& text,
                                                              const std::vector<std::string>& mentionedUserIds,
                                                              CommentCompletion completion) {
  QVMODEL_LOG_INFO("comment on to-do %s", uuid().c_str());
  // Absent text is refused before anything is sent; an empty string is not absent and goes
  // through.
  if (!text) {
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return nullptr;
  }
  QVISDKRequest create = entityRequest("CREATE_TODO_COMMENT", true);
  create.addDataWithKey("text", *text);
  if (!mentionedUserIds.empty()) create.addDataWithKey("mentioned_user_ids", QVStringList(mentionedUserIds));
  return sendCommentCreate(std::move(create), std::move(completion));
}

std::shared_ptr<QVComment> QVTodoModel::createCommentWithMediaPath(const std::string& path, uint64_t duration,
                                                                   CommentCompletion completion) {
  QVMODEL_LOG_INFO("voice comment on to-do %s", uuid().c_str());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  QVRequestCopies copies;
  QVISDKRequest create = entityRequest("UPLOAD_TODO_COMMENT", true);
  // The request names a copy of the recording, not the caller's path. The copy has to be made
  // before copies is moved into the wrapped completion below, which removes it when the command
  // ends.
  create.addDataWithKey("path", copies.copyOf(path));
  create.addDataWithKey("duration", Json::UInt64(duration));
  create.addDataWithKey("text", kTodoAudioText);
  // Set just when notifications are off for this binder; with no wrapper, or with notifications
  // on, the request keeps its default.
  if (wrapper && wrapper->isSendNotificationOffWithBoardId(objectId())) create.setSilient(true);
  return sendCommentCreate(std::move(create), std::move(copies).removingAtEnd(std::move(completion)));
}

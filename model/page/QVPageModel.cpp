// The page model's subscription, its lists and the editor lock.
#include "model/page/QVPageModel.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/entry/QVEntityMakers.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/records/QVString.h"
#include "platform/MainLoop.h"

namespace {

// The order is created, updated, deleted, as in the list below; subscribeList passes the set on
// with each push.
const QVListSelectors<QVPageModelDelegate, QVPageModel, QVPageElement> kElementSelectors{
    &QVPageModelDelegate::pageModelDidCreateElements, &QVPageModelDelegate::pageModelDidUpdateElements,
    &QVPageModelDelegate::pageModelDidDeleteElements};
const QVListSelectors<QVPageModelDelegate, QVPageModel, QVPagePositionComment> kPositionCommentSelectors{
    &QVPageModelDelegate::pageModelDidCreatePagePositionComments,
    &QVPageModelDelegate::pageModelDidUpdatePagePositionComments,
    &QVPageModelDelegate::pageModelDidDeletePagePositionComments};

// Sends a request whose answer nobody waits for, as a model that is going
// away does.
void SendUnanswered(QVISDKRequest request) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  const std::string sendId = QVString::GUID();
  // An id the request already carries is kept, which unsubscribe needs to name the subscription it
  // ends.
  if (request.requestId().empty()) request.setRequestId(sendId);
  std::string ignored;
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), sendId, &ignored, nullptr);
}

}  // namespace

// subscribeElementsRequestId returns a reference, so the answer for a list not subscribed must be
// a string that outlives the call.
const std::string QVPageModel::kNone;

// A null page is accepted and gives empty ids; the methods that use page_ check it.
QVPageModel::QVPageModel(Passkey, const std::shared_ptr<QVPage>& page)
    : QVEntryBase(page ? page->uuid() : std::string(), page ? page->objectId() : std::string()), page_(page) {}

std::shared_ptr<QVPageModel> QVPageModel::initWithPage(const std::shared_ptr<QVPage>& page,
                                                       const std::shared_ptr<QVPageModelDelegate>& delegate) {
  auto model = std::make_shared<QVPageModel>(Passkey(), page);
  model->delegate_ = delegate;
  // Subscribing has to wait until a shared_ptr owns the model, because the handler takes
  // weak_from_this, which is empty during construction. The delegate is set first so that events
  // in an immediate answer reach it.
  model->subscribe();
  return model;
}

QVPageModel::~QVPageModel() {
  // Weak pointers to the model have already expired here, so both farewell requests go through
  // SendUnanswered, which needs nothing from the model afterwards. After
  // removePageEditorLockWithCompletion the lock flag is false and no second removal is sent.
  unsubscribe();
  if (editorLockHeld_ && !quitKeepLiveRequestEditor_) {
    // A lock left with the server would keep every other editor out.
    SendUnanswered(pageRequest("REMOVE_PAGE_EDITOR_LOCK"));
  }
}

QVISDKRequest QVPageModel::pageRequest(const std::string& type, const std::string& itemId) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setObjectId(objectId());
  request.setItemId(itemId.empty() ? uuid() : itemId);
  return request;
}

// ---- Subscription ----

void QVPageModel::subscribe() {
  if (pageSubscribeRequest_) return;
  QVMODEL_LOG_INFO("subscribe page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("SUBSCRIBE_BOARD_PAGE");
  // The id is set before the copy is stored, so the stored request and the sent one share it; the
  // handler and unsubscribe both rely on that.
  request.setRequestId(QVString::GUID());
  // Kept from now: a refusal, even the immediate one, clears it.
  pageSubscribeRequest_ = request;
  sendRetrieveUpdateRequest(request, [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), requestId = request.requestId()](
                                         const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    const auto model = std::static_pointer_cast<QVPageModel>(weak.lock());
    if (!model) return;
    // Events are told before the error is looked at, so those that come along with a failure still
    // reach the delegate.
    model->tellEvents(response);
    // The id is compared because an error may come late: if subscription A was ended and B begun,
    // a failure of A must not clear B.
    if (error && model->pageSubscribeRequest_ && model->pageSubscribeRequest_->requestId() == requestId) {
      model->pageSubscribeRequest_.reset();
    }
  });
}

// Tells the delegate of the events in the order they came. An answer without data or events tells
// nothing, and a name not listed here is passed over.
void QVPageModel::tellEvents(const QVISDKResponsePtr& response) {
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  const auto events = data ? data->datasWithKey("event") : std::nullopt;
  for (const QVISDKResponseData& event : events.value_or(std::vector<QVISDKResponseData>())) {
    // Asked for each event: a delegate may go while an earlier one is told.
    const std::shared_ptr<QVPageModelDelegate> told = delegate();
    if (!told) return;
    const std::string name = event.stringValueWithKey("name").value_or(std::string());
    if (name == "PAGE_VECTOR_UPDATED") {
      told->pageModelDidUpdateVecotor(*this);
    } else if (name == "PAGE_UPDATED") {
      told->pageModelDidUpdate(*this);
    } else if (name == "PAGE_DELETED") {
      told->pageModelDidDeleted(*this);
    }
  }
}

void QVPageModel::unsubscribe() {
  if (!pageSubscribeRequest_) return;
  QVMODEL_LOG_INFO("unsubscribe page %s", uuid().c_str());
  // Copied first, since the reset below destroys the request that holds the id.
  const std::string requestId = pageSubscribeRequest_->requestId();
  pageSubscribeRequest_.reset();
  // The core ends the subscriber of the subscription's id; the handler goes
  // with it, so that a later subscribe starts afresh.
  QVISDKRequest end = pageRequest("UNSUBSCRIBE_BOARD_PAGE");
  end.setRequestId(requestId);
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    wrapper->cancelUpdatesWithRequestId(requestId);
  }
  SendUnanswered(end);
}

// ---- Lists ----

std::shared_ptr<QVPageElement> QVPageModel::makeElement(const std::string& id) {
  std::shared_ptr<QVPageElement> element = QVPageElementOf(id, objectId());
  // The element keeps the model weakly, so the two do not keep each other alive. self() needs a
  // model owned by a shared_ptr, which is why callers lock one first.
  element->setPageModel(self());
  return element;
}

// Returns a copy of the list, subscribing it at the first call. The list is named by a member
// pointer, so the handler can look it up again in the locked model instead of holding a reference
// to a list that may be gone. The first answer fills the list without selectors or delegate, while
// later pushes go through the handler and carry both.
template <typename Entity>
QVEntityList<Entity> QVPageModel::subscribeList(std::optional<List<Entity>> QVPageModel::*list,
                                                const std::string& property,
                                                const QVListSelectors<QVPageModelDelegate, QVPageModel, Entity>& selectors) {
  // An existing subscription answers even with an empty array; that alone does not cause a new
  // request.
  if (this->*list) return (this->*list)->array;
  QVMODEL_LOG_INFO("subscribe %s of page %s", property.c_str(), uuid().c_str());
  (this->*list).emplace();
  // The list and its request id are in place before the send, because the handler may already run
  // during it and looks for both.
  QVISDKRequest request = pageRequest("RETRIEVE_LIST");
  request.setRequestId(QVString::GUID());
  request.setSubscribe(true);
  request.addDataWithKey("property", property);
  const std::string requestId = request.requestId();
  (this->*list)->requestId = requestId;
  // Makes the entity for an id the list does not hold yet. Elements go through makeElement to get
  // their page model, other entities are built with the binder id; once the model is gone the
  // result is null.
  const QVCreateObject<Entity> create = [weak = std::weak_ptr<QVEntryBase>(weak_from_this())](const std::string& id) {
    std::shared_ptr<Entity> made;
    const auto model = std::static_pointer_cast<QVPageModel>(weak.lock());
    if constexpr (std::is_same_v<Entity, QVPageElement>) {
      if (model) made = model->makeElement(id);
    } else {
      if (model) made = std::make_shared<Entity>(id, model->objectId());
    }
    return made;
  };
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      request, [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), list, property, requestId, selectors, create](
                   const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const auto model = std::static_pointer_cast<QVPageModel>(weak.lock());
        // A push for a dropped list is ignored. After reloadElement and a new elements call the
        // list exists again under another id, so the id has to match too.
        if (!model || !(model.get()->*list) || (model.get()->*list)->requestId != requestId) return;
        auto& held = *(model.get()->*list);
        if (error) {
          // The subscription has ended: the next call asks again.
          (model.get()->*list).reset();
          // The variable held refers into the list just dropped, so nothing may use it from here
          // on.
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (!data) return;
        // The shared pointer keeps the delegate alive while the changes are told; without a
        // delegate a null pointer is passed on.
        const std::shared_ptr<QVPageModelDelegate> told = model->delegate();
        model->handleRetrieveUpdateWithData(*data, property, held.array, held.map, selectors, told.get(), create,
                                            std::nullopt);
      });
  // The handler may have dropped the list during the send, for instance on an immediate refusal;
  // reading it then would be invalid, so the caller gets an empty list.
  if (!(this->*list) || (this->*list)->requestId != requestId) return {};
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->content() && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  if (data) handleRetrieveResponseWithData(*data, property, &(this->*list)->array, &(this->*list)->map, create);
  for (const auto& entity : (this->*list)->array) entity->setEnableCatch(true);
  return (this->*list)->array;
}

QVEntityList<QVPageElement> QVPageModel::elements() {
  return subscribeList(&QVPageModel::elements_, "elements", kElementSelectors);
}

void QVPageModel::reloadElement() {
  if (!elements_) return;
  const std::string requestId = elements_->requestId;
  // Dropped before the cancel, so a handler called meanwhile finds no list and returns. The id was
  // copied above because it lives in the list.
  elements_.reset();
  cancleRetrieveUpdateWithRequestId(requestId);
}

QVEntityList<QVPagePositionComment> QVPageModel::pagePositionComments() {
  return subscribeList(&QVPageModel::positionComments_, "page_position_comments", kPositionCommentSelectors);
}

unsigned QVPageModel::type() { return page_ ? page_->type() : 0; }

bool QVPageModel::isSignPageModel() { return page_ && page_->isSignPage(); }

// This base version answers null for either kind of page; a signature page is expected to have a
// derived model that overrides it, so reaching this point with one is logged.
std::shared_ptr<QVPageModel> QVPageModel::signPageModel() {
  if (isSignPageModel()) QVMODEL_LOG_FAILED("page %s is a signature page without its model", uuid().c_str());
  return nullptr;
}

bool QVPageModel::rotatePageWidthDegree(uint64_t degree) { return page_ && page_->rotateWidthDegree(degree); }

// ---- Editor lock ----

void QVPageModel::tryRequestPageEditorLockWithCompletion(Completion completion) {
  QVMODEL_LOG_INFO("editor lock of page %s", uuid().c_str());
  sendCommandRequest(pageRequest("REQUEST_PAGE_EDITOR_LOCK"),
                     [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), completion = std::move(completion)](
                         const QVErrorOpt& error) {
                       const auto model = std::static_pointer_cast<QVPageModel>(weak.lock());
                       // The flag is set by a grant while the lock is still wanted; a grant that
                       // comes after the removal leaves it false. A failed renewal clears it, and
                       // the destructor then sends no removal.
                       if (model) model->editorLockHeld_ = !error && !model->quitKeepLiveRequestEditor_;
                       // Once the lock was given up a failure is dropped and the completion is not
                       // called; a success is still reported.
                       if (error && model && model->quitKeepLiveRequestEditor_) return;
                       if (completion) completion(error);
                     });
}

void QVPageModel::requestPageEditorLockWithCompletion(Completion completion) {
  // Cleared before the request, since the answer's handling reads it to decide whether the lock
  // counts as held and whether a failure is reported.
  quitKeepLiveRequestEditor_ = false;
  tryRequestPageEditorLockWithCompletion(
      [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), completion = std::move(completion)](const QVErrorOpt& error) {
        if (const auto model = std::static_pointer_cast<QVPageModel>(weak.lock())) {
          if (error) {
            // On a refusal the delegate hears first and the completion after it; the completion is
            // called even if the model is gone.
            if (const std::shared_ptr<QVPageModelDelegate> told = model->delegate()) {
              told->pageModelKeepLivePageEditorLockFailed(*model, *error);
            }
          } else {
            model->rerequestPageEditorLock();
          }
        }
        if (completion) completion(error);
      });
}

void QVPageModel::rerequestPageEditorLock() {
  // One chain of renewals per model: a renewal already waiting serves.
  if (renewalScheduled_) return;
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) {
    QVMODEL_LOG_FAILED("no main loop: the editor lock of page %s is not renewed", uuid().c_str());
    return;
  }
  renewalScheduled_ = true;
  // The delay runs from the grant, not from the request: granted at second 0, the lock is asked
  // for at 300, and if that answer comes at 302 the next request follows at 602. The weak pointer
  // lets the model go while a renewal waits.
  loop->PostDelayed(kEditorLockRenewal, [weak = std::weak_ptr<QVEntryBase>(weak_from_this())] {
    if (const auto model = std::static_pointer_cast<QVPageModel>(weak.lock())) model->renewEditorLock();
  });
}

void QVPageModel::renewEditorLock() {
  // Cleared first, otherwise rerequestPageEditorLock would take this renewal for one still waiting
  // and the chain would end after one round.
  renewalScheduled_ = false;
  // A removal does not cancel the waiting task; the chain stops here instead. If the lock is
  // requested again before the task runs, the same task serves the new request, so its first
  // renewal may come sooner than 300 seconds.
  if (quitKeepLiveRequestEditor_) return;
  tryRequestPageEditorLockWithCompletion([weak = std::weak_ptr<QVEntryBase>(weak_from_this())](const QVErrorOpt& error) {
    const auto model = std::static_pointer_cast<QVPageModel>(weak.lock());
    // The lock may have been given up while the renewal was on its way, so the flag is checked
    // again before the next one is scheduled.
    if (!model || model->quitKeepLiveRequestEditor_) return;
    if (!error) {
      model->rerequestPageEditorLock();
    } else if (const std::shared_ptr<QVPageModelDelegate> told = model->delegate()) {
      // The lock is lost: whoever edits must know.
      told->pageModelKeepLivePageEditorLockFailed(*model, *error);
    }
  });
}

void QVPageModel::removePageEditorLockWithCompletion(Completion completion) {
  QVMODEL_LOG_INFO("remove the editor lock of page %s", uuid().c_str());
  // Both flags change before the request is sent, so a lock request still on its way can neither
  // mark the lock as held nor report a failure. They stay so whatever the answer to the removal
  // is.
  quitKeepLiveRequestEditor_ = true;
  editorLockHeld_ = false;
  sendCommandRequest(pageRequest("REMOVE_PAGE_EDITOR_LOCK"), std::move(completion));
}

// The shared binder implementation: its registry, its subscription and the
// load state that the subscription's answers drive, and the fan-out of load
// and binder events to every registered handle's delegate.
#include "model/binder/QVBinderModelImp.h"

#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVSignedInRegistry.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVBinderMember.h"
#include "model/records/QVISDKRequest.h"
#include "model/records/QVISDKResponse.h"
#include "model/records/QVString.h"

namespace {

// The implementations of plain handles by binder id, held weakly.
std::unordered_map<std::string, std::weak_ptr<QVBinderModelImp>>& OpenBinderRegistry() {
  return QVSignedInRegistry<QVBinderModelImp>();
}

// Used for the log only. With a live binder a and a released binder b it gives "{ a = (live); b =
// (gone); }", in the map's own order, which is not fixed; an empty registry gives "{ }".
std::string RegistryText() {
  std::string text = "{";
  for (const auto& [binderId, imp] : OpenBinderRegistry()) {
    text += " " + binderId + (imp.expired() ? " = (gone);" : " = (live);");
  }
  return text + " }";
}

// Sends a request through the wrapper under a new id, with no handler; the
// immediate answer, null when the core gave none that parses.
QVISDKResponsePtr SendOnce(const QVISDKRequest& request) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return nullptr;
  std::string text;
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), QVString::GUID(), &text, nullptr);
  return QVISDKResponse::parsed(text);
}

QVError ErrorOf(const QVISDKResponse& answer) {
  return QVError::errorWithCode(answer.errorCode(), answer.errorDescription());
}

}  // namespace

// ---- Registry ----

std::shared_ptr<QVBinderModelImp> QVBinderModelImp::sharedModelWithBinderModel(
    const std::shared_ptr<QVBinderModel>& binderModel, const std::shared_ptr<QVBinderModelDelegate>& delegate) {
  std::string key = binderModel ? binderModel->objectId() : std::string();
  // An empty id shares with nobody.
  if (key.empty()) key = QVString::GUID();
  QVMODEL_LOG_INFO("binderModelMap = %s", RegistryText().c_str());
  std::shared_ptr<QVBinderModelImp> imp;
  const QVBinderModel* handle = binderModel.get();
  // The exact class counts: a handle of a subclass fails this test and gets an unregistered
  // implementation of its own. A dynamic_cast here would let subclasses share.
  if (handle && typeid(*handle) == typeid(QVBinderModel)) {
    // operator[] adds an empty entry for a new id, and an entry whose implementation has ended
    // locks to null as well. Both cases go on to create one, and the reference writes it back into
    // the same entry.
    std::weak_ptr<QVBinderModelImp>& registered = OpenBinderRegistry()[key];
    imp = registered.lock();
    if (!imp) {
      imp = create(std::string(), key);
      // Kept apart from objectId(), which loading another binder id changes; the destructor needs
      // the key used at registration.
      imp->registryKey_ = key;
      registered = imp;
    }
  } else {
    imp = create(std::string(), key);
  }
  if (binderModel) {
    imp->dropReleasedHandles();
    // A handle without a delegate gets no entry here but still joins binderModelArray_, so it
    // receives event data while fanOut passes it by.
    if (delegate) imp->delegateMap_.setListener(binderModel, delegate);
    imp->binderModelArray_.push_back(binderModel);
  }
  return imp;
}

// The entries are weak, so this ends no implementation: existing handles keep theirs, and only
// handles made later start a new one.
void QVBinderModelImp::releaseAllInstance() { OpenBinderRegistry().clear(); }

void QVBinderModelImp::removeInstanceOfBinderID(const std::string& binderId) { OpenBinderRegistry().erase(binderId); }

// ---- Life ----

QVBinderModelImp::QVBinderModelImp(std::string itemId, std::string objectId)
    : QVEntryBase(std::move(itemId), std::move(objectId)) {}

std::shared_ptr<QVBinderModelImp> QVBinderModelImp::create(const std::string& itemId, const std::string& objectId) {
  if (objectId.empty()) return nullptr;
  return std::make_shared<QVBinderModelImp>(itemId, objectId);
}

QVBinderModelImp::~QVBinderModelImp() {
  if (!objectId().empty()) {
    QVMODEL_LOG_INFO("dealloc a binder model");
    unsubscribeBoardWithId(objectId());
  }
  // The entry goes with the implementation, unless a newer one took its key.
  const auto found = OpenBinderRegistry().find(registryKey_);
  // This implementation's own entry is already expired while its destructor runs. A live one under
  // the same key belongs to a successor, made after the old entry was removed, and has to stay.
  if (found != OpenBinderRegistry().end() && found->second.expired()) OpenBinderRegistry().erase(found);
}

// ---- Subscription ----

void QVBinderModelImp::loadModelWithBinderId(const std::string& binderId, SubscribeCompletion completion) {
  QVMODEL_LOG_INFO("load binder %s", binderId.c_str());
  setObjectId(binderId);
  subscribeBoardWithId(binderId, std::move(completion));
}

void QVBinderModelImp::subscribeBoardWithId(const std::string& binderId, SubscribeCompletion completion) {
  QVMODEL_LOG_INFO("subscribe binder %s", binderId.c_str());
  if (binderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder id can't be nil"), kStateNone);
    return;
  }
  // Forgets the last failure, so that setLoadCompletion waits for the new outcome instead of
  // answering with the old error.
  binderLoadError_.reset();
  // Queued before sending, because the immediate answer is handled inside this call and may
  // already finish the load.
  if (completion) loadBoardCompleteArray_.push_back(std::move(completion));
  // A live subscription's answers serve the new completion too.
  if (!subscribeBoardRequestId_.empty()) return;

  subscribeBoardRequestId_ = QVString::GUID();
  // A copy, because handling the first answer can clear or replace the member; comparing the two
  // afterwards shows whether this subscription is still the live one.
  const std::string requestId = subscribeBoardRequestId_;
  QVISDKRequest request;
  request.setRequestType("SUBSCRIBE_BOARD");
  request.setRequestId(requestId);
  request.setObjectId(objectId());
  std::string text;
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
    wrapper->sendRequest(request.serializeAsString().value_or(std::string()), requestId, &text,
                         [weak](const std::optional<std::string>& answer) {
                           if (const std::shared_ptr<QVBinderModelImp> self = weak.lock()) {
                             self->handleSubscribeBoardResponse(answer);
                           }
                         });
  }
  handleSubscribeBoardResponse(text);
  // Still live after its first answer: ended with the implementation.
  if (subscribeBoardRequestId_ == requestId) addRetrieveUpdateWithRequestId(requestId);
}

void QVBinderModelImp::resubscribeBoardWithId(const std::string& binderId) {
  setObjectId(binderId);
  // Taking the old id out first makes subscribeBoardWithId send a new request instead of joining
  // the live one. The old subscription is ended only after the new one has been asked for, and the
  // load state is not reset in between.
  const std::string live = std::exchange(subscribeBoardRequestId_, std::string());
  subscribeBoardWithId(objectId(), nullptr);
  unsubscribeBoardWithId(objectId(), live);
}

void QVBinderModelImp::unsubscribeBoardWithId(const std::string& binderId, const std::string& requestId) {
  QVMODEL_LOG_INFO("binderId = [%s], requestId = [%s]", binderId.c_str(), requestId.c_str());
  if (binderId.empty() || requestId.empty()) return;
  QVISDKRequest request;
  request.setRequestType("UNSUBSCRIBE_BOARD");
  request.setRequestId(requestId);
  request.setObjectId(binderId);
  SendOnce(request);
  cancleRetrieveUpdateWithRequestId(requestId);
}

void QVBinderModelImp::unsubscribeBoardWithId(const std::string& binderId) {
  QVMODEL_LOG_INFO("unsubscribe binder %s", binderId.c_str());
  if (binderId.empty() || subscribeBoardRequestId_.empty()) return;
  // The id is cleared before the request goes out, so a later subscribe sends a new one. The state
  // falls back to none, so the next load is announced to delegates again.
  const std::string live = std::exchange(subscribeBoardRequestId_, std::string());
  stateImp_ = kStateNone;
  unsubscribeBoardWithId(binderId, live);
}

bool QVBinderModelImp::isBinderSubscribed(const std::string& binderId) {
  QVISDKRequest request;
  request.setRequestType("IS_BOARD_SUBSCRIBED");
  request.setObjectId(binderId);
  // Reads only the immediate answer; no answer, or one without data, counts as not subscribed. The
  // question goes to the core, and this object's own load state is not consulted.
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const bool subscribed = data && data->boolValueWithKey("is_subscribed");
  QVMODEL_LOG_INFO("binder is loaded in isdk ? %s", subscribed ? "yes" : "no");
  return subscribed;
}

void QVBinderModelImp::forgetSubscription() {
  const std::string forgotten = std::exchange(subscribeBoardRequestId_, std::string());
  // Its handler would otherwise stay in the wrapper for good.
  cancleRetrieveUpdateWithRequestId(forgotten);
}

// ---- Load state ----

void QVBinderModelImp::setLoadCompletion(Completion completion) {
  if (!completion) return;
  // Up to date answers at once without an error, and state none with a recorded failure answers at
  // once with that error. Everything else waits for finishLoad, including kStateReady: a binder
  // that is ready but not up to date has not finished loading.
  if (stateImp_ == kStateUpToDate || stateImp_ == kStateMeetUpToDate) {
    completion(std::nullopt);
  } else if (stateImp_ == kStateNone && binderLoadError_) {
    completion(binderLoadError_);
  } else {
    loadCompletions_.push_back(std::move(completion));
  }
}

void QVBinderModelImp::settleLoad(int state, const QVErrorOpt& error) {
  stateImp_ = state;
  binderLoadError_ = error;
  finishLoad(error, true);
}

void QVBinderModelImp::finishLoad(const QVErrorOpt& error, bool loadCompletions) {
  // The lists are taken out before any completion runs: one that subscribes again adds to the
  // fresh list and is not run in this round, and the vector being looped over does not change.
  const std::vector<SubscribeCompletion> subscribed = std::exchange(loadBoardCompleteArray_, {});
  const std::vector<Completion> loaded = loadCompletions ? std::exchange(loadCompletions_, {}) : std::vector<Completion>();
  const int state = stateImp_;
  for (const SubscribeCompletion& completion : subscribed) completion(error, state);
  for (const Completion& completion : loaded) completion(error);
}

// ---- Answers ----

void QVBinderModelImp::handleSubscribeBoardResponse(const std::optional<std::string>& response) {
  const std::shared_ptr<QVISDKResponse> answer = QVISDKResponse::parsed(response);
  if (!answer) return;
  // The answer may release the last handle of a delegate that is told.
  const std::shared_ptr<QVEntryBase> keep = shared_from_this();
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  // An absent state is not the same as none: a success without one leaves the load state alone,
  // while a failure without one resets it to none.
  const bool hasState = data && data->hasKey("state");
  const int newState = hasState ? data->binderState() : kStateNone;
  if (hasState) QVMODEL_LOG_INFO("current state=%d, new state=%d", stateImp_, newState);
  switch (answer->code()) {
    case QVISDKResponse::kCodeSuccess:
    case QVISDKResponse::kCodePending:
      // One answer may carry both a state and events; the state goes first, so delegates hear of
      // the load before events of the binder.
      if (hasState) handleSuccessState(newState);
      if (data && data->hasKey("event")) handleEventUpdate(*data);
      break;
    case QVISDKResponse::kCodeFailed:
      handleFailure(*answer, hasState, newState);
      break;
    default:
      break;
  }
}

void QVBinderModelImp::handleSuccessState(int newState) {
  const auto didLoad = [](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelDidLoad(handle); };
  const auto upToDate = [](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    delegate.binderModelUpdateToDate(handle);
  };
  switch (newState) {
    case kStateMeetUpToDate:
    case kStateUpToDate:
      // Coming straight from none, the ready step was skipped, so the load is announced here. None
      // to up to date gives binderModelDidLoad and then binderModelUpdateToDate; ready to up to
      // date gives only the second.
      if (newState == kStateUpToDate && stateImp_ == kStateNone) {
        fetchSupportOwnerDelegateStatus();
        stateImp_ = kStateUpToDate;
        fanOut(didLoad);
      }
      stateImp_ = newState;
      fanOut(upToDate);
      // A meeting binder is as loaded as any: its load completions run too.
      finishLoad(std::nullopt, true);
      break;
    case kStateReady:
      fetchSupportOwnerDelegateStatus();
      // Set before the fan-out, so a delegate that asks for the state in its callback sees the new
      // one. The waiting completions stay queued until the binder is up to date or fails.
      stateImp_ = kStateReady;
      fanOut(didLoad);
      break;
    default:
      break;
  }
}

void QVBinderModelImp::handleFailure(const QVISDKResponse& answer, bool hasState, int newState) {
  if (!hasState) {
    stateImp_ = kStateNone;
  } else if (newState == kStateReady) {
    stateImp_ = kStateReady;
    fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelDidLoad(handle); });
  }
  const QVError error = ErrorOf(answer);
  const auto failed = [&error](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    delegate.binderModelLoadFailed(handle, error);
  };
  constexpr uint64_t kUpToDateFailed = 1002;
  constexpr uint64_t kConnectionDown = 3000;
  if (answer.errorCode() == kUpToDateFailed) {
    QVMODEL_LOG_FAILED("SDK Subscribe Binder Error UptoDate Failed");
    fanOut(failed);
    // The subscription stays; only those waiting now hear of the failure.
    finishLoad(error, true);
    return;
  }
  // A lost connection with a state other than none keeps the subscription and the waiting
  // completions, and reports no failure. Error 3000 with state ready therefore gives only
  // binderModelDidLoad above, while 3000 without a state goes on to the full failure below.
  if (newState != kStateNone && answer.errorCode() == kConnectionDown) return;
  QVMODEL_LOG_FAILED("Try subscribe binder:%s failed", objectId().c_str());
  // The error is recorded and the subscription forgotten before anyone is told: a delegate that
  // subscribes again from binderModelLoadFailed then sends a new request instead of joining the
  // failed one.
  binderLoadError_ = error;
  forgetSubscription();
  fanOut(failed);
  finishLoad(binderLoadError_, true);
}

void QVBinderModelImp::handleEventUpdate(const QVISDKResponseData& data) {
  const std::optional<std::vector<QVISDKResponseData>> events = data.datasWithKey("event");
  if (events) {
    for (const QVISDKResponseData& event : *events) {
      const std::string name = event.stringValueWithKey("name").value_or(std::string());
      QVMODEL_LOG_INFO("handel meet event=%s", name.c_str());
      const std::string memberId = event.stringValueWithKey("boarduser_id").value_or(std::string());
      const uint64_t timestamp = event.unit64ValueWithKey("timestamp");
      if (name == "BOARD_THUMBNAIL_UPDATED") {
        fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelCoverDidChanged(handle); });
      } else if (name == "BOARD_NAME_UPDATED" || name == "BOARD_UPDATED") {
        fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelDidUpdate(handle); });
      } else if (name == "BOARD_USER_IS_TYPING" && !memberId.empty()) {
        const auto known = binderMembersMap_.find(memberId);
        // An unknown member is made for this notice only and is not added to binderMembersMap_.
        const std::shared_ptr<QVBinderMember> member = known != binderMembersMap_.end()
                                                           ? known->second
                                                           : std::make_shared<QVBinderMember>(memberId, objectId());
        fanOut([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
          delegate.binderModelUserIsTyping(handle, member, timestamp);
        });
      } else if (name == "BOARD_USER_ENTER_BOARD") {
        const std::shared_ptr<QVBinderMember> member =
            memberId.empty() ? nullptr : std::make_shared<QVBinderMember>(memberId, objectId());
        // The member who entered has just accessed the binder.
        if (member && !delegateMap_.keys().empty()) {
          const std::shared_ptr<QVBinderMember> earliest = earliestAccessedMember();
          // If the member who entered was the earliest one, the cached result no longer holds and
          // is dropped.
          if (earliest && earliest->isEqualToEntry(*member)) earliestAccessedMemberCatch_.reset();
        }
        fanOut([&](QVBinderModel&, QVBinderModelDelegate& delegate) {
          delegate.binderModelDidOtherOpenBinder(member, timestamp);
        });
      }
    }
  }
  dropReleasedHandles();
  // Loops over a copy, since a handle's own handler may make or release handles, which changes
  // binderModelArray_. This also reaches handles that have no delegate.
  const std::vector<std::weak_ptr<QVBinderModel>> handles = binderModelArray_;
  for (const std::weak_ptr<QVBinderModel>& weak : handles) {
    if (const std::shared_ptr<QVBinderModel> handle = weak.lock()) handle->handleEventUpdate(data);
  }
}

void QVBinderModelImp::handlePropertiesUpdate(const QVISDKResponseData& data) {
  const std::optional<std::vector<QVISDKResponseData>> properties = data.datasWithKey("properties");
  if (!properties || properties->empty()) return;
  for (const QVISDKResponseData& item : *properties) {
    // The first cover_path ends the search, so the cover change is told once at most, and before
    // the general update. A name and a cover_path in one answer give one
    // binderModelCoverDidChanged, then one binderModelDidUpdate.
    if (item.stringValueWithKey("property") == "cover_path") {
      fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelCoverDidChanged(handle); });
      break;
    }
  }
  fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) { delegate.binderModelDidUpdate(handle); });
}

void QVBinderModelImp::dropReleasedHandles() {
  std::erase_if(binderModelArray_, [](const std::weak_ptr<QVBinderModel>& handle) { return handle.expired(); });
  delegateMap_.dropExpired();
}

void QVBinderModelImp::fanOut(const std::function<void(QVBinderModel& handle, QVBinderModelDelegate& delegate)>& tell) {
  dropReleasedHandles();
  for (const std::weak_ptr<QVBinderModel>& weak : delegateMap_.keys()) {
    const std::shared_ptr<QVBinderModel> handle = weak.lock();
    // The delegate is looked up at its turn, so one replaced or removed during an earlier call is
    // not told. The two local pointers keep handle and delegate alive until the call returns.
    const std::shared_ptr<QVBinderModelDelegate> delegate = handle ? delegateMap_.listener(handle) : nullptr;
    if (delegate) tell(*handle, *delegate);
  }
}

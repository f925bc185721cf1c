// The waiting room: its subscription, its two lists of waiting users, the
// host's and the guest's commands, and the automatic denial.
#include "model/meet/QVMeetRoomModel.h"

#include <any>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"
#include "platform/MainLoop.h"

namespace {

// Follows one meeting room through three subscriptions and keeps the host's view of who waits
// there. The room's answer reaches handleRoomAnswer, which adopts the binder on first opening and
// then reads both lists anew. A list's answers go to fill while its request is still being sent
// and to update afterwards, and only update tells the delegate. An entry must pass isValidRoster
// to be listed; the verdicts in checked_ are shared by both lists and outlive their renewal. A
// denial reads the pending list in turn, so these paths can re-enter each other, and state is
// written before such calls.
const char* StatusText(int status) {
  switch (status) {
    case QVWaitingRoster::kStatusPending:
      return "pending";
    case QVWaitingRoster::kStatusApproved:
      return "approved";
    case QVWaitingRoster::kStatusDenied:
      return "denied";
    default:
      return "none";
  }
}

}  // namespace

// unSubscribe runs here without self(), since no owner is left to share once destruction has
// begun; anything added to it must keep to that.
QVMeetRoomModel::~QVMeetRoomModel() {
  if (observer_) QVNotificationCenter::defaultCenter().removeObserver(observer_);
  unSubscribe();
}

std::shared_ptr<QVMeetRoomModel> QVMeetRoomModel::create(const std::string& meetId,
                                                         const std::shared_ptr<QVMeetRoomModelDelegate>& delegate) {
  auto model = makeHandle<QVMeetRoomModel>(std::string(), nullptr, false);
  // Key and delegate go in before subscribe, because the answer can arrive inside that call: a
  // refusal may reach the delegate before create returns.
  model->meetID_ = meetId;
  model->meetRoomDelegate_ = delegate;
  model->subscribe();
  // A strong pointer in the observer would let the notification center keep the room alive, and
  // the destructor that removes the observer would not run.
  const std::weak_ptr<QVMeetRoomModel> weak = model;
  model->observer_ = QVNotificationCenter::defaultCenter().addObserver(
      kMeetDidEndOrLeaveNotification, [weak](const std::any& object) {
        const std::shared_ptr<QVMeetRoomModel> room = weak.lock();
        const std::string* objectId = std::any_cast<std::string>(&object);
        if (room && objectId) room->meetDidEndOrLeave(*objectId);
      });
  return model;
}

// ---- The room's subscription ----

void QVMeetRoomModel::subscribe() {
  if (meetID_.empty()) return;
  QVISDKRequest request;
  request.setRequestType("SUBSCRIBE_PERSONAL_MEET_ROOM");
  request.setRequestId(QVString::GUID());
  request.addDataWithKey("meet_key", meetID_);
  // A failure, the immediate one too, forgets it.
  subscribeRequestId_ = request.requestId();
  const std::weak_ptr<QVMeetRoomModel> weak = self();
  sendRetrieveUpdateRequest(std::move(request), [weak](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (const auto room = weak.lock()) room->handleRoomAnswer(error, response);
  });
}

void QVMeetRoomModel::unSubscribe() {
  if (subscribeRequestId_.empty()) return;
  // Emptied before anything is sent, so a second call returns at the check above. The request
  // carries the subscription's own id, not a new one.
  const std::string requestId = std::exchange(subscribeRequestId_, std::string());
  QVISDKRequest request;
  request.setRequestType("UNSUBSCRIBE_PERSONAL_MEET_ROOM");
  request.setRequestId(requestId);
  if (!meetID_.empty()) request.addDataWithKey("meet_key", meetID_);
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    std::string ignored;
    wrapper->sendRequest(request.serializeAsString().value_or(std::string()), requestId, &ignored, nullptr);
  }
  cancleRetrieveUpdateWithRequestId(requestId);
}

void QVMeetRoomModel::meetDidEndOrLeave(const std::string& objectId) {
  if (objectId != this->objectId() || subscribeRequestId_.empty()) return;
  // The order matters: subscribe overwrites subscribeRequestId_, and the old id would be lost
  // before its cancel. binderID_ stays, so the renewed answer announces no second load.
  unSubscribe();
  subscribe();
}

void QVMeetRoomModel::handleRoomAnswer(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  const std::shared_ptr<QVMeetRoomModelDelegate> delegate = meetRoomDelegate_.lock();
  if (error) {
    // With the id gone, unSubscribe and meetDidEndOrLeave do nothing, so an end of the meeting
    // does not renew a refused room.
    subscribeRequestId_.clear();
    binderModelImp()->settleLoad(QVISDKResponseData::kBinderStateNone, error);
    if (delegate) delegate->qvMeetRoomModelDidLoadFailedWithError(*this, *error);
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  const std::string board = data->stringValueWithKey("board_id").value_or(std::string());
  const std::string key = data->stringValueWithKey("meet_key").value_or(std::string());
  // The first answer with both values opens the room. Later ones find binderID_ set and go
  // straight to the lists.
  if (!board.empty() && !key.empty() && binderID_.empty()) {
    binderID_ = board;
    setObjectId(board);
    // The completions waiting for the load are the old implementation's:
    // they hear of it before that one goes.
    binderModelImp()->settleLoad(QVISDKResponseData::kBinderStateUpToDate, std::nullopt);
    setBinderModelImp(QVBinderModelImp::sharedModelWithBinderModel(self(), nullptr));
    if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) {
      // Posted rather than called, so that when the answer arrives inside create, the host already
      // holds the model by the time it hears of the load.
      loop->Post([weak = std::weak_ptr<QVMeetRoomModel>(self())] {
        const std::shared_ptr<QVMeetRoomModel> room = weak.lock();
        const auto told = room ? room->meetRoomDelegate_.lock() : nullptr;
        if (told) told->qvMeetRoomModelDidLoad(*room);
      });
    }
  }
  // On the first opening this settles the new implementation, not the one settled above, so that a
  // completion set later finds the load finished.
  binderModelImp()->settleLoad(QVISDKResponseData::kBinderStateUpToDate, std::nullopt);
  // The lists start again on every answer of the room; their old
  // subscriptions end first, so that nothing merges into the new ones.
  drop(all_);
  drop(pendingList_);
  // Called for the effect: with array empty, each read subscribes its list under the binder now
  // known. A list read before the opening had been asked for with an empty object id.
  allWaitingRosters();
  pendingRosters();
  for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    if (event.stringValueWithKey("name") == "MEET_ENDED" && delegate) delegate->qvMeetRoomModelMeetDidEnd(*this);
  }
}

// ---- The lists ----

QVEntityList<QVWaitingRoster> QVMeetRoomModel::allWaitingRosters() { return listed(all_); }

QVEntityList<QVWaitingRoster> QVMeetRoomModel::pendingRosters() { return listed(pendingList_); }

void QVMeetRoomModel::drop(WaitingList& list) {
  if (!list.requestId.empty()) cancleRetrieveUpdateWithRequestId(std::exchange(list.requestId, std::string()));
  list.array.reset();
  list.map.clear();
}

QVEntityList<QVWaitingRoster> QVMeetRoomModel::listed(WaitingList& list) {
  if (list.array) return *list.array;
  // Set before sending, so that a read made during the send returns this list instead of
  // subscribing again. That happens when fill denies an expired user: deny goes through
  // updateWaitingRoster to pendingRosters.
  list.array.emplace();
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(QVString::GUID());
  request.setObjectId(binderID_);
  request.setSubscribe(true);
  request.addDataWithKey("property", "waiting_users");
  list.requestId = request.requestId();
  const std::string requestId = list.requestId;
  const bool pending = list.pending;
  const std::weak_ptr<QVMeetRoomModel> weak = self();
  // True only while the request is being sent: an answer inside the call is the initial content
  // and goes to fill, a later one goes to update, which reports changes.
  list.filling = true;
  sendRetrieveUpdateRequest(std::move(request), [weak, pending, requestId](const QVErrorOpt& error,
                                                                           const QVISDKResponsePtr& response) {
    const std::shared_ptr<QVMeetRoomModel> room = weak.lock();
    if (!room) return;
    WaitingList& target = pending ? room->pendingList_ : room->all_;
    // The id differs once the list was dropped or renewed, so a late answer to an earlier
    // subscription changes nothing.
    if (target.requestId != requestId) return;
    if (error) {
      // Asked again on the next read.
      target.requestId.clear();
      target.array.reset();
      target.map.clear();
      return;
    }
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    if (!data) return;
    if (target.filling) {
      room->fill(target, *data);
    } else {
      room->update(target, *data);
    }
  });
  list.filling = false;
  // A refusal inside the send has already reset array, so the caller gets an empty list.
  return list.array.value_or(QVEntityList<QVWaitingRoster>());
}

void QVMeetRoomModel::fill(WaitingList& list, const QVISDKResponseData& data) {
  for (const QVISDKResponseData& item : data.datasWithKey("waiting_users").value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty() || list.map.count(id)) continue;
    auto roster = std::make_shared<QVWaitingRoster>(id, binderID_);
    // Comes before the time check, so filling the pending list neither denies nor starts a timer
    // for a user already decided.
    if (list.pending && roster->status() != QVWaitingRoster::kStatusPending) continue;
    if (!isValidRoster(roster)) continue;
    list.map[id] = roster;
    list.array->push_back(roster);
  }
}

void QVMeetRoomModel::update(WaitingList& list, const QVISDKResponseData& data) {
  QVEntityList<QVWaitingRoster> created;
  QVEntityList<QVWaitingRoster> updated;
  QVEntityList<QVWaitingRoster> deleted;
  const auto remove = [&](const std::string& id, const std::shared_ptr<QVWaitingRoster>& roster) {
    list.map.erase(id);
    std::erase(*list.array, roster);
    deleted.push_back(roster);
  };
  for (const QVISDKResponseData& item : data.datasWithKey("waiting_users").value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    const auto found = list.map.find(id);
    // A copy, not a reference into the map: remove erases the map entry first and still needs the
    // roster for the array and the deleted list.
    const std::shared_ptr<QVWaitingRoster> known = found == list.map.end() ? nullptr : found->second;
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationAdd: {
        if (known) break;
        auto roster = std::make_shared<QVWaitingRoster>(id, binderID_);
        if (!isValidRoster(roster)) break;
        list.map[id] = roster;
        list.array->push_back(roster);
        created.push_back(roster);
        break;
      }
      case QVISDKResponseData::kOperationUpdate:
        if (!known) break;
        // A pending entry that is pending no longer leaves the pending list.
        if (list.pending && known->status() != QVWaitingRoster::kStatusPending) {
          remove(id, known);
        } else {
          updated.push_back(known);
        }
        break;
      case QVISDKResponseData::kOperationDelete:
        if (known) remove(id, known);
        break;
      default:
        break;
    }
  }
  // Told after the whole answer is merged, so a delegate that reads the lists sees the final
  // state. A user added and deleted in one answer appears in both calls.
  const std::shared_ptr<QVMeetRoomModelDelegate> delegate = meetRoomDelegate_.lock();
  if (!delegate) return;
  using Tell = void (QVMeetRoomModelDelegate::*)(QVMeetRoomModel&, const QVMeetRoomModelDelegate::Rosters&);
  // Not a table of member pointers indexed by list and change: GCC 12 with
  // -fsanitize=undefined reads such an index from an uninitialised slot.
  const auto tell = [&](const QVEntityList<QVWaitingRoster>& rosters, Tell all, Tell pending) {
    if (!rosters.empty()) (delegate.get()->*(list.pending ? pending : all))(*this, rosters);
  };
  tell(created, &QVMeetRoomModelDelegate::qvMeetRoomModelDidCreateRosters,
       &QVMeetRoomModelDelegate::qvMeetRoomModelDidCreatePendingRosters);
  tell(updated, &QVMeetRoomModelDelegate::qvMeetRoomModelDidUpdateRosters,
       &QVMeetRoomModelDelegate::qvMeetRoomModelDidUpdatePendingRosters);
  tell(deleted, &QVMeetRoomModelDelegate::qvMeetRoomModelDidDeleteRosters,
       &QVMeetRoomModelDelegate::qvMeetRoomModelDidDeletePendingRosters);
}

// ---- The 60-second rule ----

bool QVMeetRoomModel::isValidRoster(const std::shared_ptr<QVWaitingRoster>& roster) {
  const std::string id = roster->uuid();
  // An earlier verdict stands, so a user met in both lists, or again after a renewal, gets no
  // second check and no second timer.
  const auto known = checked_.find(id);
  if (known != checked_.end()) return known->second;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const uint64_t now = wrapper ? wrapper->serverTimestamp() : 0;
  // In milliseconds: a user created at 999,939,000 has the limit 999,999,000, already past at
  // 1,000,000,000, while 999,941,000 gives 1,000,001,000 and passes. A wait of exactly 60 seconds
  // is refused, since now must be below the limit.
  const uint64_t limit = roster->createdTime() + std::chrono::milliseconds(kWaitLimit).count();
  const bool valid = now < limit;
  // Stored before deny, which can subscribe the pending list and come back here with the same
  // user; the stored verdict then answers without a second denial.
  checked_[id] = valid;
  if (!valid) {
    deny(roster);
    return false;
  }
  if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) {
    // The delay runs from this check. The task holds the roster itself, so its status can be read
    // even after the lists have dropped it, but holds the room only weakly.
    loop->PostDelayed(kWaitLimit, [weak = std::weak_ptr<QVMeetRoomModel>(self()), roster] {
      const std::shared_ptr<QVMeetRoomModel> room = weak.lock();
      if (!room || roster->status() == QVWaitingRoster::kStatusApproved) return;
      // Denied for good: the next answer of the room lists it no more.
      room->checked_[roster->uuid()] = false;
      room->deny(roster);
    });
  }
  return true;
}

// ---- Commands ----

void QVMeetRoomModel::joinRoomWithName(const std::string& name, Completion completion) {
  QVISDKRequest request;
  request.setRequestType("CREATE_WAITING_USER");
  request.setObjectId(binderID_);
  if (!name.empty()) request.addDataWithKey("name", name);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVMeetRoomModel::sendStatus(const std::string& rosterId, int status, Completion completion) {
  QVISDKRequest request;
  request.setRequestType("UPDATE_WAITING_USER");
  request.setObjectId(binderID_);
  request.setItemId(rosterId);
  request.addDataWithKey("waiting_user_status", StatusText(status));
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVMeetRoomModel::updateWaitingRoster(const std::shared_ptr<QVWaitingRoster>& roster, int status,
                                          Completion completion) {
  const std::string rosterId = roster ? roster->uuid() : std::string();
  sendStatus(rosterId, status, std::move(completion));
  if (!roster) return;
  // Walks a copy, so answers arriving while statuses are sent cannot disturb the loop. The read
  // subscribes the pending list if it is not kept yet.
  for (const std::shared_ptr<QVWaitingRoster>& other : pendingRosters()) {
    if (other->uuid() != rosterId && roster->isEqual(other.get())) sendStatus(other->uuid(), status, nullptr);
  }
}

void QVMeetRoomModel::leaveRoomWithCompletionHandler(Completion completion) {
  QVISDKRequest request;
  request.setRequestType("DELETE_WAITING_USER");
  request.setObjectId(binderID_);
  // Looks only at the list already kept, as allWaitingRosters could start a subscription for a
  // user who is leaving. With no own entry in it, the request goes out without waiting_users.
  for (const std::shared_ptr<QVWaitingRoster>& roster : all_.array.value_or(QVEntityList<QVWaitingRoster>())) {
    if (!roster->isMyself()) continue;
    request.addDataWithKey("waiting_users", roster->uuid());
    break;
  }
  sendCommandRequest(std::move(request), std::move(completion));
}

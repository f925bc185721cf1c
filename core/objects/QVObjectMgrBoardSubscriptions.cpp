// Board subscriptions: any number of "SUBSCRIBE_BOARD" subscriptions of one
// board share one server subscription; the last unsubscription ends it and
// unloads the board. Every subscription learns the board's state as an event
// under its own request id.
#include <algorithm>
#include <utility>

#include "base/QvTracerClient.h"
#include "core/board/CQVBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/object/PBObject.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

// The states a subscriber can be told: NONE while no object is loaded, READY once one is, UPTODATE
// after the server has answered. A meeting adds its own up-to-date state after the board's.
constexpr const char* kStateNone = "BOARD_STATE_NONE";
constexpr const char* kStateReady = "BOARD_STATE_READY";
constexpr const char* kStateUpToDate = "BOARD_STATE_UPTODATE";
constexpr const char* kMeetUpToDate = "MEET_STATE_UPTODATE";

// Replaces the whole "data" member, so anything else meant for it must be added afterwards.
void SetState(const JsonValuePtr& response, const char* state) {
  Json::Value data(Json::objectValue);
  data["state"] = state;
  (*response)["data"] = std::move(data);
}

}  // namespace

// Each event is a new value, separate from the answer to the request. One SUBSCRIBE_BOARD can
// therefore produce several messages under the same request id.
void QVObjectMgr::PostBoardState(const std::string& request_id, const char* state) {
  auto event = std::make_shared<Json::Value>(Json::objectValue);
  (*event)["request_id"] = request_id;
  (*event)["code"] = "RESPONSE_SUCCESS";
  SetState(event, state);
  PostSdkResponse(event);
}

void QVObjectMgr::PostBoardStateToSubscribers(const std::string& board_id, const char* state) {
  QVJsonRequestMap subscribers;
  // Collected into a local map first, so the loop doesn't walk m_boardSubscribers itself while
  // events are being posted.
  GetSubscribers(m_boardSubscribers, subscribers, board_id);
  for (const auto& [request_id, subscription] : subscribers) {
    if (!request_id.empty()) PostBoardState(request_id, state);
  }
}

// With full set, a live board becomes a CQVMeet and stored requests are taken over. Without it the
// object is a plain CQVBoard and no stored request is replayed. In the full case holder is
// dereferenced, so it must not be null.
QVContainerObjectPtr QVObjectMgr::LoadBoardObject(const std::string& board_id, const PBObjectPtr& holder,
                                                  bool subscribing, bool full, const QVContainerObjectPtr& replaced) {
  QVContainerObjectPtr object;
  if (full && holder->GetObject().board().islive()) {
    QV_LOG_INFO("create new CQVMeet object, board=%s", board_id.c_str());
    object = std::make_shared<CQVMeet>(holder);
  } else {
    QV_LOG_INFO("create new CQVBoard object, board=%s", board_id.c_str());
    object = std::make_shared<CQVBoard>(holder);
  }
  // Set before the replay, so that replayed requests wait for the subscription.
  object->SetSubscribing(subscribing);
  // Registered before the takeover, so the manager already knows the object while its stored
  // requests are replayed.
  AddObject(board_id, object);
  if (full) TakeOverStoredRequests(board_id, object, replaced);
  return object;
}

// Ensures that only one object sends a board's stored requests. With no placeholder and no
// replaced object the new one simply replays them; otherwise it is held back until the others have
// handed over.
void QVObjectMgr::TakeOverStoredRequests(const std::string& board_id, const QVContainerObjectPtr& object,
                                         const QVContainerObjectPtr& replaced) {
  auto working = m_emptyContainers.find(board_id);
  std::shared_ptr<CQVEmptyContainerObject> placeholder =
      working == m_emptyContainers.end() ? nullptr : working->second;
  if (!placeholder && !replaced) {
    object->InitOfflineData();
    return;
  }
  // Another holder still sends the stored requests (a placeholder, or the
  // object loaded before): one sender at a time. The object replays them
  // held back and takes over what the other holds, its request in flight
  // included; the other sends and writes no more.
  const bool subscribing = object->IsSubscribing();
  // The subscribing flag serves as the brake here, whatever the caller chose. Its earlier value is
  // saved above and put back at the end; without the brake, replayed requests could go out while
  // the other holder still sends them.
  object->SetSubscribing(true);
  object->InitOfflineData();
  if (replaced) {
    QV_LOG_INFO("loaded object replaced, hands over, board=%s", board_id.c_str());
    replaced->HandOver(*object);
    // Kept while it waits for answers to what it sent itself.
    m_replacedObjects.emplace_back(board_id, replaced);
    PruneReplacedObjects();
  }
  if (placeholder) {
    // The callback may run after the manager is gone, so it holds a weak pointer: it neither keeps
    // the manager alive nor touches a dead one.
    std::weak_ptr<QVObjectMgr> self = weak_from_this();
    placeholder->HandOver(*object, [self](const std::string& id) {
      // A copy: the id is the placeholder's own, which the erase may end.
      const std::string key = id;
      if (auto manager = self.lock()) manager->m_emptyContainers.erase(key);
    });
  }
  // The flag has to be restored before the queue is started, or the requests would stay held back.
  // If the caller asked for subscribing, it is set again and the queue goes on waiting for the
  // subscription.
  object->SetSubscribing(subscribing);
  object->SendNextRequestFromQueue();
}

// Without a user or a personal room the answer is false, and the board is treated like any other.
bool QVObjectMgr::IsPersonalRoomBoard(const std::string& board_id) const {
  CQVUserBoardPtr room = m_pUser ? m_pUser->GetPersonalRoom() : nullptr;
  return room && room->GetBoardId() == board_id;
}

// First finds or loads the object, then records the subscription, and only then decides between
// answering from known state and asking the server. A failure returned after the recording doesn't
// undo it, so the requester remains subscribed and hears later events.
long QVObjectMgr::SubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request,
                                 JsonValuePtr& response) {
  (*response)["request_id"] = params.request_id;
  const std::string& board_id = params.object_id;
  if (board_id.empty()) {
    QV_LOG_ERROR("subscribe board request failed, board id is empty");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "missing board id");
    return QV_RESULT_FAILED;
  }
  // Read once, so that all the decisions below rest on the same connection state even if it
  // changes meanwhile.
  const bool connected = IsNetworkConnected();
  QVContainerObjectPtr object = GetObjectById(board_id);
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(board_id);
  if (IsEndedMeetKeptForQueue(board_id, object, holder)) {
    // Ended, the meeting answers nothing of its binder's: the binder opens in
    // its place and becomes the one sender of the queue (its request in
    // flight and what waits behind it); the meeting goes once nothing waits
    // in it any more.
    QV_LOG_INFO("subscribe board: an ended meeting kept for its queue, the binder takes its place");
    // The mark is removed before loading, since the binder registered next is no longer an ended
    // meeting kept for its queue.
    m_keptForQueue.erase(board_id);
    object = LoadBoardObject(board_id, holder, true, true, object);
  } else if (object) {
    QV_LOG_INFO("subscribe board: CQVObject exists, is meet instance [%d]",
                std::dynamic_pointer_cast<CQVMeet>(object) ? 1 : 0);
  } else {
    QV_LOG_INFO("subscribe board: CQVObject not found, create new one");
    // A cached board can be opened without a connection. With neither cache nor connection the
    // request fails before anything is recorded; with a connection but no cache, object stays null
    // and the server's answer has to bring the board.
    if (holder) {
      object = LoadBoardObject(board_id, holder, true, true);
    } else if (!connected) {
      QV_LOG_INFO("subscribe board: network disconnected and offline board not exist, report fail");
      QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "disconneted from server");
      return QV_RESULT_FAILED;
    }
  }
  std::shared_ptr<CQVMeet> meet = std::dynamic_pointer_cast<CQVMeet>(object);
  // The cached board is adopted before the meeting is initialised, the same order as when the
  // server's answer arrives.
  if (meet && !meet->IsInitialized()) {
    meet->AdoptCachedBoard(holder);
    meet->InitializeMeet();
  }

  // The subscription is recorded whatever follows: the next connect
  // subscribes the board at the server.
  AddSdkRequest(request);
  AddSubscriber(m_boardSubscribers, board_id, request, response);
  // The count tracks calls, while the subscribers are kept by request id. Subscribing under "a"
  // and then "b" gives 2; the first unsubscription leaves 1 and the board stays, the second
  // reaches 0 and ends it.
  ++m_boardSubscriptionCounts[board_id];

  // The personal meet room is kept subscribed by the room itself.
  if (meet && m_pUser && !meet->GetMeetKey().empty() && meet->GetMeetKey() == m_pUser->GetPersonalRoomSessionKey()) {
    // Marked as subscribing without a request being sent, so later subscriptions don't ask the
    // server either. The test for an empty key above keeps a meeting without a key from matching a
    // user who has no room key.
    m_subscribingBoards.insert(board_id);
    *m_currentMeetSession = meet->GetMeetContent();
    PostBoardState(params.request_id, kStateUpToDate);
    PostBoardState(params.request_id, kMeetUpToDate);
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }

  // A board is in m_subscribingBoards from the moment its request is sent, and in
  // m_subscribedBoards once it is answered. A second subscription thus sends nothing; if the
  // answer is still due, it gets READY now and UPTODATE from OnSubscribeBoardCallback.
  if (m_subscribingBoards.count(board_id) != 0) {
    QV_LOG_INFO("subscribe board: board already subscribed to server, skip online subscribe aBoardId = [%s]",
                board_id.c_str());
    QV_LOG_INFO("subscribe board: send board ready response");
    // The first answer may still be on its way, with no object yet. This subscription hears NONE,
    // but it is already recorded and gets its update with the others.
    if (!object) {
      PostBoardState(params.request_id, kStateNone);
      return QV_RESULT_FAILED;
    }
    PostBoardState(params.request_id, kStateReady);
    // Up to date is claimed only with a connection, an answered subscription and no suspension;
    // otherwise READY is all that can be said.
    if (connected && m_subscribedBoards.count(board_id) != 0 && !m_bSuspend) {
      QV_LOG_INFO("subscribe board: send board uptodate response");
      PostBoardState(params.request_id, kStateUpToDate);
    }
    if (meet) {
      QV_LOG_INFO("subscribe board: send meet uptodate response");
      PostBoardState(params.request_id, kMeetUpToDate);
    }
    (*response)["code"] = "RESPONSE_SUCCESS";
    return QV_RESULT_ANSWERED;
  }

  // Offline there is an object by now, since a board without a cached copy was refused further up.
  // The failure therefore carries READY: the server wasn't reached, but the local copy can be
  // used.
  if (!connected) {
    QV_LOG_INFO("subscribe board: no network connected ,report network disconnected");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
    SetState(response, kStateReady);
    return QV_RESULT_FAILED;
  }
  QV_LOG_INFO("subscribe board: subscribe board to server, aBoardId = [%s]", board_id.c_str());
  const char* state = object ? kStateReady : kStateNone;
  // While suspended nothing is sent. The state goes out as an event, and the board isn't marked as
  // subscribing, so a later subscription can still reach the server.
  if (m_bSuspend) {
    PostBoardState(params.request_id, state);
    return QV_RESULT_FAILED;
  }

  ClientRequestPtr client_request;
  Board* board = nullptr;
  ActionObject* session = nullptr;
  QVClientRequests::NewClientRequestWithEmptyBoardAndSession(client_request, request, BOARD_REQUEST_SUBSCRIBE, &board,
                                                             &session);
  board->set_id(board_id);
  // Tells the server which revision is held locally; 0 stands for a board with no loaded object.
  const uint64_t revision = object ? object->GetRevision() : 0;
  board->set_revision(revision);
  QV_LOG_INFO("subscribe board: revision=%llu", static_cast<unsigned long long>(revision));
  SetState(response, state);
  // The session goes along only if the current meeting belongs to this board. Otherwise a loaded
  // meeting merely becomes the current session, which SubscribeBoardToServer sends on the next
  // reconnect.
  if (!m_currentMeetSession->board_id().empty() && m_currentMeetSession->board_id() == board_id) {
    QV_LOG_INFO("subscribe board with session, bid=%s, session_key=%s, revision=%llu",
                m_currentMeetSession->board_id().c_str(), m_currentMeetSession->session_key().c_str(),
                static_cast<unsigned long long>(m_currentMeetSession->revision()));
    session->set_board_id(m_currentMeetSession->board_id());
    session->set_session_key(m_currentMeetSession->session_key());
    // The session never claims a newer revision than the board: with the session at 40 and the
    // board at 25, 25 is sent, and with no loaded object 0.
    session->set_revision(std::min<uint64_t>(m_currentMeetSession->revision(), revision));
  } else if (meet) {
    *m_currentMeetSession = meet->GetMeetContent();
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "SUBSCRIBE_BOARD";
  tag->request_id = params.request_id;
  // The callback learns the board from this field and not from the response, so it must be set.
  tag->object_id = board_id;
  // Marked before sending, so that a subscription arriving while this one is in flight takes the
  // branch above and doesn't send a second request. A failed send takes the mark back.
  m_subscribingBoards.insert(board_id);
  // Straight to the connection (connected implies a core): it writes
  // "RESPONSE_PENDING" or the failure beside the state set above.
  if (m_pCore->SendClientRequest(client_request, request, response, weak_from_this(), tag) == QV_RESULT_PENDING) {
    return QV_RESULT_PENDING;
  }
  // No answer follows: the subscription stays recorded for the next connect,
  // and the next SUBSCRIBE_BOARD tries the server again.
  m_subscribingBoards.erase(board_id);
  return QV_RESULT_FAILED;
}

// Brings the server's answer into the cache first, then into the loaded object, and tells the
// subscribers last. When the events go out, the object therefore already reflects what they
// announce.
void QVObjectMgr::OnSubscribeBoardCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                           CQVResponseTagPtr& tag, JsonValuePtr& /*sdk_request*/,
                                           JsonValuePtr& /*sdk_response*/) {
  if (!tag || !response) return;
  const std::string board_id = tag->object_id;
  // A cached board is merged with the answer; without one, the answer is stored as the full
  // object.
  if (m_pPBObjectMgr->GetPBObjectByKey(board_id)) {
    m_pPBObjectMgr->PartialObjectUpdate(board_id, response->object());
  } else {
    m_pPBObjectMgr->FullObjectUpdate(board_id, response->object());
  }
  m_subscribedBoards.insert(board_id);
  // The last subscription may end while the request is in flight. The cache keeps the answer, but
  // nothing is loaded and no event is posted.
  if (m_boardSubscribers.count(board_id) == 0) {
    m_subscribingBoards.erase(board_id);
    QV_LOG_INFO("board subscriber has been deleted, skip merge local data");
    return;
  }
  // A loaded meeting gets the cached board before the general update below, so its key can be
  // checked against current content.
  if (auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id))) {
    meet->AdoptCachedBoard(m_pPBObjectMgr->GetPBObjectByKey(board_id));
    if (meet->GetMeetKey().empty()) meet->InitializeMeet();
  }
  OnBoardObjectUpdated(board_id, response->object());
  // Looked up after the update and not before it, so that the following steps work on the object
  // registered now. It may still be null, and each use allows for that.
  QVContainerObjectPtr loaded = GetObjectById(board_id);
  // Requests held back during the subscription can move on from here.
  if (loaded) loaded->SendNextRequestFromQueue();
  if (auto meet = std::dynamic_pointer_cast<CQVMeet>(loaded); meet && !meet->IsInitialized())
    meet->InitializeMeet();
  if (auto board = std::dynamic_pointer_cast<CQVBoard>(loaded)) board->SubscribeTeams();
  const bool is_meet = std::dynamic_pointer_cast<CQVMeet>(loaded) != nullptr;
  // Every subscription hears it, also when the one whose id the request
  // carried was refused before.
  PostBoardStateToSubscribers(board_id, kStateUpToDate);
  // The meeting's state follows the board's, in the same order as when SubscribeBoard answers at
  // once.
  if (is_meet) PostBoardStateToSubscribers(board_id, kMeetUpToDate);
}

// Renews one server subscription per board, however many subscribers it has. The first subscriber
// lends its request id, but the callback informs every one of them, so it doesn't matter which is
// chosen.
void QVObjectMgr::ReSubscribeBoards() {
  for (const auto& [board_id, count] : m_boardSubscriptionCounts) {
    if (count == 0) continue;
    auto subscribers = m_boardSubscribers.find(board_id);
    if (subscribers == m_boardSubscribers.end() || subscribers->second.empty()) continue;
    SubscribeBoardToServer(board_id, subscribers->second.begin()->first);
  }
}

// The subscription without a requester: it writes no answer and leaves the count and the
// subscriber list alone. Its tag has the same type as in SubscribeBoard, with the board id in
// object_id as the callback expects.
int QVObjectMgr::SubscribeBoardToServer(const std::string& board_id, const std::string& request_id) {
  if (!IsNetworkConnected()) return QV_RESULT_FAILED;
  QVContainerObjectPtr object = GetObjectById(board_id);
  if (!object) {
    if (PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(board_id)) {
      // Loaded without the full step, so stored requests aren't replayed and the object is a plain
      // board even when the binder is live.
      object = LoadBoardObject(board_id, holder, true, false);
    }
  }
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_SUBSCRIBE);
  Board* board = request->mutable_object()->mutable_board();
  board->set_id(board_id);
  board->set_revision(object ? object->GetRevision() : 0);
  if (!m_currentMeetSession->board_id().empty() && m_currentMeetSession->board_id() == board_id) {
    QV_LOG_INFO("subscribe board with session, bid=%s, session_key=%s, revision=%llu",
                m_currentMeetSession->board_id().c_str(), m_currentMeetSession->session_key().c_str(),
                static_cast<unsigned long long>(m_currentMeetSession->revision()));
    ActionObject* session = request->mutable_object()->mutable_session();
    session->set_board_id(m_currentMeetSession->board_id());
    session->set_session_key(m_currentMeetSession->session_key());
    session->set_revision(m_currentMeetSession->revision());
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "SUBSCRIBE_BOARD";
  tag->request_id = request_id;
  tag->object_id = board_id;
  return SendInternalClientRequest(request, weak_from_this(), tag);
}

// Clears the local records only; unloading the object and telling the server are left to the
// caller. It has to run before UnloadObject, because the team subscriptions are ended through the
// loaded board.
void QVObjectMgr::EndBoardSubscriptions(const std::string& board_id) {
  if (auto board = std::dynamic_pointer_cast<CQVBoard>(GetObjectById(board_id))) board->UnsubscribeTeams();
  m_boardSubscriptionCounts.erase(board_id);
  auto subscribers = m_boardSubscribers.find(board_id);
  if (subscribers != m_boardSubscribers.end()) {
    // Each ended subscription waits for nothing any more.
    for (const auto& [request_id, subscription] : subscribers->second) m_sdkRequests.erase(request_id);
    m_boardSubscribers.erase(subscribers);
  }
  // With both marks gone, the next SUBSCRIBE_BOARD asks the server again instead of being answered
  // from local state.
  m_subscribingBoards.erase(board_id);
  m_subscribedBoards.erase(board_id);
  // Join-status watchers are not the board's: they end with their subscribers.
  auto meet = FindLiveMeetByBoardId(board_id);
  if (meet != m_meets.end()) m_meets.erase(meet);
  // Otherwise a later subscription of this board would send the session of a meeting that is over
  // for this client.
  if (m_currentMeetSession->board_id() == board_id) m_currentMeetSession->Clear();
}

// Nobody waits for the result: the requester has its answer from the local clean-up, whatever the
// server says. The tag type only tells an ordinary unsubscription from a forced one.
void QVObjectMgr::SendBoardUnsubscription(const std::string& board_id, const char* tag_type) {
  Board board;
  board.set_id(board_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, nullptr, BOARD_REQUEST_UNSUBSCRIBE, board);
  // Without a request id: the unsubscription was answered when it was asked,
  // and a later subscription under the same id must not take this answer.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  tag->object_id = board_id;
  SendInternalClientRequest(request, weak_from_this(), tag);
}

long QVObjectMgr::UnSubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request,
                                   JsonValuePtr& response) {
  const std::string& board_id = params.object_id;
  if (board_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "board id expected");
    return QV_RESULT_FAILED;
  }
  auto count = m_boardSubscriptionCounts.find(board_id);
  // An unknown board counts as success, so unsubscribing twice does no harm and the count can't
  // fall below zero.
  if (count == m_boardSubscriptionCounts.end()) {
    QV_LOG_ERROR("not subscribed, board=%s", board_id.c_str());
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
  --count->second;
  // The subscription ends here, answered by this answer.
  RemoveSubscriber(m_boardSubscribers, board_id, request);
  m_sdkRequests.erase(params.request_id);
  QV_LOG_INFO("remaining subscriber count=%d, board=%s", static_cast<int>(count->second), board_id.c_str());
  // Others still use the board: only this subscription is gone, and the object and the server
  // subscription stay as they are.
  if (count->second > 0) {
    QV_LOG_INFO("MULTIPLE_SUBCRIBE: still has other subscribers, skip and report success");
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
  // This erases the entry that count points to, so count must not be used from here on.
  EndBoardSubscriptions(board_id);
  // The personal room's subscription records end like any other's, but its object stays loaded and
  // the server isn't told.
  if (IsPersonalRoomBoard(board_id)) {
    QV_LOG_INFO("Do not unsubscribe my personal room board");
  } else {
    QV_LOG_INFO("MULTIPLE_SUBCRIBE: removed board [%s] from m_BoardSubscribeSet, unsubscribe board, unload CQVBoard object",
                board_id.c_str());
    UnloadObject(board_id);
    // Offline nothing is sent or queued. ReSubscribeBoards won't renew the board either, as its
    // count has been erased.
    if (IsNetworkConnected()) SendBoardUnsubscription(board_id, "UNSUBSCRIBE_BOARD");
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Ignores the count: a board with three subscriptions loses all of them in one call. The other
// subscribers get no event about it from here.
long QVObjectMgr::ForceUnSubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  const std::string& board_id = params.object_id;
  QV_LOG_INFO("ForceUnSubscribeBoard: %s", board_id.c_str());
  if (board_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "board id expected");
    return QV_RESULT_FAILED;
  }
  // Has to be read before EndBoardSubscriptions, which erases the count. A board that wasn't
  // subscribed is still cleaned up and unloaded, but the server gets no unsubscription for it.
  const bool subscribed = m_boardSubscriptionCounts.count(board_id) != 0;
  if (!subscribed) QV_LOG_ERROR("not subscribed, board=%s", board_id.c_str());
  // Every subscription of the board ends at once.
  EndBoardSubscriptions(board_id);
  if (IsPersonalRoomBoard(board_id)) {
    QV_LOG_INFO("Do not unsubscribe my personal room board");
  } else {
    UnloadObject(board_id);
    if (subscribed && IsNetworkConnected()) SendBoardUnsubscription(board_id, "FORCE_UNSUBSCRIBE_BOARD");
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

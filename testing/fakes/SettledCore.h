// The promise every scenario ends on: each request the model asked has its
// final answer ("RESPONSE_SUCCESS" or "RESPONSE_FAILED"; a pending answer,
// an event or an upload's progress is none), and no loaded object still
// holds a request waiting for the server, a change shown before the server
// took it, a stored offline request or a queued one. Header-only; main
// thread only.
#pragma once

#include <json/json.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/board/CQVBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/meet/CQVMeet.h"
#include "core/object/PBObject.h"
#include "core/object/QVContainerObject.h"
#include "core/objects/QVObjectMgr.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace qvtest {

// A final answer: not pending, not an event, not an upload's progress.
inline bool IsFinalAnswer(const Json::Value& answer) {
  if (!answer.isObject()) return false;
  const std::string code = answer["code"].asString();
  if (code != "RESPONSE_SUCCESS" && code != "RESPONSE_FAILED") return false;
  const Json::Value& data = answer["data"];
  return !(data.isObject() && (data.isMember("event") || data["upload_status"] == "UPLOADING"));
}

// Whether a request subscribes: its states, events and list changes come
// under its id as answers of their own, so it has one final answer at least.
// "SUBSCIBE_NETWORK_STATE" is the network state's subscription, so spelt.
inline bool IsSubscription(const Json::Value& request) {
  const std::string type = request["type"].asString();
  const Json::Value& options = request["options"];
  return type.rfind("SUBSCRIBE", 0) == 0 || type == "SUBSCIBE_NETWORK_STATE" ||
         (options.isObject() && options["is_subscribe"].asBool());
}

// The request ids of asked (id -> the immediate answers, one per time the
// id was asked) whose final answers, at once and through the sink, are not
// one per ask: "id: N final answers to M asks". An id of at_least_once
// needs one at least: a subscription, or a request of an earlier core
// (whose stored change the next core replays and answers again, to a
// caller that is gone).
inline std::vector<std::string> UnansweredRequests(const std::map<std::string, std::vector<Json::Value>>& asked,
                                                   const RecordingCoreSink& sink,
                                                   const std::set<std::string>& at_least_once = {}) {
  std::vector<std::string> faults;
  for (const auto& [request_id, immediate] : asked) {
    size_t finals = 0;
    for (const Json::Value& answer : immediate) finals += IsFinalAnswer(answer);
    for (const Json::Value& answer : sink.To(request_id)) finals += IsFinalAnswer(answer);
    const bool once = at_least_once.count(request_id) != 0 ? finals >= 1 : finals == immediate.size();
    if (!once) {
      faults.push_back(request_id + ": " + std::to_string(finals) + " final answers to " +
                       std::to_string(immediate.size()) + " asks");
    }
  }
  return faults;
}

// What the containers of the manager still hold (its loaded objects, inner
// binders, meetings, placeholders and replaced objects), as "object: what"
// lines; none when all is settled. A live meeting is the loaded object of its
// binder. A replaced object holds no subscription (its successor hears the
// pushes), and a closed binder (a board not subscribed, no live meeting, not
// the personal room watched; an ended meeting on it too) is not left loaded
// once nothing is queued in it. The changes of a local-only
// container (a board made here) are its content, never sent: they do not
// count. A cache holder in memory whose stored requests no container sends
// (none holds it, no placeholder serves its key) holds what nobody will ever
// send, or what a later load of it would send a second time: it counts too.
inline std::vector<std::string> WaitingInObjects(const QVObjectMgr& manager) {
  std::vector<std::string> waiting;
  const auto note = [&](const std::string& who, size_t count, const char* what) {
    if (count != 0) waiting.push_back(who + ": " + std::to_string(count) + " " + what);
  };
  std::set<const PBObject*> held;
  std::set<std::string> served;
  for (const auto& [id, object] : manager.GetAllContainers()) {
    if (!object) continue;
    held.insert(object->GetPBObject().get());
    served.insert(object->GetObjectId());
  }
  if (const PBObjectMgr* store = manager.GetPBObjectMgr()) {
    for (const auto& [key, holder] : store->GetLoadedObjects()) {
      if (!holder || held.count(holder.get()) != 0 || served.count(key) != 0) continue;
      note("holder " + key, holder->GetOfflineObject().local_requests_size(), "stored requests nobody sends");
    }
  }
  // A live meeting hears its pushes and its callers as the object loaded
  // under its binder's id; one that is not there hears none.
  const std::map<std::string, QVContainerObjectPtr>& loaded = manager.GetObjects();
  for (const auto& [id, object] : manager.GetAllContainers()) {
    const auto meet = std::dynamic_pointer_cast<CQVMeet>(object);
    if (!meet || id.rfind("meet ", 0) != 0 || id.rfind("meet MEETSTATUS_", 0) == 0) continue;
    const std::string board_id =
        meet->GetBoardId().empty() ? meet->GetMeetContent().board_id() : meet->GetBoardId();
    const auto found = loaded.find(board_id);
    if (found == loaded.end() || found->second != object) {
      waiting.push_back(id + ": a live meeting that is not the loaded object of its binder " + board_id);
    }
  }
  for (const auto& [id, object] : loaded) {
    const auto board = std::dynamic_pointer_cast<CQVBoard>(object);
    if (!board || board->IsLocalOnly() || manager.IsHeld(id, object) || !board->GetRequestQueue().empty()) continue;
    waiting.push_back(id + (board->IsMeet() ? ": a meeting neither live nor open left loaded"
                                            : ": a closed binder left loaded with nothing queued"));
  }
  for (const auto& [id, object] : manager.GetAllContainers()) {
    if (!object) continue;
    if (id.rfind("replaced ", 0) == 0) {
      // Its successor shows and sends what it stored: only what it still
      // answers itself counts.
      note(id, object->WaitingRequestCount(), "requests waiting");
      note(id, object->SubscriptionCount(), "subscriptions on a replaced object");
      note(id, object->GetRequestQueue().size(), "queued requests");
      continue;
    }
    const bool local = object->IsLocalOnly();
    note(id, object->PendingRequests().size(), "requests waiting");
    note(id, local ? 0 : object->OfflineChangeCount(), "changes shown before the server took them");
    note(id, object->OfflineRequestCount(), "stored offline requests");
    note(id, object->GetRequestQueue().size(), "queued requests");
    for (const auto& [item_id, item] : object->GetItemObjects()) {
      if (!item) continue;
      note(id + "/" + item_id, item->PendingRequests().size(), "requests waiting");
      note(id + "/" + item_id, local ? 0 : item->OfflineChangeCount(),
           "changes shown before the server took them");
    }
  }
  return waiting;
}

}  // namespace qvtest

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

#include "base/PBObject.h"
#include "base/QVContainerObject.h"
#include "cache/PBObjectMgr.h"
#include "fakes/RecordingCoreSink.h"
#include "objects/QVObjectMgr.h"

namespace qvtest {

// A final answer: not pending, not an event, not an upload's progress.
inline bool IsFinalAnswer(const Json::Value& answer) {
  if (!answer.isObject()) return false;
  const std::string code = answer["code"].asString();
  if (code != "RESPONSE_SUCCESS" && code != "RESPONSE_FAILED") return false;
  const Json::Value& data = answer["data"];
  return !(data.isObject() && (data.isMember("event") || data["upload_status"] == "UPLOADING"));
}

// The request ids of asked (id -> the immediate answers) that got no final
// answer, neither at once nor through the sink.
inline std::vector<std::string> UnansweredRequests(
    const std::map<std::string, std::vector<Json::Value>>& asked, const RecordingCoreSink& sink) {
  std::vector<std::string> unanswered;
  for (const auto& [request_id, immediate] : asked) {
    bool answered = false;
    for (const Json::Value& answer : immediate) answered = answered || IsFinalAnswer(answer);
    for (const Json::Value& answer : sink.To(request_id)) answered = answered || IsFinalAnswer(answer);
    if (!answered) unanswered.push_back(request_id);
  }
  return unanswered;
}

// What the containers of the manager still hold (its loaded objects, inner
// binders, meetings and placeholders), as "object: what" lines; none when all
// is settled. The changes of a local-only container (a board made here) are
// its content, never sent: they do not count. A cache holder in memory whose
// stored requests no container sends (none holds it, no placeholder serves
// its key) holds what nobody will ever send, or what a later load of it would
// send a second time: it counts too.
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
  for (const auto& [id, object] : manager.GetAllContainers()) {
    if (!object) continue;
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

// The base of every object of the core that answers JSON requests of the model
// layer and receives server responses: its table of pending requests and its
// list of offline changes (local changes the server has not confirmed yet).
//
// Objects are held by QVObjectPtr. Main thread only; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/json/CQVVariant.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/JsonValuePtr.h"
#include "core/request/QVHandlerResult.h"
#include "core/request/QVPendingReplies.h"

class CacheObject;

using CacheObjectPtr = std::shared_ptr<CacheObject>;
// Request id -> (request, response): the subscribers of a list or an event.
using QVJsonRequestMap = std::unordered_map<std::string, std::pair<JsonValuePtr, JsonValuePtr>>;

class QVObject : public IClientResponseDelegate {
 public:
  QVObject() = default;
  virtual ~QVObject() = default;
  QVObject(const QVObject&) = delete;
  QVObject& operator=(const QVObject&) = delete;

  virtual long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                JsonValuePtr& response) = 0;
  // Answers "RETRIEVE_LIST".
  virtual long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) = 0;
  // Answers "RETRIEVE_PROPERTY" with one GetProperty call per requested name.
  virtual long HandleRetrieveObjectPropertiesRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                     JsonValuePtr& response);
  // One property by name; may set result to one of the handler results.
  virtual CQVVariant GetProperty(const std::string& request_id, const std::string& object_id,
                                 const std::string& item_id, const std::string& name, long& result) = 0;
  // Recomputes the current view: the cached server data with every offline
  // change merged over it, oldest first.
  virtual void UpdateCurrentObject() = 0;

  // The key is the request's "request_id" (empty when it has none). False, with
  // the existing entry kept, when the key is present already.
  static bool AddJsonRequest(QVJsonRequestMap& map, JsonValuePtr& request, JsonValuePtr& response);
  static bool RemoveJsonRequest(QVJsonRequestMap& map, const std::string& request_id);
  // Moves every entry of from into to (an id present there keeps its entry),
  // leaving from empty.
  static void MoveJsonRequests(QVJsonRequestMap& from, QVJsonRequestMap& to);
  // False, with the outputs untouched, when the id is absent.
  static bool GetJsonRequest(QVJsonRequestMap& map, const std::string& request_id, JsonValuePtr& request,
                             JsonValuePtr& response);

  // Tags the change with the request id (the caller's message is changed) and
  // appends it.
  void AddOfflineChange(const CacheObjectPtr& change, const std::string& request_id);
  // Removes the oldest change when it belongs to the request; any other case
  // is logged and leaves the list as it was.
  bool RemoveOfflineChange(const std::string& request_id);

  // Whether a change may wait under the reply's request id in the table
  // where this object's changes wait (its own unless it says otherwise);
  // refused ones are answered (QVPendingReplies::Admit).
  virtual bool AdmitsChange(QVReply& reply) const { return m_PendingRequests.Admit(reply); }

  // Answers every request that waits here with the failure: the object is
  // dropped, or the core goes away.
  virtual void FailWaitingRequests(int detail_code, const std::string& description) {
    m_PendingRequests.FailAll(detail_code, description);
  }

  // Read-only views for the checks that nothing waits or stays behind.
  const QVPendingReplies& PendingRequests() const { return m_PendingRequests; }
  // The same to take replies out and put them in, for a hand-over of what
  // waits here to another object.
  QVPendingReplies& PendingRequests() { return m_PendingRequests; }
  size_t OfflineChangeCount() const { return m_OfflineChanges.size(); }

 protected:
  // Requests that wait for an answer; an object destroyed with requests
  // waiting answers each with a failure.
  QVPendingReplies m_PendingRequests;
  // Oldest first. A vector: most objects never have one, and a deque
  // allocates its first block when made, for each of thousands of entries.
  std::vector<CacheObjectPtr> m_OfflineChanges;
};

using QVObjectPtr = std::shared_ptr<QVObject>;

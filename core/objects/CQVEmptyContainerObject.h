// The placeholder container of an object that is not loaded but has stored
// offline requests: after login it sends them as they were stored, one at a
// time, and once its queue is empty has its offline file cleared.
//
// Each request leaves the offline file as soon as it is answered, and the
// list of a holder of the key loaded in memory with it, so a later
// placeholder of the same key, or the object opened later on that holder,
// sends only what was not answered. A request
// that found no connection (3000), was refused during its own send, or failed
// on this client (QVClientFailure.h) stays, at the head of the queue and in
// the file, and the placeholder stops sending until ResumeSending. Only the
// server's own answer, success or refusal, takes a request out.
//
// Held by shared pointer. Main thread only. The store is not owned and must
// outlive the placeholder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/QVContainerObject.h"

class CacheObject;
class PBObjectMgr;

class CQVEmptyContainerObject : public QVContainerObject,
                                public CQVResourcesMgrDelegateBase,
                                public std::enable_shared_from_this<CQVEmptyContainerObject> {
 public:
  // Called with the object id once every request has been answered: the
  // object manager clears the offline file and drops the placeholder.
  using SentHandler = std::function<void(const std::string& object_id)>;

  // object_id: the key of the offline file it serves; store: where what is
  // left of the file is written after each answer (null: nothing is written).
  explicit CQVEmptyContainerObject(const std::string& object_id, PBObjectMgr* store = nullptr,
                                   SentHandler on_sent = nullptr);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVEmptyContainerObject() override;

  // It serves no request type: each is answered as unsupported.
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  uint64_t GetRevision() override { return 0; }
  void Reset() override {}
  const std::string& GetObjectId() override { return m_objectId; }

  // Queues the stored requests of the offline object as they were built and
  // starts sending; texts that are no JSON are skipped. A stored
  // "CREATE_FILE" with BOARD_REQUEST_CREATE_NEW_FILE goes as the page upload.
  void SendOfflineRequests(const CacheObject& offline);
  // Sends the head again when it waits (kept after a lost connection or a
  // failure made here); a request in flight is not sent a second time.
  void ResumeSending();
  // The object was opened and has replayed the stored requests into its own
  // queue: it sends them from now on (QVContainerObject::HandOver), the
  // request in flight included, whose answer reaches the opened object. The
  // placeholder sends and writes nothing any more (its writes would erase
  // what the successor stores) and calls `released` at once.
  void HandOver(QVContainerObject& successor, SentHandler released);
  using QVContainerObject::HandOver;

  // ---- IResourcesMgrDelegate: only the upload outcomes matter ----
  // Both end the upload like a server answer.
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;

 private:
  // SendNextRequestFromQueue, knowing that an answer which arrives meanwhile
  // was made on this client: the server's answers never arrive inside a send.
  long SendNext();

  std::string m_objectId;
  std::unique_ptr<CacheObject> m_offlineData;  // what is left of the stored object; never null
  PBObjectMgr* m_pStore;
  SentHandler m_onSent;
  bool m_bSending = false;
};

using CQVEmptyContainerObjectPtr = std::shared_ptr<CQVEmptyContainerObject>;

// One entry of a file agent kept as an item so that the model layer can
// address it: a drive, folder or file from a listing, or one request pushed
// to this computer's agent.
//
// Held by CQVAgentEntryPtr. Main thread only. Every entry object gets an id of
// its own (a new UUID), never one derived from the server's sequence: entries
// of different listings share sequences.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/QVPropertyTable.h"
#include "core/object/QVRecordItem.h"

class CQVAgent;
class CQVAgentEntry;
class ClientResponse;
class Entry;
class QVContainerObject;

using CQVAgentEntryPtr = std::shared_ptr<CQVAgentEntry>;

class CQVAgentEntry : public QVRecordItem,
                      public CQVResourcesMgrDelegateBase,
                      public std::enable_shared_from_this<CQVAgentEntry> {
 public:
  // Copies the entry; the owner is held weakly.
  CQVAgentEntry(const Entry& entry, const std::shared_ptr<CQVAgent>& owner);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVAgentEntry() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // "name", "get_path" and "thumbnail_path" by the object; "os_type",
  // "is_online", "has_passcode" and "agent_id" give no value; any other name
  // is read from the entry's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  // Its own copy of the entry: sequence, revision and client uuid come from it.
  const google::protobuf::Message* GetRecord() override;
  const char* GetClassName() override { return "CQVAgentEntry"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr, bool) override {}

  // ---- IResourcesMgrDelegate: the preview thumbnail (it uploads nothing) ----
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                               const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                               const std::string& context) override;

  // "parent_path\name", or the name alone at the top.
  std::string GetPath() const;
  const Entry& GetEntry() const { return *m_entry; }
  std::shared_ptr<CQVAgent> GetOwner() const { return m_owner.lock(); }
  // The channel of the pushed request this entry holds: its answer goes there.
  const std::string& GetChannelId() const { return m_channelId; }

  // Stores the entry in the container under a new UUID.
  static void AddToContainer(QVContainerObject& container, const CQVAgentEntryPtr& entry);
  // A successful listing: the old entries (and what was listed below them)
  // leave the container, one entry object per listed entry joins it. A
  // parent path, when given, replaces the one the server sent.
  static void ReplaceListing(std::list<CQVAgentEntryPtr>& entries, const ClientResponse& answer,
                             const std::optional<std::string>& parent_path, const std::shared_ptr<CQVAgent>& owner);
  // "RETRIEVE_LIST" of "entries": their ids in order.
  static long AnswerEntries(const std::list<CQVAgentEntryPtr>& entries, const JsonRequestParameters& params,
                            QVReply& reply);
  // The listing answer of an agent or entry object: its item id on success.
  static void AnswerListing(QVPendingReplies& pending, const CQVResponseTag& tag, const ClientResponse& answer,
                            const std::string& item_id);

 private:
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleListFolder(const JsonRequestParameters& params, QVReply& reply);
  long HandleAddEntries(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetName();
  CQVVariant GetPathProperty();
  CQVVariant GetNoValue();
  CQVVariant GetThumbnailPath(QVPropertyRead& read);
  // Removes the children, and theirs, from the container.
  void ForgetChildren(QVContainerObject& container);

  std::shared_ptr<Entry> m_entry;  // never null
  std::list<CQVAgentEntryPtr> m_children;  // of the last listing of this folder
  std::weak_ptr<CQVAgent> m_owner;
  std::string m_channelId;
  std::vector<std::string> m_thumbnailRequests;  // waiting for the preview's download
};

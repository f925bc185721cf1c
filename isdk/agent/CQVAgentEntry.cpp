/*
 * Keeps one entry of an agent as an item of its own, answering property reads and building its
 * path from a copy of the record taken at construction. Requests pass through a dispatch table,
 * while object list requests are answered with a failure.
 */
#include "agent/CQVAgentEntry.h"

#include "QvTracerClient.h"
#include "agent/CQVAgent.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVPropertyTable.h"
#include "base/QVRequestTable.h"
#include "boarddef.pb.h"

// The agent's m_entries holds entries by shared_ptr, so a strong owner here could form a cycle
// that keeps both alive.
CQVAgentEntry::CQVAgentEntry(const Entry& entry, const std::shared_ptr<CQVAgent>& owner)
    : m_entry(std::make_shared<Entry>(entry)), m_owner(owner) {}

CQVAgentEntry::~CQVAgentEntry() = default;

void CQVAgentEntry::OnClientResponse(ClientResponsePtr& /*response*/, ClientRequestPtr& /*request*/,
                                     CQVResponseTagPtr& tag) {
  QV_LOG_INFO("request type=%s", tag ? tag->request_type.c_str() : "");
}

long CQVAgentEntry::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first call and shared by all entries, which is why the object itself is passed to
  // Dispatch.
  static const QVRequestTable<CQVAgentEntry> table("unsupported request, type = [%s]", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVAgentEntry::HandleRetrieveObjectListRequest(JsonRequestParameters /*params*/, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
}

CQVVariant CQVAgentEntry::GetProperty(const std::string& /*request_id*/, const std::string& /*object_id*/,
                                      const std::string& /*item_id*/, const std::string& name, long& /*result*/) {
  return qvkit::ReadRecordField(GetRecord(), name);
}

const google::protobuf::Message* CQVAgentEntry::GetRecord() { return m_entry.get(); }

std::string CQVAgentEntry::GetPath() const {
  // Without a parent the name stands alone, with no leading backslash; parent "C:\Docs" and name
  // "a.txt" give "C:\Docs\a.txt".
  if (m_entry->parent_path().empty()) return m_entry->name();
  return m_entry->parent_path() + "\\" + m_entry->name();
}

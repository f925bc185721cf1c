/*
 * Gives a board-record item its default behaviour: properties are read from the record, while the
 * stored key serves to find that record and stands in for a missing client uuid. Both request
 * entry points lead to an unsupported answer, with the core services' poster handed along for the
 * reply.
 */
#include "core/object/CQVBoardRecordItem.h"

#include <utility>

#include "core/interfaces/QVCoreServices.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVRequestTable.h"

CQVBoardRecordItem::CQVBoardRecordItem(uint64_t sequence, std::string client_uuid)
    : record_sequence_(sequence), record_client_uuid_(std::move(client_uuid)) {}

const std::string& CQVBoardRecordItem::GetClientUuid() {
  // The fallback returns a reference to the stored key, so a caller that keeps it sees later
  // SetRecordKey calls.
  const std::string& read = QVRecordItem::GetClientUuid();
  return read.empty() ? record_client_uuid_ : read;
}

void CQVBoardRecordItem::OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) {}

long CQVBoardRecordItem::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                          JsonValuePtr& response) {
  // Built on the first call and shared by the items that come here, which works because Dispatch
  // receives the item itself.
  static const QVRequestTable<CQVBoardRecordItem> table(qvkit::kUnsupportedRequestLog, {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardRecordItem::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                         JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return qvkit::AnswerUnsupported(qvkit::kUnsupportedRequestLog, params.type, reply);
}

CQVVariant CQVBoardRecordItem::GetProperty(const std::string&, const std::string&, const std::string&,
                                           const std::string& name, long&) {
  return qvkit::ReadRecordField(GetRecord(), name);
}

void CQVBoardRecordItem::UpdateCurrentObject() {}

void CQVBoardRecordItem::UpdateReferences() {}

void CQVBoardRecordItem::ClearReferences() {}

void CQVBoardRecordItem::OnReferencedObjectUpdated(QVItemObjectPtr, bool) {}

// With (0, "u1") FindRecord goes straight to the uuid; with (12, "u1") it tries 12 first and "u1"
// only when that fails.
void CQVBoardRecordItem::SetRecordKey(uint64_t sequence, const std::string& client_uuid) {
  record_sequence_ = sequence;
  record_client_uuid_ = client_uuid;
}

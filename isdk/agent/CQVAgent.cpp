/*
 * Represents one file agent to the model layer, answering property reads from a private copy of
 * its record. GetProperty reads through GetRecord, so it sees whatever SetUserAgent stored last.
 * Requests pass through a dispatch table, while object list requests are answered with a failure.
 */
#include "agent/CQVAgent.h"

#include "QvTracerClient.h"
#include "agent/CQVAgentEntry.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVPropertyTable.h"
#include "base/QVRequestTable.h"
#include "boarddef.pb.h"

CQVAgent::CQVAgent(const UserAgent& record) : m_record(std::make_unique<UserAgent>(record)) {}

// Defaulted here, where UserAgent is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
CQVAgent::~CQVAgent() = default;

void CQVAgent::OnClientResponse(ClientResponsePtr& /*response*/, ClientRequestPtr& /*request*/,
                                CQVResponseTagPtr& tag) {
  QV_LOG_INFO("request type=%s", tag ? tag->request_type.c_str() : "");
}

long CQVAgent::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVAgent> table("unsupported request, type = [%s]", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVAgent::HandleRetrieveObjectListRequest(JsonRequestParameters /*params*/, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
}

CQVVariant CQVAgent::GetProperty(const std::string& /*request_id*/, const std::string& /*object_id*/,
                                 const std::string& /*item_id*/, const std::string& name, long& /*result*/) {
  return qvkit::ReadRecordField(GetRecord(), name);
}

const google::protobuf::Message* CQVAgent::GetRecord() { return m_record.get(); }

// Assigns into the existing message, so pointers handed out by GetRecord stay valid and show the
// new values.
void CQVAgent::SetUserAgent(const UserAgent& record) { *m_record = record; }

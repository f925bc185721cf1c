/*
 * Answers for one meeting participant from a private copy of its roster entry. Property reads take
 * the record's field of the given name. Requests go to a table without entries and list requests
 * fail with a detail code, so reading properties is the one thing a client gets from it.
 */
#include "meet/CQVMeetRoster.h"

#include "QvTracerClient.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVPropertyTable.h"
#include "base/QVRequestTable.h"
#include "boarddef.pb.h"
#include "meet/CQVMeet.h"

CQVMeetRoster::CQVMeetRoster(const std::shared_ptr<CQVMeet>& meet, const ActionUserRoster& roster,
                             const std::string& board_id, const std::string& meet_key)
    : m_meet(meet), m_roster(std::make_unique<ActionUserRoster>(roster)), m_boardId(board_id), m_meetKey(meet_key) {}

CQVMeetRoster::~CQVMeetRoster() = default;

void CQVMeetRoster::OnClientResponse(ClientResponsePtr& /*response*/, ClientRequestPtr& /*request*/,
                                     CQVResponseTagPtr& tag) {
  QV_LOG_INFO("request type=%s", tag ? tag->request_type.c_str() : "");
}

long CQVMeetRoster::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once and shared by all rosters. The format string is the text for a request type that
  // has no entry.
  static const QVRequestTable<CQVMeetRoster> table("unsupported request, type = [%s]", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVMeetRoster::HandleRetrieveObjectListRequest(JsonRequestParameters /*params*/, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
}

CQVVariant CQVMeetRoster::GetProperty(const std::string& /*request_id*/, const std::string& /*object_id*/,
                                      const std::string& /*item_id*/, const std::string& name, long& /*result*/) {
  // The result argument is left as the caller set it.
  return qvkit::ReadRecordField(GetRecord(), name);
}

const google::protobuf::Message* CQVMeetRoster::GetRecord() { return m_roster.get(); }

// The reference points into m_roster and must not be kept longer than this item.
const std::string& CQVMeetRoster::GetClientUuid() { return m_roster->id(); }

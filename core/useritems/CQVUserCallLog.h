// One entry of the signed-in user's call log (User.call_logs).
//
// Holds the user weakly and the entry's key. Always held by shared pointer.
// Main thread only.
#pragma once

#include <memory>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"

class IQVSignedInUser;
class UserCallLog;

class CQVUserCallLog : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVUserCallLog> {
 public:
  CQVUserCallLog(std::weak_ptr<IQVSignedInUser> user, const UserCallLog& record);

  const char* GetClassName() override { return "CQVUserCallLog"; }
  const google::protobuf::Message* GetRecord() override;
  // Re-points the item at that entry of the user's call logs.
  void SetUserCallLog(const UserCallLog& record);
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // The peer's values, "is_timeout" and "dtmf_digits"; other names are the
  // entry's fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // Still ringing: initialised or ringing, and changed less than 32 s ago
  // by the server's clock.
  bool IsTimeout();

 private:
  const UserCallLog& GetCallLog();
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVSignedInUser> m_pUser;
  QVListSubscribers m_Subscribers;
};

using CQVUserCallLogPtr = std::shared_ptr<CQVUserCallLog>;

/*
 * Reads a call's peer details from the core and sends changes to the call as USER_UPDATE_CALL_LOG
 * commands. The status and key press updates both go through updateWithCallType, which puts into
 * the request just the values that were given. Nothing is written to the memos by an update, so a
 * peer id or SIP address already read stays as it was.
 */
#include "model/meet/QVUserCallLog.h"

#include <utility>

#include "model/common/QVLog.h"

std::string QVUserCallLog::peerUserID() {
  if (!peerUserIdMemo_) peerUserIdMemo_ = propertyStringValueWithName("peer_user_id");
  return *peerUserIdMemo_;
}

std::string QVUserCallLog::peerName() const {
  for (const char* key : {"peer_name", "peer_first_name", "peer_last_name"}) {
    std::string name = propertyStringValueWithName(key);
    if (!name.empty()) return name;
  }
  return {};
}

std::string QVUserCallLog::peerSipAddress() {
  if (peerSipAddressMemo_.empty()) peerSipAddressMemo_ = propertyStringValueWithName("peer_sip_address");
  return peerSipAddressMemo_;
}

void QVUserCallLog::updateWithCallType(int callType, int status, int clientType, const std::string& binderID,
                                       const std::string& meetID, const std::string& peerUserID, int peerClientType,
                                       const std::string& peerSipAddress, const std::string& dtmf,
                                       Completion completion) {
  QVISDKRequest update;
  update.setRequestType("USER_UPDATE_CALL_LOG");
  update.setObjectId(objectId());
  update.setItemId(uuid());
  for (const auto& [key, value] : {std::pair{"call_type", callType}, {"call_status", status}, {"call_client_type", clientType}}) {
    // Just -1 leaves a key out; a 0 is sent for these three, whereas the peer client type below
    // drops 0 too.
    if (value != kUnchanged) update.addDataWithKey(key, value);
  }
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"board_id", binderID},
                                   {"session_key", meetID},
                                   {"peer_user_id", peerUserID},
                                   {"peer_sip_address", peerSipAddress},
                                   {"dtmf_digits", dtmf}}) {
    if (!value.empty()) update.addDataWithKey(key, value);
  }
  if (peerClientType != 0 && peerClientType != kUnchanged) update.addDataWithKey("peer_client_type", peerClientType);
  // A key press update leaves the status alone, so it logs -1 as the new one.
  QVMODEL_LOG_INFO("QVCall: update status:%d to status:%d", this->status(), status);
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVUserCallLog::updateWithStatus(int status, const std::string& meetID, const std::string& binderID,
                                     Completion completion) {
  // The binder goes before the meeting here, the reverse of this method's own parameters. Both are
  // strings, so the compiler would not notice a swap.
  updateWithCallType(kUnchanged, status, kClientTypeDesktop, binderID, meetID, {}, kUnchanged, {}, {},
                     std::move(completion));
}

void QVUserCallLog::updateWithDtmf(const std::string& dtmf, Completion completion) {
  // Presses "1" and then "2" send "1" and then "12". The text grows before the send and is not
  // taken back if the command fails.
  localDtmf_ += dtmf;
  updateWithCallType(kUnchanged, kUnchanged, kClientTypeDesktop, {}, {}, {}, kUnchanged, {}, localDtmf_,
                     std::move(completion));
}

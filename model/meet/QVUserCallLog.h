// One call of the signed-in user: its direction, status, the client kinds on
// both ends, the binder and meeting it belongs to, the peer and the key
// presses sent during it; with the update commands. Reads go to the core by
// name on the call log's id (an item of the user); the peer's user id and SIP
// address are kept once read. Made with std::make_shared. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVUserCallLog : public QVEntryBase {
 public:
  // The call enums of the server protocol; 0 is invalid for each.
  static constexpr int kCallTypeOutbound = 10;
  static constexpr int kCallTypeInbound = 20;
  static constexpr int kCallStatusInitialized = 100;
  static constexpr int kCallStatusRinging = 110;
  static constexpr int kCallStatusConnecting = 120;
  static constexpr int kCallStatusConnected = 130;
  static constexpr int kCallStatusCancelled = 200;
  static constexpr int kCallStatusNoAnswer = 210;
  static constexpr int kCallStatusDeclined = 220;
  static constexpr int kCallStatusEnded = 230;
  static constexpr int kCallStatusFailed = 240;
  static constexpr int kClientTypeDesktop = 10;
  static constexpr int kClientTypePhone = 20;
  // In an update: the value stays as it is (its key is not sent).
  static constexpr int kUnchanged = -1;

  // The call log's id, the signed-in user's id.
  QVUserCallLog(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  bool isTimeOut() const { return propertyBoolValueWithName("is_timeout"); }
  std::string callID() const { return propertyStringValueWithName("call_id"); }
  int callType() const { return propertyIntValueWithName("type"); }
  int status() const { return propertyIntValueWithName("status"); }
  // Milliseconds since 1970.
  uint64_t startTime() const { return propertyUInt64ValueWithName("start_time"); }
  uint64_t endTime() const { return propertyUInt64ValueWithName("end_time"); }
  std::string binderID() const { return propertyStringValueWithName("board_id"); }
  // The meeting's session key.
  std::string meetID() const { return propertyStringValueWithName("session_key"); }
  int clientType() const { return propertyIntValueWithName("client_type"); }
  std::string sipCallID() const { return propertyStringValueWithName("sip_call_id"); }
  uint64_t createTime() const { return propertyUInt64ValueWithName("created_time"); }
  uint64_t updateTime() const { return propertyUInt64ValueWithName("updated_time"); }
  // Kept from the first read on, an empty one included.
  std::string peerUserID();
  std::string peerFirstName() const { return propertyStringValueWithName("peer_first_name"); }
  std::string peerLastName() const { return propertyStringValueWithName("peer_last_name"); }
  // The first name when the core names none, then the last name.
  std::string peerName() const;
  std::string peerEmail() const { return propertyStringValueWithName("peer_email"); }
  // Kept once the core names one.
  std::string peerSipAddress();
  // The key presses stored with the call.
  std::string dtmf() const { return propertyStringValueWithName("dtmf_digits"); }
  int peerClientType() const { return propertyIntValueWithName("peer_client_type"); }
  // Every key press sent through this object so far.
  const std::string& localDtmf() const { return localDtmf_; }

  // Sends what is given: the numbers other than kUnchanged (a peer client
  // type 0 neither) and the non-empty texts.
  void updateWithCallType(int callType, int status, int clientType, const std::string& binderID,
                          const std::string& meetID, const std::string& peerUserID, int peerClientType,
                          const std::string& peerSipAddress, const std::string& dtmf, Completion completion);
  // The status, from the desktop client.
  void updateWithStatus(int status, Completion completion) { updateWithStatus(status, {}, {}, std::move(completion)); }
  void updateWithStatus(int status, const std::string& meetID, const std::string& binderID, Completion completion);
  // Appends the presses to localDtmf and sends all of it.
  void updateWithDtmf(const std::string& dtmf, Completion completion);

 private:
  std::optional<std::string> peerUserIdMemo_;
  std::string peerSipAddressMemo_;
  std::string localDtmf_;
};

// A live meeting: the board of the meeting extended by the session the server
// keeps for it (an ActionObject), its participants as roster items, the
// invited members who are not in it, the waiting room, the desktop-share
// state of each page, its own requests in flight and a one-second timer.
//
// Held by CQVMeetPtr. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/CUIThreadTimer.h"
#include "board/CQVBoard.h"
#include "meet/CQVMeetRoster.h"

class ActionObject;
class DesktopShareState;

class CQVMeet : public CQVBoard, public quorvel::IUITimerSink {
 public:
  // The board part over the cached object.
  explicit CQVMeet(PBObjectPtr cached);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVMeet() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void SetContent(const Board* content) override;
  bool IsMeet() override { return true; }
  // The own participant's roster id; empty when there is none.
  std::string GetMyRosterId() override;
  // Forgets the session, the rosters and the desktop-share states, then clears
  // the board part. The waiting room, the subscribers, the pending ids and
  // the timer stay.
  void Clear() override;
  // Always BOARD_READ_WRITE.
  int GetMyAccessType() override;
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  // The meeting tick.
  void OnTimer(quorvel::CUIThreadTimer* timer) override;

  // Clears the meeting (Clear), then takes a copy of the session.
  void SetMeetContent(const ActionObject& session);
  const ActionObject& GetMeetContent() const { return *m_MeetContent; }
  std::string GetMeetKey() const { return m_MeetKey; }
  // Null without a shared owner.
  std::shared_ptr<CQVMeet> GetMeetPtr();
  // The roster of this connection's participant (the object manager's
  // session id); null when the id is empty, unknown or the roster deleted.
  CQVMeetRosterPtr GetMyRoster();
  bool IsInitialized() const { return m_IsInitialized; }
  // A "LEAVE_MEET" or "END_MEET" of the signed-in user went out.
  bool IsLeaving() const { return m_IsLeaving; }
  void SetLeaving(bool leaving) { m_IsLeaving = leaving; }

 private:
  std::unique_ptr<ActionObject> m_MeetContent;  // never null
  std::string m_MeetKey;
  std::string m_PresenterRosterId;
  std::string m_HostRosterId;
  bool m_IsInitialized = false;
  bool m_IsDisconnected = false;
  bool m_IsLeaving = false;
  uint64_t m_KeepAliveTicks = 0;
  int64_t m_ServerTimeOffset = 0;  // local time minus the server's, milliseconds
  std::string m_PendingPageClientUuid;
  std::string m_PendingPageSwitchId;
  std::string m_PendingLaserPointerId;
  std::string m_PendingVideoStateId;
  uint64_t m_ServerSwitchedPageSequence = 0;
  std::map<std::string, CQVMeetRosterPtr> m_RosterMap;     // by roster id, deleted ones included
  std::map<uint64_t, CQVMeetRosterPtr> m_InviteeRosterMap;  // by board-member sequence
  std::map<uint64_t, std::unique_ptr<DesktopShareState>> m_DesktopShareStateMap;  // by page sequence
  std::map<uint64_t, CQVMeetRosterPtr> m_WaitingRosterMap;  // by roster sequence
  JsonValuePtr m_PendingSwitchRequest;
  JsonValuePtr m_PendingSwitchResponse;
  QVJsonRequestMap m_RosterSubscribers;
  QVJsonRequestMap m_WaitingUserSubscribers;
  QVJsonRequestMap m_JoinStatusSubscribers;
  QVJsonRequestMap m_MeetEndSubscribers;
  quorvel::CUIThreadTimer* m_MeetTimer = nullptr;  // deletes itself after Cancel
};

using CQVMeetPtr = std::shared_ptr<CQVMeet>;

// One participant of a live meeting, as the server lists it in the meeting's
// session: a person or a team. It answers property reads about the
// participant and tells whether two participants are the same person.
//
// Held by CQVMeetRosterPtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/QVRecordItem.h"

class ActionUserRoster;
class CQVMeet;
class CQVUserGroup;

class CQVMeetRoster : public QVRecordItem, public std::enable_shared_from_this<CQVMeetRoster> {
 public:
  // The roster is copied; the meeting is held weakly.
  CQVMeetRoster(const std::shared_ptr<CQVMeet>& meet, const ActionUserRoster& roster, const std::string& board_id,
                const std::string& meet_key);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVMeetRoster() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // A roster has no lists.
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Any name is read from the roster's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  // Its own copy of the roster: sequence and revision come from it.
  const google::protobuf::Message* GetRecord() override;
  // The roster id.
  const std::string& GetClientUuid() override;
  const char* GetClassName() override { return "CQVMeetRoster"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr, bool) override {}

  const ActionUserRoster& GetRoster() const { return *m_roster; }
  int32_t GetInviteResponse() const { return m_inviteResponse; }
  void SetInviteResponse(int32_t response) { m_inviteResponse = response; }

 private:
  std::weak_ptr<CQVMeet> m_meet;
  std::unique_ptr<ActionUserRoster> m_roster;  // never null
  std::string m_boardId;
  std::string m_meetKey;
  int32_t m_inviteResponse = 2;
  std::list<int32_t> m_updateTypes;  // 1 audio, 2 telephone, 4 video, 8 roster tag
  std::list<std::shared_ptr<CQVUserGroup>> m_teams;
};

using CQVMeetRosterPtr = std::shared_ptr<CQVMeetRoster>;

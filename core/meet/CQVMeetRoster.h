// One participant of a live meeting, as the server lists it in the meeting's
// session, a waiting user of the meeting's board, or an invited board member
// who is not in the meeting: a person or a team. It answers property reads
// about the participant, sets its tag, moves a waiting user through the
// waiting room and tells whether two participants are the same person.
//
// Held by CQVMeetRosterPtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/QVRecordItem.h"

class ActionUserRoster;
class CQVBoardUser;
class CQVMeet;
class CQVUserGroup;
class QVReply;
struct QVPropertyRead;

class CQVMeetRoster : public QVRecordItem,
                      public CQVResourcesMgrDelegateBase,
                      public std::enable_shared_from_this<CQVMeetRoster> {
 public:
  // Change codes of the update merge; the property "update_types" ORs them.
  static constexpr int32_t kAudioChanged = 1;
  static constexpr int32_t kTelephoneChanged = 2;
  static constexpr int32_t kVideoChanged = 4;
  static constexpr int32_t kTagChanged = 8;
  // Invite responses: invited, not in the meeting 30000 ms after the
  // invitation, a participant, was in the meeting and left.
  static constexpr int32_t kInvited = 0;
  static constexpr int32_t kNoAnswer = 1;
  static constexpr int32_t kParticipant = 2;
  static constexpr int32_t kLeft = 3;

  // The roster is copied; the meeting is held weakly.
  CQVMeetRoster(const std::shared_ptr<CQVMeet>& meet, const ActionUserRoster& roster, const std::string& board_id,
                const std::string& meet_key);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVMeetRoster() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // A roster has no lists: 400 "unsupported request type".
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // The 26 reserved names are computed; any other is the roster's field.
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
  // Replaces the roster copy and the keys (a server update of the participant).
  void SetRoster(const ActionUserRoster& roster, const std::string& board_id, const std::string& meet_key);
  // Merges into the roster copy (a waiting user's update).
  void MergeRoster(const ActionUserRoster& roster);
  int32_t GetInviteResponse() const { return m_inviteResponse; }
  void SetInviteResponse(int32_t response) { m_inviteResponse = response; }
  const std::list<int32_t>& GetUpdateTypes() const { return m_updateTypes; }
  void AddUpdateType(int32_t type) { m_updateTypes.push_back(type); }
  void ClearUpdateTypes() { m_updateTypes.clear(); }

  std::string GetUserId() const;
  std::string GetEmail() const;
  std::string GetUniqueId() const;
  // The group id is not empty; its type is not looked at.
  bool IsTeam() const;
  // The group id of the user's first organisation.
  std::string GetOrgId() const;
  // The roster id is the connection's session id.
  bool IsMyself() const;
  // The telephone ssrc while in a telephone session, else the audio ssrc.
  uint64_t GetMediaSsrc() const;
  std::string GetDisplayName();
  // The team of a team roster, from the signed-in user or a loaded group;
  // null when it cannot be resolved.
  std::shared_ptr<CQVUserGroup> GetTeam();
  // The same person (or team) as the board member.
  bool IsSameUser(const std::shared_ptr<CQVBoardUser>& member);
  // An avatar download ended: the property requests that waited for it are
  // answered.
  void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                               const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                               const std::string& context) override;

 private:
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRosterSetTagRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMatchRosterRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetUpdateTypesProperty();
  CQVVariant GetInviteResponseProperty();
  CQVVariant GetIsMyselfProperty();
  CQVVariant GetNameProperty();
  CQVVariant GetInVoipProperty();
  CQVVariant GetInVideoProperty();
  CQVVariant GetInTelephonyProperty();
  CQVVariant GetPureTelephonyProperty();
  CQVVariant GetBroadcastProperty();
  CQVVariant GetVoipMutedProperty();
  CQVVariant GetTelephoneMutedProperty();
  CQVVariant GetSsrcProperty();
  CQVVariant GetIsOnlineProperty();
  CQVVariant GetIsTeamProperty();
  CQVVariant GetTeamProperty();
  CQVVariant GetRosterTagProperty();
  CQVVariant GetEmailProperty();
  CQVVariant GetUniqueIdProperty();
  CQVVariant GetUserIdProperty();
  CQVVariant GetFirstNameProperty();
  CQVVariant GetLastNameProperty();
  CQVVariant GetIsDeletedProperty();
  CQVVariant GetOrgIdProperty();
  CQVVariant GetPictureProperty(QVPropertyRead& read);
  CQVVariant GetPicture2xProperty(QVPropertyRead& read);
  CQVVariant GetPicture4xProperty(QVPropertyRead& read);
  CQVVariant GetPicture(int size, const char* name, QVPropertyRead& read);
  // The cached path, or empty with the request waiting for the download.
  CQVVariant DownloadAvatar(const std::string& key, const std::string& url, const char* name, QVPropertyRead& read);

  std::weak_ptr<CQVMeet> m_meet;
  std::unique_ptr<ActionUserRoster> m_roster;  // never null
  std::string m_boardId;
  std::string m_meetKey;
  int32_t m_inviteResponse = kParticipant;
  std::list<int32_t> m_updateTypes;
  // Teams this roster resolved; the signed-in user keeps them referenced.
  std::list<std::shared_ptr<CQVUserGroup>> m_teams;
  // Download key -> request id -> property name of the reads that wait.
  std::map<std::string, std::map<std::string, std::string>> m_pendingDownloads;
};

using CQVMeetRosterPtr = std::shared_ptr<CQVMeetRoster>;

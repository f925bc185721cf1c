// What the items of a group (its members, units and public teams) and the
// entries that name a loaded group need of that group: its record, its member
// and unit look-ups, and its downloads. The group class implements it, so an
// item can be read without the group's own header; the group makes its items
// and hands them a weak pointer to itself. Main thread only.
//
// Groups are always destroyed through their own class, never through this
// interface.
#pragma once

#include <cstdint>
#include <google/protobuf/repeated_ptr_field.h>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/group/CQVGroupDownloads.h"

class CacheObject;
class ClientResponse;
class CQVGroupUnit;
class CQVGroupUser;
class Group;
class GroupUnit;
class QVReply;

class IQVGroupHost {
 public:
  // Group.id of the cached object.
  virtual const std::string& GetObjectId() = 0;
  // The holder's cached object (an empty one without holder). Valid until
  // the holder takes new data.
  virtual const CacheObject& GetCacheObject() const = 0;
  virtual const Group& GetGroupRecord() const = 0;
  // Group.type is GROUP_TYPE_ORG.
  virtual bool IsOrganization() const = 0;
  // The signed-in user is the group's owner member.
  virtual bool IsOwner() const = 0;
  // The user is a member of the group: listed, not deleted, status
  // GROUP_MEMBER (an invited person is none yet).
  virtual bool IsMember(const std::string& user_id) const = 0;

  // ---- Members and bot users (built on first use) ----
  virtual void GetGroupUsers(std::vector<std::shared_ptr<CQVGroupUser>>& out) = 0;
  virtual void GetGroupBotUsers(std::list<std::shared_ptr<CQVGroupUser>>& out) = 0;

  // ---- Units ----
  virtual std::shared_ptr<CQVGroupUnit> GetGroupUnit(uint64_t sequence) const = 0;
  virtual void AddGroupUnit(uint64_t sequence, const std::shared_ptr<CQVGroupUnit>& unit) = 0;
  virtual void RemoveGroupUnit(uint64_t sequence) = 0;
  virtual void InitUnitNames() = 0;
  virtual std::string GetUnitName(const std::string& client_uuid) const = 0;
  // The ids of the units below "parent" (the top when null) whose names hold
  // the lower-case keyword, whatever their case, depth first; deleted units
  // and what lies below them are skipped. Makes the unit objects missing.
  virtual void SearchUnits(const google::protobuf::RepeatedPtrField<GroupUnit>& units,
                           const std::shared_ptr<CQVGroupUnit>& parent, const std::string& keyword,
                           std::list<std::string>& ids) = 0;
  // The answer of a member search: the member objects of the members the
  // response's group lists (made when missing), else 404.
  virtual void AnswerMemberSearch(QVReply& reply, const ClientResponse& response) = 0;
  // The unit whose member search ran last.
  virtual void SetCurrentUnit(const std::shared_ptr<CQVGroupUnit>& unit) = 0;
  virtual const std::shared_ptr<CQVGroupUnit>& GetCurrentUnit() const = 0;

  // ---- Downloads ----
  // Where the reply of a property read waits: it hands the reply of a
  // request id over (none when it no longer waits).
  using ReplySource = CQVGroupDownloads::ReplySource;
  // Asks for the file "key" at the server path; the property request waiting
  // under "request_id" is answered with the path once the file is there.
  // Its reply waits in "source", the group's own pending requests when empty.
  // QV_RESULT_ANSWERED with "path" filled when it is cached,
  // QV_RESULT_PENDING when the download runs, QV_RESULT_FAILED when it
  // cannot start. Only a running download keeps the request waiting.
  virtual long DownloadGroupResource(const std::string& key, const std::string& server_path,
                                     const std::string& request_id, const std::string& property, std::string& path,
                                     ReplySource source) = 0;

  // The group of that id when the object manager has it loaded; null for an
  // empty id, without a manager and for a group not loaded.
  static std::shared_ptr<IQVGroupHost> Loaded(const std::string& group_id);

 protected:
  ~IQVGroupHost() = default;
};

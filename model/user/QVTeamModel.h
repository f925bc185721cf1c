// One team for a team screen: subscribes the team's group in the core, lists
// its members and keeps them current, reports changes of the team and of its
// owner, and renames, staffs, hands over and leaves the team. One group
// subscription and one member subscription run at a time; both end with the
// model.
//
// Made by initWithDelegate only. Main thread only. A command holds its model
// until its answer (see QVEntryBase::sendCommandRequest).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVTeam;
class QVTeamMember;
class QVTeamModelDelegate;

class QVTeamModel : public QVEntryBase {
 public:
  // The error code of an argument the model refuses; nothing is sent then.
  static constexpr uint64_t kRefusedArgument = 400;

  // A model of team (not null) that subscribes it at once; the delegate, not
  // held, hears the changes.
  static std::shared_ptr<QVTeamModel> initWithDelegate(const std::shared_ptr<QVTeamModelDelegate>& delegate,
                                                       const std::shared_ptr<QVTeam>& team);
  // Ends the group and member subscriptions.
  ~QVTeamModel() override;

  std::shared_ptr<QVTeamModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVTeamModelDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<QVTeam>& team() const { return team_; }

  // Subscribes the team's group, ending the subscription that runs, if any.
  void subscribe();
  // Ends the group subscription; nothing while none runs.
  void unsubscribe();
  // The group subscription's request id; empty while none runs.
  const std::string& subscribeRequestId() const { return subscribeRequestId_; }
  // Called once when the team has next loaded, then cleared.
  void setLoadCompletion(std::function<void()> completion) { loadCompletion_ = std::move(completion); }

  // The members, in arrival order. While the list is empty each call reads
  // and subscribes it again, in place of the member subscription before.
  QVEntityList<QVTeamMember> teamMembers();
  // Whether the signed-in user owns the team, read live.
  bool isTeamOwner() const { return propertyBoolValueWithName("is_owner"); }

  // 400 "name can't be empty".
  void renameTeamWithName(const std::string& name, Completion completion);
  // 400 "emails can't be empty" without addresses.
  void addTeamMemberByEmails(const std::optional<std::vector<std::string>>& emails, Completion completion);
  // 400 "user id can't be empty" without user ids.
  void addTeamMemberByUserIds(const std::optional<std::vector<std::string>>& userIds, Completion completion);
  // 400 "member can't be empty" without a member.
  void removeTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion);
  void assignOwnerTo(const std::shared_ptr<QVTeamMember>& member, Completion completion);
  void leaveTeamWithCompletionHandler(Completion completion);

 private:
  struct Token {};

 public:
  QVTeamModel(Token, std::shared_ptr<QVTeam> team, std::string objectId);

 private:
  void handleGroupUpdate(const QVISDKResponsePtr& answer);
  // Sends request, or refuses with description when check fails.
  void sendChecked(bool check, const char* description, QVISDKRequest request, Completion completion);
  void addMembers(const char* key, const std::optional<std::vector<std::string>>& members, const char* description,
                  Completion completion);

  std::shared_ptr<QVTeam> team_;
  std::weak_ptr<QVTeamModelDelegate> delegate_;
  QVEntityList<QVTeamMember> membersArray_;
  QVEntityMap<QVTeamMember> membersMap_;
  std::string membersRequestId_;
  std::string subscribeRequestId_;
  std::function<void()> loadCompletion_;
};

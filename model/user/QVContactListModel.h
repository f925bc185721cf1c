// The signed-in user's people and groups: contacts, teams (split into
// organisation teams and ordinary teams), the organisation's bot users and
// business units. Contacts, teams and bots are kept current by subscriptions
// that end with the model; the model adds and deletes contacts, creates,
// renames and deletes teams, and searches people, teams and units.
//
// Made by initWithDelegate only. Main thread only. A command holds its model
// until its answer (see QVEntryBase::sendCommandRequest).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVBizGroupUnit;
class QVContact;
class QVContactListModelDelegate;
class QVTeam;
class QVTeamMember;

class QVContactListModel : public QVEntryBase {
 public:
  using ContactCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVContact>& contact)>;
  using TeamCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVTeam>& team)>;
  // The registration status, 500 with an error.
  using StatusCompletion = std::function<void(const QVErrorOpt& error, uint64_t status)>;
  // The binders, absent with an error.
  using BindersCompletion =
      std::function<void(const QVErrorOpt& error, const std::optional<QVEntityList<QVBinder>>& binders)>;
  // The members, an empty list when the answer carried none.
  using MembersCompletion = std::function<void(const QVErrorOpt& error, const QVEntityList<QVTeamMember>& members)>;

  // The error code of an argument the model refuses; nothing is sent then.
  static constexpr uint64_t kRefusedArgument = 400;
  // The registration status given with an error.
  static constexpr uint64_t kUnknownRegisterStatus = 500;

  // A model of the current user's people; the delegate, not held, hears the
  // changes. Nothing is sent.
  static std::shared_ptr<QVContactListModel> initWithDelegate(
      const std::shared_ptr<QVContactListModelDelegate>& delegate);
  // Ends the contact, team and bot subscriptions.
  ~QVContactListModel() override;

  std::shared_ptr<QVContactListModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVContactListModelDelegate>& delegate) { delegate_ = delegate; }

  // ---- Lists, in arrival order ----
  // Starts the contact subscription once: no error when it runs (at once when
  // it runs already); a refused one is asked for again by the next call.
  void subscribeContactsWithCompletion(Completion completion);
  // The running contact subscription's request id; empty when none runs.
  const std::string& contactSubscribeRequestId() const { return contactSubscribeRequestId_; }
  // Read from the core again until a read has succeeded and the subscription
  // runs; a read leaves no subscription behind in the core.
  QVEntityList<QVContact> contacts();
  // The first call of the three subscribes the user's teams.
  QVEntityList<QVTeam> teams();
  QVEntityList<QVTeam> orgTeams();
  QVEntityList<QVTeam> normalTeams();
  // The first call subscribes the organisation's bot users.
  QVEntityList<QVTeamMember> bots();
  // Read again on every call; nothing is kept.
  QVEntityList<QVBizGroupUnit> topBizGroupUnits();

  // ---- Searches the core answers at once from what it holds; absent for an
  // empty keyword (nothing is sent), empty when the core has no answer ----
  // Known contacts and teams are the model's own entities.
  std::optional<QVEntityList<QVContact>> searchContactsWithKeyword(const std::string& keyword);
  std::optional<QVEntityList<QVTeam>> searchTeamsWithKeyword(const std::string& keyword);
  // The whole organisation is searched; unit is not looked at.
  std::optional<QVEntityList<QVBizGroupUnit>> searchBizGroupUnits(const std::shared_ptr<QVBizGroupUnit>& unit,
                                                                  const std::string& keyword);

  // ---- Commands; a refused argument answers 400 at once ----
  void addContactWithEmail(const std::string& email, ContactCompletion completion);
  void addContactWithUserId(const std::string& userId, ContactCompletion completion);
  void deleteContact(const std::shared_ptr<QVContact>& contact, Completion completion);
  void createTeamWithName(const std::string& name, TeamCompletion completion);
  void updateTeam(const std::shared_ptr<QVTeam>& team, const std::string& name, Completion completion);
  void deleteTeam(const std::shared_ptr<QVTeam>& team, Completion completion);
  void lookupRegisterStatus(const std::string& email, StatusCompletion completion);
  void fetchSharedBindrsOfContactWithUserId(const std::string& userId, BindersCompletion completion);
  // The members of a unit, or of the whole organisation without one.
  void fetchBizGroupUnitMembers(const std::shared_ptr<QVBizGroupUnit>& unit, int32_t start, int32_t limit,
                                MembersCompletion completion);
  // Enabled members only.
  void searchBizGroupUnitMembers(const std::shared_ptr<QVBizGroupUnit>& unit, const std::string& keyword,
                                 int32_t start, int32_t limit, MembersCompletion completion);

 private:
  struct Token {};

 public:
  QVContactListModel(Token, std::string objectId);

 private:
  // One list of the model: entities in arrival order and by id.
  template <typename Entity>
  struct KeptList {
    QVEntityList<Entity> array;
    QVEntityMap<Entity> map;
  };
  // A request of type to objectId with data's members.
  static QVISDKRequest makeRequest(const std::string& type, const std::string& objectId,
                                   const Json::Value& data = Json::Value(Json::objectValue));
  static QVISDKRequest listRequest(const std::string& objectId, const char* key, bool subscribe);
  // The current user's organisation; empty with nobody signed in.
  static std::string orgId();
  // The ids of the immediate answer's data[key] entries, in order, empty ids left out.
  static std::vector<std::string> idsOf(const QVISDKResponsePtr& answer, const char* key);
  // Teams of type 0 and 10 are filed apart too.
  void fileTeam(const std::shared_ptr<QVTeam>& team);
  void unfileTeam(const std::shared_ptr<QVTeam>& team);
  void sendMemberSearch(const std::shared_ptr<QVBizGroupUnit>& unit, Json::Value data, bool enabledOnly,
                        MembersCompletion completion);
  void addContact(const char* key, const std::string& value, ContactCompletion completion);

  std::weak_ptr<QVContactListModelDelegate> delegate_;
  std::optional<KeptList<QVContact>> contacts_;
  std::optional<KeptList<QVTeam>> teams_;
  QVEntityList<QVTeam> orgTeams_;
  QVEntityList<QVTeam> normalTeams_;
  std::optional<KeptList<QVTeamMember>> bots_;
  std::string contactSubscribeRequestId_;
  bool isContactsDataInit_ = false;
};

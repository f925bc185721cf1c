// test-label: e2e
// test-timeout: 300
// The profile, contact list and team models over the whole core against the
// protocol test server: profile changes heard by every profile model and read
// back, signing out; contacts pushed in and out; a team renamed, staffed,
// handed over and left, with the subscriptions ended when the models go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/QVModelWrapper.h"
#include "fakes/ModelScenarioServer.h"
#include "login/QVRegisterLoginModel.h"
#include "member/QVContact.h"
#include "member/QVCurrentUser.h"
#include "member/QVTeam.h"
#include "member/QVTeamMember.h"
#include "user/QVContactListModel.h"
#include "user/QVContactListModelDelegate.h"
#include "user/QVTeamModel.h"
#include "user/QVTeamModelDelegate.h"
#include "user/QVUserProfileModel.h"
#include "user/QVUserProfileModelDelegate.h"

namespace {

using namespace std::chrono_literals;

constexpr char kAda[] = "U0000000000000000000001";

struct ProfileRecorder : QVUserProfileModelDelegate {
  void userProfileModelUserUpdate(QVUserProfileModel&) override { ++updates; }
  int updates = 0;
};

struct ContactRecorder : QVContactListModelDelegate {
  void Add(const std::string& what, const QVEntityList<QVContact>& contacts) {
    for (const auto& contact : contacts) calls.push_back(what + " " + contact->userId());
  }
  void contactListModelDidCreateContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override {
    Add("created", c);
  }
  void contactListModelDidUpdateContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override {
    Add("updated", c);
  }
  void contactListModelDidDeleteContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override {
    Add("deleted", c);
  }
  bool Heard(const std::string& call) const {
    for (const std::string& made : calls) {
      if (made == call) return true;
    }
    return false;
  }
  std::vector<std::string> calls;
};

class PeopleScenario : public testing::Test {
 protected:
  void SignIn(const std::string& fixture) {
    ASSERT_TRUE(scenario_.Start(fixture));
    login_ = std::make_shared<QVRegisterLoginModel>();
    login_->loginWithEmail("ada@example.test", "lovelace-1815", nullptr);
    ASSERT_TRUE(Wait([&] { return scenario_.wrapper->currentUserState() == QVModelWrapper::kUserStateOnline; }));
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Runs a command to its completion, then a little longer for a second call
  // that must not come; what the completions heard.
  std::vector<std::string> Run(const std::function<void(QVEntryBase::Completion)>& command) {
    std::vector<std::string> heard;
    command([&heard](const QVErrorOpt& error) { heard.push_back(error ? "error " + std::to_string(error->code) : "ok"); });
    EXPECT_TRUE(Wait([&] { return !heard.empty(); }));
    scenario_.loop.RunFor(200ms);
    return heard;
  }
  size_t Arrived(const std::string& type) const { return scenario_.Arrived(type).size(); }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVRegisterLoginModel> login_;
};

const std::vector<std::string> kOnce = {"ok"};

TEST_F(PeopleScenario, ProfileChangesReachEveryModelAndSigningOutEndsTheUser) {
  SignIn("");
  const auto firstRecorder = std::make_shared<ProfileRecorder>();
  const auto secondRecorder = std::make_shared<ProfileRecorder>();
  const auto first = QVUserProfileModel::initWithDelegate(firstRecorder);
  const auto second = QVUserProfileModel::initWithDelegate(secondRecorder);

  EXPECT_EQ(Run([&](auto done) { first->updateUserProfileWithFirstName("Augusta", std::nullopt, std::nullopt, done); }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { first->updateUserProfileWithPhoneNumber(std::string("+44 20 7946 0018"), done); }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { second->updateUserProfileWithTitle(std::string("Countess"), done); }), kOnce);
  ASSERT_TRUE(Wait([&] { return firstRecorder->updates >= 3 && secondRecorder->updates >= 3; }));
  const std::shared_ptr<QVCurrentUser> user = scenario_.wrapper->currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->firstName(), "Augusta");
  EXPECT_EQ(user->title(), "Countess");
  EXPECT_EQ(Arrived("USER_REQUEST_UPDATE"), 3u);

  // The signature reaches the server as the PNG given, from a private file
  // that is gone with the answer.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  ASSERT_EQ(scenario_.Control("DELETE", "/uploads"), 200);
  EXPECT_EQ(Run([&](auto done) { first->updateUserSignatureWithImage(QVImageData::imageWithData(png), done); }), kOnce);
  std::string uploads;
  scenario_.Control("GET", "/uploads", {}, &uploads);
  const Json::Value uploaded = qvtest::JsonOf(uploads)["uploads"];
  ASSERT_EQ(uploaded.size(), 1u) << uploads;
  EXPECT_EQ(uploaded[0]["path"].asString().rfind("/user/upload", 0), 0u) << uploads;
  EXPECT_EQ(uploaded[0]["length"].asUInt(), png.size()) << uploads;
  const std::filesystem::path folder(scenario_.wrapper->resourceTmpFolder());
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  }

  std::vector<std::string> heard;
  first->logoutWithCompletion([&heard](bool success, const QVErrorOpt& error) {
    heard.push_back(std::to_string(success) + (error ? " error" : " none"));
  });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"1 none"});
  ASSERT_TRUE(Wait([&] { return scenario_.recorder->Heard("user 0"); }));
}

TEST_F(PeopleScenario, ContactsComeAndGoAndATeamIsManagedToTheEnd) {
  SignIn("organisation.textproto");
  const std::string crew =
      "id: 'G_CREW' type: GROUP_TYPE_TEAM name: 'Crew' revision: 2 "
      "members { sequence: 1 revision: 2 user { id: 'U0000000000000000000001' } status: GROUP_MEMBER "
      "type: GROUP_OWNER_ACCESS } "
      "members { sequence: 2 revision: 2 user { id: 'U_BOB' email: 'bob@example.test' } status: GROUP_MEMBER "
      "type: GROUP_MEMBER_ACCESS } "
      "members { sequence: 3 revision: 2 user { id: 'U_CY' } status: GROUP_MEMBER type: GROUP_MEMBER_ACCESS }";
  // Bob owns it once Ada handed it over.
  const std::string handedOver =
      "id: 'G_CREW' type: GROUP_TYPE_TEAM revision: 3 "
      "members { sequence: 1 revision: 3 type: GROUP_MEMBER_ACCESS } "
      "members { sequence: 2 revision: 3 type: GROUP_OWNER_ACCESS }";
  ASSERT_EQ(scenario_.Control("POST", "/groups", R"({"group": ")" + crew + R"("})"), 200);

  // Contacts: the fixture's one, then one pushed in and out.
  const auto contactRecorder = std::make_shared<ContactRecorder>();
  auto contacts = QVContactListModel::initWithDelegate(contactRecorder);
  std::vector<std::string> subscribed;
  contacts->subscribeContactsWithCompletion(
      [&subscribed](const QVErrorOpt& error) { subscribed.push_back(error ? "error" : "ok"); });
  EXPECT_EQ(subscribed, kOnce);
  ASSERT_TRUE(Wait([&] { return contacts->contacts().size() == 1; }));
  EXPECT_EQ(contacts->contacts()[0]->userId(), "U_CAROL");
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' revision: 4 contacts { sequence: 42 revision: 4 user { id: 'U_DAN' first_name: 'Dan' } }"),
            200);
  ASSERT_TRUE(Wait([&] { return contactRecorder->Heard("created U_DAN"); }));
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' revision: 5 contacts { sequence: 42 revision: 5 is_deleted: true }"),
            200);
  ASSERT_TRUE(Wait([&] { return contactRecorder->Heard("deleted U_DAN"); }));

  // The team, found among the user's teams.
  std::shared_ptr<QVTeam> team;
  for (const auto& held : contacts->teams()) {
    if (held->teamId() == "G_CREW") team = held;
  }
  ASSERT_TRUE(team);
  auto teamModel = QVTeamModel::initWithDelegate(nullptr, team);
  ASSERT_TRUE(Wait([&] { return Arrived("GROUP_REQUEST_SUBSCRIBE") >= 1; }));
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + crew + R"( } }"})"),
            200);
  QVEntityList<QVTeamMember> members;
  ASSERT_TRUE(Wait([&] { return (members = teamModel->teamMembers()).size() == 3; }));
  std::shared_ptr<QVTeamMember> bob;
  std::shared_ptr<QVTeamMember> cy;
  for (const auto& member : members) {
    if (member->userId() == "U_BOB") bob = member;
    if (member->userId() == "U_CY") cy = member;
  }
  ASSERT_TRUE(bob && cy);
  EXPECT_TRUE(teamModel->isTeamOwner());

  EXPECT_EQ(Run([&](auto done) { teamModel->renameTeamWithName("Crew renamed", done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) {
              teamModel->addTeamMemberByEmails(std::vector<std::string>{"eve@example.test"}, done);
            }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { teamModel->removeTeamMember(cy, done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) { teamModel->assignOwnerTo(bob, done); }), kOnce);
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + handedOver +
                                  R"( } }"})"),
            200);
  ASSERT_TRUE(Wait([&] { return !teamModel->isTeamOwner(); }));
  EXPECT_EQ(Run([&](auto done) { teamModel->leaveTeamWithCompletionHandler(done); }), kOnce);
  for (const char* type : {"GROUP_REQUEST_UPDATE_TEAM", "GROUP_REQUEST_ADD_TEAM_MEMBER",
                           "GROUP_REQUEST_REASSIGN_TEAM_OWNER", "GROUP_REQUEST_REMOVE_TEAM_MEMBER",
                           "GROUP_REQUEST_LEAVE_TEAM"}) {
    EXPECT_EQ(Arrived(type), 1u) << type;
  }

  // Released, the team model ends its group subscription in the core.
  const std::string subscription = teamModel->subscribeRequestId();
  ASSERT_TRUE(scenario_.wrapper->hasUpdatesHandler(subscription));
  teamModel.reset();
  EXPECT_FALSE(scenario_.wrapper->hasUpdatesHandler(subscription));

  // Released, the contact model hears no more pushes.
  contacts.reset();
  contactRecorder->calls.clear();
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' revision: 6 contacts { sequence: 43 revision: 6 user { id: 'U_EVE' } }"),
            200);
  scenario_.loop.RunFor(500ms);
  EXPECT_TRUE(contactRecorder->calls.empty());
}

}  // namespace

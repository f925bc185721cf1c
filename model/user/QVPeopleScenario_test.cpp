// test-label: e2e
// test-timeout: 300
// The profile, contact list and team models over the whole core against the
// protocol test server: profile changes heard by every profile model and read
// back, the signature set and fetched, signing out; an organisation created
// and staffed; an organisation's public binders and teams listed and
// followed, its owner-delegate flag, a user tag created; contacts pushed in
// and out; a team renamed, staffed, handed over and left, with the
// subscriptions ended when the models go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "model/binder/QVOrgPublicBinder.h"
#include "model/binder/QVTag.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/member/QVContact.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/user/QVContactListModel.h"
#include "model/user/QVContactListModelDelegate.h"
#include "model/user/QVTeamModel.h"
#include "model/user/QVTeamModelDelegate.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

// The signed-in user's id. The user records pushed below must carry it, and the team record names
// the same id as the owning member.
constexpr char kAda[] = "U0000000000000000000001";

// Counts plain profile updates and writes the other events as text into one list. The list keeps
// arrival order, so a test may append its own completions to it and compare their places.
struct ProfileRecorder : QVUserProfileModelDelegate {
  void userProfileModelUserUpdate(QVUserProfileModel&) override { ++updates; }
  void userProfileModelUserOrgUpdate(QVUserProfileModel&) override { calls.push_back("org changed"); }
  void userProfileModelDidCreateTags(QVUserProfileModel&, const QVEntityList<QVTag>& tags) override {
    // A tag with key "a" and value "1" is written as "tag created a=1", one entry for each tag of
    // the call.
    for (const auto& tag : tags) calls.push_back("tag created " + tag->key() + "=" + tag->value());
  }
  void userProfileModelDidUpdatedPublicBinders(QVUserProfileModel&,
                                               const QVEntityList<QVOrgPublicBinder>& binders) override {
    // The follow state is read while the call runs, so the entry keeps the state of that moment
    // even when the same binder object changes later.
    for (const auto& binder : binders) calls.push_back(std::string("public binder ") + (binder->isFollowed() ? "followed" : "unfollowed"));
  }
  // Matches a whole entry, and entries stay in the list. A text heard earlier in the test
  // therefore satisfies a later wait at once, so each awaited event needs a text of its own.
  bool Heard(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  int updates = 0;
  std::vector<std::string> calls;
};

// Writes one entry for each contact rather than for each call: a creation of two contacts in one
// call gives two "created" entries. Tests can thus wait for one user id however the core groups
// its changes.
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

// Signs a user in on a scenario server and offers waits and counts on top of it. The models are
// locals of the test bodies, so they go before the fixture's members do.
class PeopleScenario : public testing::Test {
 protected:
  // Starts the server with the named fixture, or with an empty name, and returns once the user is
  // online. The account is the one the tests rely on later: its password is the old one in the
  // password change, its address the one left out of the invitation.
  void SignIn(const std::string& fixture) {
    ASSERT_TRUE(scenario_.Start(fixture));
    login_ = std::make_shared<QVRegisterLoginModel>();
    // No completion is passed. The user state polled below tells when the sign-in is through, and
    // that is the state the models need.
    login_->loginWithEmail("ada@example.test", "lovelace-1815", nullptr);
    ASSERT_TRUE(Wait([&] { return scenario_.wrapper->currentUserState() == QVModelWrapper::kUserStateOnline; }));
  }
  // Runs the scenario's loop until the condition holds and passes on whether it did. Callers wrap
  // it in ASSERT_TRUE, because the lines after it rely on the awaited state.
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Gives one text for each call of the completion: "ok" for success, a text starting with "error"
  // for a refusal. Comparing the whole list therefore checks the result and the number of calls
  // together.
  std::vector<std::string> Run(const std::function<void(QVEntryBase::Completion)>& command) {
    return scenario_.Completions(command);
  }
  size_t Arrived(const std::string& type) const { return scenario_.Arrived(type).size(); }
  // What the core still sends under a request id once its model is gone: a
  // handler of the test's own stands in for the model's.
  std::shared_ptr<std::vector<std::string>> Listen(const std::string& requestId) {
    // The list is shared with the handler, which stays registered after this function has
    // returned.
    auto heard = std::make_shared<std::vector<std::string>>();
    std::string now;
    // The question itself does not matter. It is sent because a request registers a handler under
    // its id, here the id the released model used.
    scenario_.wrapper->sendRequest(R"({"type":"IS_BOARD_SUBSCRIBED","object_id":"B_NONE","request_id":")" +
                                       requestId + R"("})",
                                   requestId, &now,
                                   [heard](const std::optional<std::string>& answer) {
                                     heard->push_back(answer.value_or(std::string()));
                                   });
    // Gives the answer to the question above time to arrive, so that the clearing below removes
    // it. Otherwise it would count as something the core sent for the ended subscription.
    scenario_.loop.RunFor(100ms);
    heard->clear();
    return heard;
  }

  // Declared before login_, so it is destroyed after it: the login model goes while the scenario
  // still stands.
  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVRegisterLoginModel> login_;
};

// One completion, and a successful one. A command that completed twice would give {"ok", "ok"} and
// fail the comparison.
const std::vector<std::string> kOnce = {"ok"};

TEST_F(PeopleScenario, ProfileChangesReachEveryModelAndSigningOutEndsTheUser) {
  SignIn("");
  // Two models with a delegate each. Changes are made through both, and each recorder must hear
  // those made through the other model too.
  const auto firstRecorder = std::make_shared<ProfileRecorder>();
  const auto secondRecorder = std::make_shared<ProfileRecorder>();
  const auto first = QVUserProfileModel::initWithDelegate(firstRecorder);
  const auto second = QVUserProfileModel::initWithDelegate(secondRecorder);

  EXPECT_EQ(Run([&](auto done) { first->updateUserProfileWithFirstName("Augusta", std::nullopt, std::nullopt, done); }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { first->updateUserProfileWithPhoneNumber(std::string("+44 20 7946 0018"), done); }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { second->updateUserProfileWithTitle(std::string("Countess"), done); }), kOnce);
  // Two changes go through the first model and one through the second, so three updates in each
  // recorder show that all of them crossed over. The test is "at least", since an update may be
  // reported more than once.
  ASSERT_TRUE(Wait([&] { return firstRecorder->updates >= 3 && secondRecorder->updates >= 3; }));
  const std::shared_ptr<QVCurrentUser> user = scenario_.wrapper->currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->firstName(), "Augusta");
  EXPECT_EQ(user->title(), "Countess");
  // Three commands, three requests: none was merged with another or sent again.
  EXPECT_EQ(Arrived("USER_REQUEST_UPDATE"), 3u);

  // The signature reaches the server as the PNG given, from a private file
  // that is gone with the answer.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Empties the server's list of uploads, so that the single entry expected below can be this
  // signature alone.
  ASSERT_EQ(scenario_.Control("DELETE", "/uploads"), 200);
  EXPECT_EQ(Run([&](auto done) { first->updateUserSignatureWithImage(QVImageData::imageWithData(png), done); }), kOnce);
  std::string uploads;
  scenario_.Control("GET", "/uploads", {}, &uploads);
  const Json::Value uploaded = qvtest::JsonOf(uploads)["uploads"];
  ASSERT_EQ(uploaded.size(), 1u) << uploads;
  // A search anchored at position 0 is a prefix test; whatever follows the path is left open.
  EXPECT_EQ(uploaded[0]["path"].asString().rfind("/user/upload", 0), 0u) << uploads;
  // The image is 16 bytes with zero bytes from offset 8 on. A length of 16 shows that it was not
  // cut at the first zero, which would have left 8.
  EXPECT_EQ(uploaded[0]["length"].asUInt(), png.size()) << uploads;
  const std::filesystem::path folder(scenario_.wrapper->resourceTmpFolder());
  // Looks at the entries directly in the temporary folder. The upload has been answered by now, so
  // a remaining .png would be the private copy left behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  }

  // Fetched, the signature is a file that holds the PNG set, readable while
  // the completion runs.
  std::vector<std::string> fetched;
  // The file is read inside the completion and its bytes are kept, not its path, since the path
  // need not be valid afterwards. An error and a missing path are both recorded as "error".
  first->fetchUserSignatureWithCompletion([&fetched](const QVErrorOpt& error, const std::optional<std::string>& path) {
    if (error || !path) return fetched.push_back("error");
    std::ifstream file(*path, std::ios::binary);
    fetched.push_back(std::string(std::istreambuf_iterator<char>(file), {}));
  });
  ASSERT_TRUE(Wait([&] { return !fetched.empty(); }));
  // The wait above ends with the first completion. Running on for 200 ms lets a second one show
  // up, which the comparison with a single entry would then catch.
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(fetched, std::vector<std::string>{png});

  std::vector<std::string> heard;
  // The flag is written as a number, so "1 none" means success without an error, and "0 error" a
  // failure that carries one.
  first->logoutWithCompletion([&heard](bool success, const QVErrorOpt& error) {
    heard.push_back(std::to_string(success) + (error ? " error" : " none"));
  });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"1 none"});
  // The end of the user is reported apart from the completion and may come after it, hence a wait
  // of its own.
  ASSERT_TRUE(Wait([&] { return scenario_.recorder->Heard("user 0"); }));
}

TEST_F(PeopleScenario, ThePasswordChangesFromTheOldOneAndNeverShows) {
  SignIn("");
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  // The wrong old password goes first. The change after it still succeeds with the real one, which
  // shows that the refused attempt altered nothing.
  const std::vector<std::string> refused = Run([&](auto done) { profile->changePassword("wrong", "babbage-1834", done); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind("error", 0), 0u) << refused[0];
  EXPECT_EQ(Run([&](auto done) { profile->changePassword("lovelace-1815", "babbage-1834", done); }), kOnce);
  const Json::Value sent = scenario_.Arrived("USER_REQUEST_CHANGE_PASSWORD");
  // Both attempts reached the server, so the refusal is an answer to a request and not a check in
  // the model. Index 1 is the successful one.
  ASSERT_EQ(sent.size(), 2u);
  // A missing field would read as an empty string, so the stars show both that the field was sent
  // and that the record masks it.
  EXPECT_EQ(sent[1]["json"]["object"]["user"]["pass"].asString(), "***");
  EXPECT_EQ(sent[1]["json"]["object"]["user"]["old_pass"].asString(), "***");
  // Neither password reaches the model layer's log.
  const std::string log = QVLogDump();
  EXPECT_EQ(log.find("babbage-1834"), std::string::npos);
  EXPECT_EQ(log.find("lovelace-1815"), std::string::npos);
}

TEST_F(PeopleScenario, AnOrganisationIsCreatedAfterItsChangeIsHeardAndStaffed) {
  SignIn("organisation.textproto");
  const auto recorder = std::make_shared<ProfileRecorder>();
  const auto profile = QVUserProfileModel::initWithDelegate(recorder);
  // The test needs a user without an organisation; otherwise the id checked further down could be
  // an old one.
  ASSERT_TRUE(profile->orgId().empty());

  // The completion writes into the recorder's own list, which puts it in one order with the
  // delegate's "org changed".
  profile->createOrg("Mill", "", [&recorder](const QVErrorOpt& error) {
    recorder->calls.push_back(error ? "error " + std::to_string(error->code) : "created");
  });
  ASSERT_TRUE(Wait([&] { return recorder->Heard("created"); }));
  scenario_.loop.RunFor(200ms);
  // The completion waits for the core to report the organisation changed.
  const auto created = std::find(recorder->calls.begin(), recorder->calls.end(), "created");
  // The search covers just the entries before "created" and returns its end when it finds nothing.
  // With {"org changed", "created"} it stops at index 0 and passes; with the two swapped the range
  // is empty and the check fails.
  EXPECT_NE(std::find(recorder->calls.begin(), created, "org changed"), created);
  EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "created"), 1);
  const Json::Value sent = scenario_.Arrived("GROUP_REQUEST_CREATE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["object"]["group"]["name"].asString(), "Mill");
  const std::string org = profile->orgId();
  // The server chooses the id, so its beginning is all that can be compared.
  EXPECT_EQ(org.rfind("G_ORG_NEW_", 0), 0u) << org;
  EXPECT_TRUE(profile->isOrgUptoDate());

  // Three addresses go in, and the middle one is the user's own. Two members must arrive, in the
  // order given.
  EXPECT_EQ(Run([&](auto done) {
              profile->inviteOrgMemberByEmails(std::vector<std::string>{"babbage@example.test", "ada@example.test",
                                                                        "menabrea@example.test"},
                                               done);
            }),
            kOnce);
  const Json::Value invited = scenario_.Arrived("GROUP_REQUEST_INVITE");
  ASSERT_EQ(invited.size(), 1u);
  const Json::Value group = invited[0]["json"]["object"]["group"];
  EXPECT_EQ(group["id"].asString(), org);
  // The user is no invitee of the own organisation.
  ASSERT_EQ(group["members"].size(), 2u) << invited.toStyledString();
  EXPECT_EQ(group["members"][0]["user"]["email"].asString(), "babbage@example.test");
  EXPECT_EQ(group["members"][1]["user"]["email"].asString(), "menabrea@example.test");
}

TEST_F(PeopleScenario, AnOrganisationsPublicBindersAndTeamsAreListedAndFollowed) {
  SignIn("org.textproto");
  const auto recorder = std::make_shared<ProfileRecorder>();
  const auto profile = QVUserProfileModel::initWithDelegate(recorder);
  // The lists and flags below are read from the organisation, so the test first waits until the
  // profile calls it up to date.
  ASSERT_TRUE(Wait([&] { return profile->isOrgUptoDate(); }));
  EXPECT_EQ(profile->orgId(), "G_ORG");
  EXPECT_TRUE(profile->hasOwnerDelegate());

  const QVEntityList<QVTeam> teams = profile->publicTeams();
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(teams[0]->teamId(), "G_GUILD");
  // The subscription binder is none of the public ones.
  const QVEntityList<QVOrgPublicBinder> binders = profile->publicBinders();
  ASSERT_EQ(binders.size(), 1u);
  // The same object is kept through following and unfollowing. Its flag must change in place,
  // without the list being read again.
  const std::shared_ptr<QVOrgPublicBinder> handbook = binders[0];
  EXPECT_EQ(handbook->binderId(), "B_HANDBOOK");
  EXPECT_FALSE(handbook->isFollowed());

  EXPECT_EQ(Run([&](auto done) { profile->followPublicBinder(handbook, done); }), kOnce);
  // The completion answers the command, while the delegate call reports the changed binder. They
  // are separate, so "ok" alone does not mean that the flag has turned.
  ASSERT_TRUE(Wait([&] { return recorder->Heard("public binder followed"); }));
  EXPECT_TRUE(handbook->isFollowed());
  EXPECT_EQ(Run([&](auto done) { profile->unFollowPublicBinder(handbook, done); }), kOnce);
  ASSERT_TRUE(Wait([&] { return recorder->Heard("public binder unfollowed"); }));
  EXPECT_FALSE(handbook->isFollowed());
  EXPECT_EQ(Arrived("USER_REQUEST_FOLLOW_GROUP_BOARD"), 1u);
  EXPECT_EQ(Arrived("USER_REQUEST_UNFOLLOW_GROUP_BOARD"), 1u);

  // How far a subscription binder was read is a user tag, which the server
  // numbers and the tag list reports created.
  EXPECT_TRUE(profile->tags().empty());
  // The completion carries no tag. The new tag is seen through the delegate and then in the list,
  // which was empty before and must now hold exactly one.
  EXPECT_EQ(Run([&](auto done) { profile->createTagsWithKey("subscription_B_BULLETIN", "1700000000000", done); }),
            kOnce);
  ASSERT_TRUE(Wait([&] { return recorder->Heard("tag created subscription_B_BULLETIN=1700000000000"); }));
  ASSERT_EQ(profile->tags().size(), 1u);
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
  // The server must know the team before the contact model asks for the user's teams. The records
  // quote with single quotes, so they fit into a JSON string without escapes.
  ASSERT_EQ(scenario_.Control("POST", "/groups", R"({"group": ")" + crew + R"("})"), 200);

  // Contacts: the fixture's one, then one pushed in and out.
  const auto contactRecorder = std::make_shared<ContactRecorder>();
  // Not const, unlike the models of the other tests, because it is released by hand at the end.
  auto contacts = QVContactListModel::initWithDelegate(contactRecorder);
  std::vector<std::string> subscribed;
  contacts->subscribeContactsWithCompletion(
      [&subscribed](const QVErrorOpt& error) { subscribed.push_back(error ? "error" : "ok"); });
  // Checked without running the loop: the completion has already been called when the subscribing
  // call returns.
  EXPECT_EQ(subscribed, kOnce);
  ASSERT_TRUE(Wait([&] { return contacts->contacts().size() == 1; }));
  EXPECT_EQ(contacts->contacts()[0]->userId(), "U_CAROL");
  // Each push raises the revision, 4, 5 and later 6. Sequence 42 is what ties the deletion to this
  // contact.
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' revision: 4 contacts { sequence: 42 revision: 4 user { id: 'U_DAN' first_name: 'Dan' } }"),
            200);
  ASSERT_TRUE(Wait([&] { return contactRecorder->Heard("created U_DAN"); }));
  // The deletion gives no user id, just the sequence, and yet the event must name U_DAN. The
  // contact's data thus has to outlast its removal until the delegate has been told.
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
  // Without a delegate, this test watches the model by reading its members and owner flag. The
  // group subscription starts inside this call.
  auto teamModel = QVTeamModel::initWithDelegate(nullptr, team);
  // The push below is meant for a subscriber, so it waits until the server has received a group
  // subscription.
  ASSERT_TRUE(Wait([&] { return Arrived("GROUP_REQUEST_SUBSCRIBE") >= 1; }));
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + crew + R"( } }"})"),
            200);
  QVEntityList<QVTeamMember> members;
  // While the list is empty, each poll makes the model ask for the members again. The assignment
  // inside the condition leaves the full list in members once the wait ends.
  ASSERT_TRUE(Wait([&] { return (members = teamModel->teamMembers()).size() == 3; }));
  std::shared_ptr<QVTeamMember> bob;
  std::shared_ptr<QVTeamMember> cy;
  for (const auto& member : members) {
    // The commands take member objects, not user ids. Bob will be handed the team and Cy removed
    // from it.
    if (member->userId() == "U_BOB") bob = member;
    if (member->userId() == "U_CY") cy = member;
  }
  ASSERT_TRUE(bob && cy);
  EXPECT_TRUE(teamModel->isTeamOwner());

  // These completions say that the server accepted the commands. The owner flag changes with the
  // record pushed after them, which is why it is awaited separately.
  EXPECT_EQ(Run([&](auto done) { teamModel->renameTeamWithName("Crew renamed", done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) {
              teamModel->addTeamMemberByEmails(std::vector<std::string>{"eve@example.test"}, done);
            }),
            kOnce);
  EXPECT_EQ(Run([&](auto done) { teamModel->removeTeamMember(cy, done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) { teamModel->assignOwnerTo(bob, done); }), kOnce);
  // The record names the members by sequence alone: 1, Ada, drops from owner to member, and 2,
  // Bob, becomes the owner.
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + handedOver +
                                  R"( } }"})"),
            200);
  ASSERT_TRUE(Wait([&] { return !teamModel->isTeamOwner(); }));
  // Leaving comes after the handover has been seen, so the user leaves as a plain member and not
  // as the owner.
  EXPECT_EQ(Run([&](auto done) { teamModel->leaveTeamWithCompletionHandler(done); }), kOnce);
  // The requests on the wire have other names than the model's own request types, as the core
  // translates them. Each of the five commands must have led to exactly one.
  for (const char* type : {"GROUP_REQUEST_UPDATE_TEAM", "GROUP_REQUEST_ADD_TEAM_MEMBER",
                           "GROUP_REQUEST_REASSIGN_TEAM_OWNER", "GROUP_REQUEST_REMOVE_TEAM_MEMBER",
                           "GROUP_REQUEST_LEAVE_TEAM"}) {
    EXPECT_EQ(Arrived(type), 1u) << type;
  }

  // Released, the team model ends its group subscription in the core: a
  // later change of the team reaches nobody under its request id.
  const std::string subscription = teamModel->subscribeRequestId();
  // The id is copied before the release, as it goes with the model. An empty one would mean that
  // no subscription ran and the check at the end proved nothing.
  ASSERT_FALSE(subscription.empty());
  // Drops the test's reference. A command holds its model until the answer, but all of them have
  // been answered, so the destructor can run here.
  teamModel.reset();
  const auto teamAfter = Listen(subscription);
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { id: 'G_CREW' )"
                              R"(type: GROUP_TYPE_TEAM name: 'Crew again' revision: 4 } }"})"),
            200);

  // Released, the contact model ends its contact subscription in the core.
  const std::string contactSubscription = contacts->contactSubscribeRequestId();
  ASSERT_FALSE(contactSubscription.empty());
  contacts.reset();
  const auto contactsAfter = Listen(contactSubscription);
  // A new contact under a new sequence and a higher revision, so a subscription still running
  // would have something to report.
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' revision: 6 contacts { sequence: 43 revision: 6 user { id: 'U_EVE' } }"),
            200);
  // Silence offers no condition to wait for, so the loop runs for a fixed time that covers both
  // pushes.
  scenario_.loop.RunFor(500ms);
  EXPECT_EQ(*teamAfter, std::vector<std::string>{});
  EXPECT_EQ(*contactsAfter, std::vector<std::string>{});
}

}  // namespace

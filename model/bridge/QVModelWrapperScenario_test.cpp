// test-label: e2e
// test-timeout: 300
// The model layer over the whole core (real transport, SDK core, object
// manager) against the protocol test server: the state subscriptions through
// the send path, sign-in through the wrapper's command road, a binder list
// kept by an entity and ended with it, a command cut off by a dropped
// connection, a page's file fetched twice, and the occurrences of a recurring
// meeting expanded by libical through the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/bridge/QVModelWrapper.h"
#include "model/entry/QVEntryBase.h"
#include "model/records/QVString.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace std::chrono_literals;
using qvtest::JsonOf;
using qvtest::Heard;

// These values have to match the users the test server knows. Signing in with Ada's e-mail and
// password must bring back kAda as the user id, and the pushes below address their user by these
// ids, so a changed fixture needs a change here too.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kAdaEmail[] = "ada@example.test";
constexpr char kAdaPassword[] = "lovelace-1815";
constexpr char kGrace[] = "U0000000000000000000002";

// Start brings up the server and a wrapper, SignIn connects and logs in, and each test then
// alternates between acting and running the loop. The handlers append to the fixture's lists, so a
// test waits by giving RunUntil a condition on those lists.
class ModelScenario : public testing::Test {
 protected:
  // The fixture's reference goes first and the shared instance after it, while the loop, the
  // server and the lists the handlers write to still exist. The next test then starts from a
  // wrapper of its own.
  void TearDown() override {
    wrapper_.reset();
    QVModelWrapper::releaseInstance();
  }

  // The server on a fixture (the default one when empty), a wrapper on a fresh
  // cache, and the user-state subscription.
  void Start(const std::string& fixture) {
    // An ASSERT can stand only in a function returning void, which is why Start and SignIn return
    // nothing. When it fails it leaves this helper, not the test that called it.
    ASSERT_TRUE(server_.Start(fixture.empty() ? std::string()
                                              : std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/" + fixture));
    QVISDKConfigure configure;
    configure.appName = "Quorvel";
    // The cache must be new for each test: one left by an earlier sign-in could make the first
    // user state something other than USER_STATE_NONE.
    configure.cachePath = qvtest::FreshTestFolder("model-scenario");
    // Both addresses are asked of the running server, so the configuration can be filled in only
    // after server_.Start.
    configure.domainWSS = server_.Url("ws", "");
    configure.domainUrl = server_.Url("http", "");
    // The test server speaks plain HTTP: the transport allows it only when
    // told to accept what it cannot verify.
    configure.ignorBadCert = true;
    configure.certCommonName = "127.0.0.1";
    wrapper_ = QVModelWrapper::initWithConfigure(configure, delegate_);
    qvtest::AllowPlainHttpTransfers();
    // This goes through wrapper_, so it comes last. It is the one subscription that records
    // whether its first answer came inside the send.
    userStateId_ = Subscribe("SUBSCRIBE_USER_STATE", &userStates_, &insideUserState_);
  }
  // Opens the connection and signs in with the password.
  void SignIn(const std::string& email, const std::string& password) {
    // The login waits until this subscription has reported a connection. The states stay in
    // networkStates_, where a test can later watch for a reconnection.
    networkId_ = Subscribe("SUBSCIBE_NETWORK_STATE", &networkStates_, nullptr);
    ASSERT_TRUE(loop_.RunUntil([&] { return Last(networkStates_) == "NETWORK_STATE_CONNECTED"; }));
    // Completions are collected in a list and not in a flag, so that a second one would show in
    // the comparison with exactly one "ok".
    std::vector<std::string> calls;
    wrapper_->sendCommandRequest(Login(email, password), [&](const QVErrorOpt& error, auto) {
      calls.push_back(Heard(error));
    });
    // The completion and the user state are two separate answers and no order between them is
    // assumed. Waiting for the state as well means userId_ is filled in when SignIn returns.
    ASSERT_TRUE(loop_.RunUntil([&] { return !calls.empty() && Last(userStates_) == "USER_STATE_ONLINE"; }));
    ASSERT_EQ(calls, std::vector<std::string>{"ok"});
  }
  // Builds the login without sending it, so that a test can use it for a refused sign-in as well
  // as a good one. No request id is set here, unlike in Subscribe.
  static QVISDKRequest Login(const std::string& email, const std::string& password) {
    QVISDKRequest login;
    login.setRequestType("LOGIN");
    login.addDataWithKey("type", "email");
    login.addDataWithKey("email", email);
    login.addDataWithKey("password", password);
    return login;
  }
  // A core-level subscription through the send path; each answer's
  // data.state goes to states, and *inside tells whether one came before the
  // send returned.
  std::string Subscribe(const std::string& type, std::vector<std::string>* states, bool* inside) {
    QVISDKRequest request;
    request.setRequestType(type);
    // The same id goes into the request and along with the send, and is returned to the caller as
    // the name of the subscription.
    request.setRequestId(QVString::GUID());
    request.setSubscribe(true);
    // Shared with the handler, which goes on answering after this returns.
    auto returned = std::make_shared<bool>(false);
    // The send needs somewhere to put an immediate response, but the text is not read here. The
    // states are taken from what the handler hears.
    std::string response;
    wrapper_->sendRequest(*request.serializeAsString(), request.requestId(), &response,
                          [this, states, inside, returned](const std::optional<std::string>& text) {
                            const Json::Value answer = JsonOf(text.value_or(""));
                            // An answer without a state adds an empty string, so the list has one
                            // entry for each answer.
                            states->push_back(answer["data"]["state"].asString());
                            // Answers that carry no user id, such as those about the network,
                            // leave the last known one in place.
                            if (answer["data"].isMember("user_id")) userId_ = answer["data"]["user_id"].asString();
                            // The flag turns true only after sendRequest has come back, so an
                            // answer that finds it false was given during the call. Callers that
                            // do not care pass a null pointer.
                            if (inside && !*returned) *inside = true;
                          });
    *returned = true;
    return request.requestId();
  }
  // With no state yet the result is an empty string, which equals no state name. Conditions can
  // therefore ask for the last state before the first answer has come.
  static std::string Last(const std::vector<std::string>& states) { return states.empty() ? "" : states.back(); }

  // Talks to the server's control side, not through the model. The result is the status the tests
  // compare with 200; the reply's text is stored only when body is given.
  int Control(const std::string& method, const std::string& path, const std::string& json = {},
              std::string* body = nullptr) {
    return server_.Control(method, path, json, body);
  }
  // Lists the requests of one type that the server has received. Its size tells how often a
  // command really went out, which the completions alone cannot show.
  Json::Value Arrived(const std::string& type) {
    std::string body;
    Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }

  // Members are destroyed in reverse order, so the loop and the server outlast the wrapper
  // declared after them, even without the release in TearDown.
  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  // The wrapper holds its delegate weakly, so the fixture has to own it. The base class will do,
  // since the tests look at answers and not at delegate calls.
  std::shared_ptr<QVModelWrapperDelegate> delegate_ = std::make_shared<QVModelWrapperDelegate>();
  std::shared_ptr<QVModelWrapper> wrapper_;
  std::string userStateId_;
  std::string networkId_;
  // States are kept in the order they came: the front is the first answer and the back is the
  // current state.
  std::vector<std::string> userStates_;
  std::vector<std::string> networkStates_;
  bool insideUserState_ = false;
  std::string userId_;
};

// Covers both ways an answer can come: the user state during the send, and the connected state
// after the loop has run.
TEST_F(ModelScenario, TheStateSubscriptionsAnswerInsideTheSendAndLater) {
  Start("");
  // Nobody signed in on a fresh cache: told from inside the send.
  EXPECT_TRUE(insideUserState_);
  // Reading the front of an empty vector is undefined, so the test has to stop here if no state
  // came.
  ASSERT_FALSE(userStates_.empty());
  EXPECT_EQ(userStates_.front(), "USER_STATE_NONE");
  Subscribe("SUBSCIBE_NETWORK_STATE", &networkStates_, nullptr);
  ASSERT_TRUE(loop_.RunUntil([&] { return Last(networkStates_) == "NETWORK_STATE_CONNECTED"; }));
}

// Sends the logins itself and does not use SignIn, because the first one is meant to be refused
// and SignIn accepts nothing but success.
TEST_F(ModelScenario, SignInThroughTheWrappersCommandRoad) {
  Start("");
  networkId_ = Subscribe("SUBSCIBE_NETWORK_STATE", &networkStates_, nullptr);
  ASSERT_TRUE(loop_.RunUntil([&] { return Last(networkStates_) == "NETWORK_STATE_CONNECTED"; }));

  // A wrong password: one completion with the server's code.
  std::vector<std::string> refused;
  wrapper_->sendCommandRequest(Login(kAdaEmail, "babbage"), [&](const QVErrorOpt& error, auto) {
    // The code and the description are joined into one string, here "error 403" and "wrong e-mail
    // or password", so one comparison checks both along with the number of completions.
    refused.push_back(Heard(error) + " " + (error ? error->description.value_or("") : ""));
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return !refused.empty(); }));
  // RunUntil stops at the first completion. Running on for a while gives a wrong second one time
  // to arrive before the list is compared.
  loop_.RunFor(300ms);
  EXPECT_EQ(refused, std::vector<std::string>{"error 403 wrong e-mail or password"});
  EXPECT_NE(Last(userStates_), "USER_STATE_ONLINE");

  std::vector<std::string> calls;
  wrapper_->sendCommandRequest(Login(kAdaEmail, kAdaPassword), [&](const QVErrorOpt& error, auto) {
    calls.push_back(Heard(error));
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return !calls.empty() && Last(userStates_) == "USER_STATE_ONLINE"; }));
  loop_.RunFor(300ms);
  EXPECT_EQ(calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(userId_, kAda);
  // The empty last argument asks for a property of the user itself. The binder test passes the id
  // of an entry there.
  EXPECT_EQ(wrapper_->stringValueWithPropertyName("email", userId_, ""), kAdaEmail);
  EXPECT_EQ(wrapper_->stringValueWithPropertyName("name", userId_, ""), "Ada Example");
  // Each login reached the server once.
  EXPECT_EQ(Arrived("USER_REQUEST_LOGIN").size(), 2u);
}

// A listener of the binder list.
struct BinderListener {
  // The key is the one the listener was registered with. Each binder of the list adds its own
  // line, such as "first updated" and the binder's id, so repeated or unexpected news shows up.
  void Updated(std::string& key, const QVEntityList<QVEntryBase>& binders) {
    for (const auto& binder : binders) heard.push_back(key + " updated " + binder->uuid());
  }
  std::vector<std::string> heard;
};

// The signed-in user's binder list, kept by an entity.
struct BinderList : QVEntryBase {
  // The entry's own id is empty and its object is the user, so it stands for the user as a whole
  // and objectId() gives the user id.
  explicit BinderList(const std::string& user) : QVEntryBase("", user) {}
  // The list arrives by two roads. The answer returned by the send fills binders and byId without
  // the listeners being passed in; later answers go to the handler, which updates the same two
  // containers and tells the listeners.
  void Subscribe() {
    QVISDKRequest request;
    request.setRequestType("RETRIEVE_LIST");
    request.setObjectId(objectId());
    request.addDataWithKey("property", "boards");
    request.setSubscribe(true);
    // Makes the entry for an id in the list. Its object is the same user, so its properties can be
    // read with the user id and the entry's uuid.
    const QVCreateObject<QVEntryBase> make = [this](const std::string& id) {
      return std::make_shared<QVEntryBase>(id, objectId());
    };
    const QVISDKResponsePtr first =
        sendRetrieveUpdateRequest(request, [this, make](const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
          const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
          // Counted before the check for data, so an answer without any counts as well.
          ++answers;
          if (!data) return;
          const QVListSelectors<BinderListener, std::string, QVEntryBase> selectors{nullptr, &BinderListener::Updated,
                                                                                     nullptr};
          handleRetrieveUpdateWithData(*data, "boards", binders, byId, selectors, listeners, make, error);
        });
    // Fills the containers before Subscribe returns, which lets the test check the size without
    // running the loop.
    if (first && first->data()) handleRetrieveResponseWithData<QVEntryBase>(*first->data(), "boards", &binders, &byId, make);
  }
  QVEntityList<QVEntryBase> binders;
  QVEntityMap<QVEntryBase> byId;
  QVDelegateMap<std::string, BinderListener> listeners;
  int answers = 0;
};

// Follows one binder through two renames. The first happens while the entity lives and reaches
// both listeners; the second comes after the entity is gone and may reach neither.
TEST_F(ModelScenario, ABinderListFollowsPushesUntilItsEntityGoes) {
  Start("");
  SignIn(kAdaEmail, kAdaPassword);
  auto list = std::make_shared<BinderList>(userId_);
  const auto first_key = std::make_shared<std::string>("first");
  const auto second_key = std::make_shared<std::string>("second");
  // The listeners belong to the test and not to the entity, so what they heard can still be read
  // after the entity is gone.
  const auto first = std::make_shared<BinderListener>();
  const auto second = std::make_shared<BinderListener>();
  list->listeners.setListener(first_key, first);
  list->listeners.setListener(second_key, second);
  list->Subscribe();
  ASSERT_EQ(list->binders.size(), 2u);
  // Taken now because the entity, which knows the id, no longer exists when the id is checked.
  const std::string request_id = list->needCancleRetrieveRequestIds().at(0);
  std::string renamed;
  // An entry's uuid is not the board's own id, so the binder is found by its board_id property.
  // The uuid is what the listeners report.
  for (const auto& binder : list->binders) {
    if (wrapper_->stringValueWithPropertyName("board_id", userId_, binder->uuid()) == "B0000000000000000000002") {
      renamed = binder->uuid();
    }
  }
  ASSERT_FALSE(renamed.empty());

  ASSERT_EQ(Control("POST", "/push",
                    std::string(R"({"object": "user { id: ')") + kAda +
                        R"(' boards { board { id: 'B0000000000000000000002' name: 'Journeys' } status: BOARD_MEMBER )"
                        R"(type: BOARD_READ_WRITE sequence: 2 revision: 9 } }"})"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !first->heard.empty(); }));
  loop_.RunFor(300ms);
  // Exact lists check three things at once: each listener was told, was told one time, and heard
  // of the renamed binder and not of the other one.
  EXPECT_EQ(first->heard, std::vector<std::string>{"first updated " + renamed});
  EXPECT_EQ(second->heard, std::vector<std::string>{"second updated " + renamed});
  EXPECT_EQ(wrapper_->stringValueWithPropertyName("name", userId_, renamed), "Journeys");

  // The entity goes: its subscription ends in the core, and a later push
  // reaches no handler.
  const int answers = list->answers;
  // Shows that the test held the last reference. A handler or a container that owned the entity
  // would keep it alive here.
  std::weak_ptr<BinderList> gone = list;
  list.reset();
  ASSERT_TRUE(gone.expired());
  // The handler captured a bare pointer to the entity, so it must be gone from the wrapper once
  // the entity is destroyed. Left behind, it would write into freed memory on the next push.
  EXPECT_FALSE(wrapper_->hasUpdatesHandler(request_id));
  ASSERT_EQ(Control("POST", "/push",
                    std::string(R"({"object": "user { id: ')") + kAda +
                        R"(' boards { board { id: 'B0000000000000000000002' name: 'Voyages' } status: BOARD_MEMBER )"
                        R"(type: BOARD_READ_WRITE sequence: 2 revision: 10 } }"})"),
            200);
  // The new name is read through the wrapper, which proves that the push did reach the core.
  // Without this, silent listeners could just mean that nothing had arrived.
  ASSERT_TRUE(loop_.RunUntil([&] { return wrapper_->stringValueWithPropertyName("name", userId_, renamed) == "Voyages"; }));
  loop_.RunFor(300ms);
  EXPECT_EQ(first->heard.size(), 1u);
  EXPECT_GE(answers, 2);
}

// A pending command has to end with an error when its connection goes, and must not complete again
// after the reconnection.
TEST_F(ModelScenario, ACommandCutOffByADroppedConnectionEndsOnceWith3000) {
  Start("");
  SignIn(kAdaEmail, kAdaPassword);
  // Holds the answer back for 30 seconds, so the connection can be dropped while the command is
  // still open.
  ASSERT_EQ(Control("POST", "/rules", R"({"type": "USER_REQUEST_EMAIL_LOOKUP", "delay_ms": 30000})"), 200);
  auto user = std::make_shared<QVEntryBase>("", userId_);
  QVISDKRequest lookup;
  lookup.setRequestType("LOOKUP_EMAIL");
  lookup.setObjectId(userId_);
  lookup.addDataWithKey("email", "charles@example.test");
  std::vector<std::string> calls;
  user->sendCommandRequest(lookup, [&](const QVErrorOpt& error) { calls.push_back(Heard(error)); });
  // The entity lists the command while it is pending. The list has to be empty again at the end,
  // or the entity would go on holding the id of a finished command.
  ASSERT_EQ(user->needCancleCommandRequestIds().size(), 1u);
  // Waits until the server has the request, so the drop hits a command that was already sent and
  // not one still waiting to go out.
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("USER_REQUEST_EMAIL_LOOKUP").size() == 1; }));
  ASSERT_EQ(Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !calls.empty(); }));
  // Reconnecting may take longer than other steps, hence the 60 seconds. The short run after it
  // would reveal a second completion brought by the new connection.
  ASSERT_TRUE(loop_.RunUntil([&] { return Last(networkStates_) == "NETWORK_STATE_CONNECTED"; }, 60s));
  loop_.RunFor(300ms);
  EXPECT_EQ(calls, std::vector<std::string>{"error 3000"});
  EXPECT_TRUE(user->needCancleCommandRequestIds().empty());
}

// Fetches the same file once as a download and once when it is already there. Both must give the
// same path and each must complete a single time.
TEST_F(ModelScenario, APagesFileFetchedTwiceCompletesEachTimeOnce) {
  Start("pages.textproto");
  SignIn(kAdaEmail, kAdaPassword);
  constexpr char kPages[] = "BPAGES0000000000000001";
  std::vector<std::string> states;
  QVISDKRequest subscribe;
  subscribe.setRequestType("SUBSCRIBE_BOARD");
  subscribe.setRequestId(QVString::GUID());
  subscribe.setObjectId(kPages);
  std::string response;
  wrapper_->sendRequest(*subscribe.serializeAsString(), subscribe.requestId(), &response,
                        [&](const std::optional<std::string>& text) {
                          states.push_back(JsonOf(text.value_or(""))["data"]["state"].asString());
                        });
  // The page is looked up by its sequence in the next step, so the board's content has to have
  // arrived first.
  ASSERT_TRUE(loop_.RunUntil([&] { return Last(states) == "BOARD_STATE_UPTODATE"; }));
  QVISDKRequest query;
  query.setRequestType("QUERY_OBJECT_BY_SEQUENCE");
  query.setObjectId(kPages);
  query.addDataWithKey("type", "page");
  query.addDataWithKey("sequence", 1);
  // With no completion handler the answer is taken from the return value. The pointer is tested
  // before the value because it may be null.
  const std::shared_ptr<QVISDKResponseData> found = wrapper_->sendCommandRequest(query, nullptr);
  ASSERT_TRUE(found && found->stringValueWithKey("item_id"));

  // The entry takes the item id from the query and the board as its object, which together name
  // the page.
  auto page = std::make_shared<QVEntryBase>(*found->stringValueWithKey("item_id"), kPages);
  // One record for each fetch keeps their completions apart. A completion is stored as the error's
  // text or the path, so a failed fetch shows its reason in the comparison.
  struct Fetched {
    std::vector<std::string> completions;
    int progress = 0;
  } downloaded, cached;
  const auto fetch = [&](Fetched& fetched, bool with_progress) {
    QVEntryBase::ProgressHandler progress;
    // Without progress the handler stays an empty function, so a fetch with no progress handler is
    // covered too.
    if (with_progress) progress = [&fetched](uint64_t, uint64_t) { ++fetched.progress; };
    page->fetchResourcePathWithName("vector_path", progress,
                                    [&fetched](const QVErrorOpt& error, const std::optional<std::string>& path) {
                                      fetched.completions.push_back(error ? Heard(error) : path.value_or("no path"));
                                    });
  };
  fetch(downloaded, true);
  // Right after the call the download is still pending and the page lists its command.
  EXPECT_EQ(page->needCancleCommandRequestIds().size(), 1u);
  ASSERT_TRUE(loop_.RunUntil([&] { return !downloaded.completions.empty(); }));
  // Starts only after the first fetch has completed, so it cannot join a download still under way.
  fetch(cached, false);
  ASSERT_TRUE(loop_.RunUntil([&] { return !cached.completions.empty(); }));
  loop_.RunFor(500ms);
  ASSERT_EQ(downloaded.completions.size(), 1u);
  ASSERT_EQ(cached.completions.size(), 1u);
  EXPECT_EQ(downloaded.completions[0], cached.completions[0]);
  // Equal paths alone would not prove that the file was written, so its content is read as well.
  EXPECT_EQ(qvtest::ReadFile(downloaded.completions[0]), "vector of the image");
  EXPECT_TRUE(page->needCancleCommandRequestIds().empty());
}

// The UTC milliseconds of a weekly series at a wall-clock time of a zone, as
// Python's zoneinfo computes them.
std::vector<uint64_t> PythonWeekly(const std::string& zone, const std::string& local_start, int weeks) {
  // Adding weeks to a time with a zone keeps the wall clock, and the offset of the new date is
  // then applied. From 24 March 2024 10:00 in Berlin (09:00 UTC), one week on is 10:00 at 08:00
  // UTC, or 1711872000000. Counting starts at one, so the start itself is left out. The arguments
  // go to the shell unquoted and must contain no spaces or shell characters.
  const std::string command =
      "/usr/bin/python3 -c 'import datetime, zoneinfo, sys; "
      "z = zoneinfo.ZoneInfo(sys.argv[1]); s = datetime.datetime.fromisoformat(sys.argv[2]).replace(tzinfo=z); "
      "print(\" \".join(str(int((s + datetime.timedelta(weeks=k)).timestamp() * 1000)) for k in range(1, int(sys.argv[3]) + 1)))' " +
      zone + " " + local_start + " " + std::to_string(weeks);
  std::vector<uint64_t> times;
  // If the pipe does not open or Python prints no number, the list stays empty and the comparison
  // with the expected occurrences fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    unsigned long long value = 0;
    while (std::fscanf(pipe, "%llu", &value) == 1) times.push_back(value);
    pclose(pipe);
  }
  return times;
}

// Checks the expansion against an independent calculation, over a range that crosses the start of
// summer time.
TEST_F(ModelScenario, ARecurringMeetingListsOccurrencesExpandedThroughTheBridge) {
  Start("user.textproto");
  SignIn("grace@example.test", "cobol-1959");
  // Sunday 2024-03-24 10:00:00.500 in Berlin; summer time begins a week later.
  constexpr uint64_t kStart = 1711270800500;
  const std::string start = std::to_string(kStart);
  // The meeting lasts one hour and repeats weekly with no end, so the range asked for below is
  // what bounds the occurrences.
  ASSERT_EQ(Control("POST", "/push",
                    std::string(R"({"object": "user { id: ')") + kGrace +
                        R"(' boards { board { id: 'BM00000000000000000020' name: 'Weekly in Berlin' islive: true )"
                        R"(sessions { session { session_key: '100000020' session_status: SESSION_SCHEDULED )"
                        R"(timezone: 'Europe/Berlin' rrule: 'FREQ=WEEKLY' dtstart: )" + start +
                        " scheduled_start_time: " + start + " scheduled_end_time: " + std::to_string(kStart + 3600000) +
                        R"( } sequence: 1 } } status: BOARD_INVITED type: BOARD_READ_WRITE sequence: 120 revision: 9 } }"})"),
            200);
  // The range ends three weeks and one second after the start, at 1713085201500. The third
  // occurrence, 1713081600000, lies about an hour before that because of the clock change, and a
  // fourth would lie far outside.
  const auto load = [&](std::vector<std::string>* meets) {
    QVISDKRequest request;
    request.setRequestType("USER_LOAD_DURATION_MEETINGS");
    request.setObjectId(userId_);
    request.addDataWithKey("from_timestamp", Json::UInt64(kStart - 1000));
    request.addDataWithKey("to_timestamp", Json::UInt64(kStart + 3 * 7 * 86400000ULL + 1000));
    const std::shared_ptr<QVISDKResponseData> data = wrapper_->sendCommandRequest(request, nullptr);
    // The call is repeated while waiting, so the results of the previous try have to go first.
    meets->clear();
    for (const QVISDKResponseData& meet : data ? data->datasWithKey("meets").value_or(std::vector<QVISDKResponseData>())
                                               : std::vector<QVISDKResponseData>()) {
      meets->push_back(meet.stringValueWithKey("id").value_or(""));
    }
  };
  std::vector<std::string> meets;
  // The push takes effect some time after the server accepts it, so the list is asked for again
  // until it is long enough.
  ASSERT_TRUE(loop_.RunUntil([&] {
    load(&meets);
    return meets.size() >= 4;
  }));
  std::vector<uint64_t> occurrences;
  for (const std::string& meet : meets) {
    // The length is checked before compare, which throws when its offset lies past the end of the
    // id. Offset 14 skips the 13 digits of the start and one more character.
    const uint64_t at = wrapper_->UInt64ValueWithPropertyName("scheduled_start_time", userId_, meet);
    // Occurrences of the series have ids of their own kind, after the 13
    // digits of their start, and end in the series' sequence.
    if (meet.size() > 18 && meet.compare(14, 4, "0100") == 0 && meet.ends_with("-000000000120")) {
      occurrences.push_back(at);
    }
  }
  // The answer's order is not relied on; Python's list is ascending.
  std::sort(occurrences.begin(), occurrences.end());
  // Three weeks on the wall clock of Berlin, the first after the change; none
  // in the series start's own second.
  EXPECT_EQ(occurrences, PythonWeekly("Europe/Berlin", "2024-03-24T10:00:00", 3));
  // Compared in whole seconds because kStart carries 500 milliseconds. An occurrence at
  // 1711270800000 would differ from kStart as a number and yet be the start itself.
  for (uint64_t at : occurrences) EXPECT_NE(at / 1000, kStart / 1000);
}

}  // namespace

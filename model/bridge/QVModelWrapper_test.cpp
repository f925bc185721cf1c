// The bridge, the core wrapper and the model wrapper against a FakeCoreApi:
// the core's configuration, calls without a core, the send path and its
// handlers, the command road's one final answer, recurrence expansion, the
// local services, and the one core per process.
#include "model/bridge/QVModelWrapper.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/bridge/QVCommandSender.h"
#include "model/bridge/QVISDKCoreBridge.h"
#include "model/bridge/QVISDKCoreWrapper.h"
#include "model/bridge/QVRecurrenceExpander.h"
#include "model/common/QVLog.h"
#include "model/common/QVNotificationCenter.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/FakeNetworkReachability.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/server/QvTestLoop.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;

// These canned answers serve the command tests below. The helper that turns a completion's error
// into text gives "error 404" for kFailed, from its detail_code, and "error 500" for kUnknownCode,
// whose code the sender does not know. The numbers inside kSuccess and kPending are read back
// later as "v" and "bytes", so changing them changes those expectations.
constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS","data":{"v":1}})";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"object not found"}})";
constexpr char kPending[] = R"({"code":"RESPONSE_PENDING","data":{"bytes":5,"total_bytes":10}})";
constexpr char kUnknownCode[] = R"({"code":"RESPONSE_UNKNOWN"})";

// What a completion heard, one text per call: "ok", or "error <code>".
// A request of type with a request id of its own.
QVISDKRequest Request(const std::string& type, const std::string& request_id = QVString::GUID()) {
  // The default id is evaluated at each call, so two requests made without an id get different
  // GUIDs. Tests that need two requests to collide pass the id themselves, as the "twice" test
  // does.
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(request_id);
  return request;
}

// The conversion is a static function, so this test needs no core and no fake. It converts a fresh
// configuration, then a filled one, then the filled one with a single flag changed, so that the
// last difference can come from nothing but that flag.
TEST(QVISDKCoreWrapper, MakesTheCoresConfiguration) {
  QVISDKConfigure fresh;
  const SDKCoreConfig defaults = QVISDKCoreWrapper::coreConfigWithConfigure(fresh);
  // Bad certificates are refused unless the configuration says otherwise.
  EXPECT_FALSE(defaults.ignorBadCert);
  // The proxy record is always used, all zeros when never set.
  EXPECT_TRUE(defaults.hasProxy);
  // The three flags are joined with "or", so one set flag is enough to fail the line.
  EXPECT_FALSE(defaults.proxy.httpEnabled || defaults.proxy.socket5Enabled || defaults.proxy.httpsEnabled);
  EXPECT_EQ(defaults.proxy.port, 0);
  EXPECT_EQ(defaults.proxy.proxy, "");
  EXPECT_FALSE(defaults.isLongConnectionPushNotificationOff || defaults.isSubscriptionDataOff);

  QVISDKConfigure configure;
  configure.appName = "Quorvel";
  configure.cachePath = "/c";
  configure.domainWSS = "wss://w";
  configure.domainUrl = "https://u";
  configure.domainEmail = "mail.example";
  configure.resourceURLCN = "https://cn";
  configure.resourceURLUS = "https://us";
  configure.certOrgnization = "Org";
  configure.certCommonName = "u.example";
  configure.ignorBadCert = true;
  configure.proxy.socket5Enabled = true;
  configure.proxy.isSuccessed = true;
  configure.proxy.tryCounts = 3;
  configure.proxy.proxy = "proxy.example";
  configure.proxy.port = 1080;
  configure.proxy.authentication = true;
  configure.proxy.Name = "name";
  configure.proxy.Pass = "pass";
  SDKCoreConfig config = QVISDKCoreWrapper::coreConfigWithConfigure(configure);
  EXPECT_EQ(config.appName + config.cachePath + config.domainWSS + config.domainUrl + config.domainEmail,
            "Quorvel/cwss://whttps://umail.example");
  EXPECT_TRUE(config.ignorBadCert);
  EXPECT_EQ(config.certOrgnization + "|" + config.certCommonName, "Org|u.example");
  // Regional resource addresses only with cross-data-centre resources.
  EXPECT_FALSE(config.isCrossDCEnable);
  EXPECT_EQ(config.resourceURLCN + config.resourceURLUS, "");
  EXPECT_TRUE(config.proxy.socket5Enabled && config.proxy.isSuccessed && config.proxy.authentication);
  EXPECT_FALSE(config.proxy.httpEnabled);
  EXPECT_EQ(config.proxy.tryCounts, 3);
  EXPECT_EQ(config.proxy.proxy + ":" + std::to_string(config.proxy.port), "proxy.example:1080");
  EXPECT_EQ(config.proxy.Name + "/" + config.proxy.Pass, "name/pass");
  // The same configuration is converted again with this flag on. The two resource addresses were
  // set all along, so their appearance now shows that the conversion held them back before.
  configure.isCrossDCEnable = true;
  config = QVISDKCoreWrapper::coreConfigWithConfigure(configure);
  EXPECT_TRUE(config.isCrossDCEnable);
  EXPECT_EQ(config.resourceURLCN + " " + config.resourceURLUS, "https://cn https://us");
}

// Two ways of having no core are kept apart here. With no configuration the response text is left
// as it was; with a configuration whose factory yields an empty pointer the response is emptied.
// Both sends return -1, so a caller that reads the text after a failed send sees a difference.
TEST(QVISDKCoreWrapper, WithoutACoreEveryCallAnswersItsDefault) {
  QVISDKCoreWrapper wrapper(std::nullopt, {});
  std::string response = "untouched";
  EXPECT_EQ(wrapper.sendRequset("{}", "r", &response), -1);
  EXPECT_EQ(response, "untouched");
  EXPECT_EQ(wrapper.reconnectWithProxy(std::nullopt), -1);
  EXPECT_EQ(wrapper.setReachabilityNetworkStatus(1, QVISDKProxyConfigure()), -1);
  EXPECT_FALSE(wrapper.boolValueWithPropertyName("p", "o", "i"));
  EXPECT_EQ(wrapper.stringValueWithPropertyName("p", "o", "i"), "");
  EXPECT_EQ(wrapper.UInt64ValueWithPropertyName("p", "o", "i"), 0u);
  // Without a core the integer read gives -1, while a core that lacks the property gives 0, as the
  // next test shows. The unsigned read gives 0 here, so it cannot tell a missing core from a zero.
  EXPECT_EQ(wrapper.intValueWithPropertyName("p", "o", "i"), -1);
  EXPECT_EQ(wrapper.doubleValueWithPropertyName("p", "o", "i"), 0);
  EXPECT_FALSE(wrapper.stringArrayValueWithPropertyName("p", "o", "i"));
  EXPECT_EQ(wrapper.apiInstance(), nullptr);

  // A configuration whose core could not be made: the answer is emptied.
  QVISDKCoreBridge::setCoreFactory([](const SDKCoreConfig&, IQVISDKCoreSink*) { return QVISDKCoreBridge::CorePtr(); });
  QVISDKCoreWrapper coreless(QVISDKConfigure(), {});
  // The factory is static state shared by the whole test process. It is put back as soon as the
  // wrapper has been constructed, or later tests would get wrappers without a core.
  QVISDKCoreBridge::setCoreFactory(nullptr);
  EXPECT_EQ(coreless.sendRequset("{}", "r", &response), -1);
  EXPECT_EQ(response, "");
}

TEST(QVISDKCoreWrapper, PassesReadsProxiesAndReachabilityToTheCore) {
  FakeModelCore model;
  // The reference points into the model's own wrapper, so it is valid only while model lives.
  QVISDKCoreWrapper& wrapper = *model.wrapper->coreWrapper();
  FakeCoreApi& core = model.core();
  core.SetProperty("O", "I", "flag", true);
  core.SetProperty("O", "I", "name", "Ada");
  core.SetProperty("O", "", "count", 7);
  // The empty element is there on purpose: the list comes back as "a" and "b", so array reads drop
  // empty texts and a position in the result need not match the position in the core's list.
  core.SetProperty("O", "I", "list", qvtest::JsonOf(R"(["a","","b"])"));
  EXPECT_TRUE(wrapper.boolValueWithPropertyName("flag", "O", "I"));
  EXPECT_EQ(wrapper.stringValueWithPropertyName("name", "O", "I"), "Ada");
  EXPECT_EQ(wrapper.UInt64ValueWithPropertyName("count", "O", ""), 7u);
  // The same stored 7 is read as unsigned and as signed. The line after it reads a property nobody
  // set and gets 0 rather than -1, because a core was there to ask.
  EXPECT_EQ(wrapper.intValueWithPropertyName("count", "O", ""), 7);
  EXPECT_EQ(wrapper.intValueWithPropertyName("missing", "O", ""), 0);
  EXPECT_EQ(wrapper.stringArrayValueWithPropertyName("list", "O", "I"), (std::vector<std::string>{"a", "b"}));
  // The count is taken before the three reads with an empty name and compared after them. Their
  // default values alone would not show that the core was left out.
  const size_t reads = core.reads.size();
  // An empty name reaches no core.
  EXPECT_EQ(wrapper.stringValueWithPropertyName("", "O", "I"), "");
  EXPECT_EQ(wrapper.intValueWithPropertyName("", "O", "I"), -1);
  EXPECT_FALSE(wrapper.stringArrayValueWithPropertyName("", "O", "I"));
  EXPECT_EQ(core.reads.size(), reads);
  // The wrapper takes the property name first, but the core is asked with object, item, property.
  // The first read above, ("flag", "O", "I"), is therefore recorded as ("O", "I", "flag"); mixing
  // up the two orders would still compile, since the parts are texts.
  EXPECT_EQ(core.reads.front(), std::make_tuple(std::string("O"), std::string("I"), std::string("flag")));

  QVISDKProxyConfigure proxy;
  proxy.httpEnabled = true;
  proxy.proxy = "p.example";
  proxy.port = 3128;
  EXPECT_EQ(wrapper.reconnectWithProxy(std::nullopt), 0);
  EXPECT_EQ(wrapper.reconnectWithProxy(proxy), 0);
  ASSERT_EQ(core.reconnects.size(), 2u);
  // Reconnect always gets a record: zeros for none.
  ASSERT_TRUE(core.reconnects[0]);
  EXPECT_FALSE(core.reconnects[0]->httpEnabled);
  EXPECT_EQ(core.reconnects[0]->proxy, "");
  EXPECT_EQ(core.reconnects[1]->proxy + ":" + std::to_string(core.reconnects[1]->port), "p.example:3128");
  // Reachability treats a missing proxy differently from a reconnect: it reaches the core as
  // absent, not as a record of zeros. The second call passes the proxy on with its httpEnabled
  // flag.
  EXPECT_EQ(wrapper.setReachabilityNetworkStatus(2, std::nullopt), 0);
  EXPECT_EQ(wrapper.setReachabilityNetworkStatus(1, proxy), 0);
  ASSERT_EQ(core.reachability.size(), 2u);
  EXPECT_EQ(core.reachability[0].first, 2);
  EXPECT_FALSE(core.reachability[0].second);
  EXPECT_TRUE(core.reachability[1].second && core.reachability[1].second->httpEnabled);
}

// This delegate keeps the answers in order and returns whatever list the test has put into
// occurrences. It lets the bridge be tested without a model wrapper and without expanding a rule.
struct RecordingDelegate : QVISDKCoreWrapperDelegate {
  void sdkCoreWrapperResponse(const std::optional<std::string>& response,
                              const std::optional<std::string>& request_id) override {
    answers.emplace_back(response, request_id);
  }
  std::vector<uint64_t> sdkCoreWrapperGetRecurrenceEvents(const std::optional<std::string>& zone, uint64_t start,
                                                          const std::optional<std::string>& rule, uint64_t from,
                                                          uint64_t to) override {
    // Each question overwrites the one before, so asked describes the latest call. An absent zone
    // or rule is written as "-", which keeps it apart from an empty text.
    asked = {zone.value_or("-"), std::to_string(start), rule.value_or("-"), std::to_string(from),
             std::to_string(to)};
    return occurrences;
  }
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> answers;
  std::vector<std::string> asked;
  std::vector<uint64_t> occurrences;
};

TEST(QVISDKCoreBridge, HandsAnswersAndRecurrenceQuestionsToItsDelegate) {
  auto delegate = std::make_shared<RecordingDelegate>();
  // The pointer type carries its own deleter, so the factory decides how a core is destroyed. The
  // fake receives the sink through which a core sends answers and recurrence questions back.
  QVISDKCoreBridge::setCoreFactory([](const SDKCoreConfig&, IQVISDKCoreSink* sink) {
    return QVISDKCoreBridge::CorePtr(new FakeCoreApi(sink), [](IQVISDKCoreApi* core) { delete core; });
  });
  QVISDKCoreBridge bridge(SDKCoreConfig(), delegate);
  QVISDKCoreBridge::setCoreFactory(nullptr);
  ASSERT_TRUE(bridge.core());
  bridge.OnResponse(kSuccess, "r1");
  bridge.OnResponse("", "");
  ASSERT_EQ(delegate->answers.size(), 2u);
  EXPECT_EQ(delegate->answers[0].second, "r1");
  // Empty texts arrive absent.
  EXPECT_FALSE(delegate->answers[1].first);
  EXPECT_FALSE(delegate->answers[1].second);

  // The occurrence in the series start's own second is no occurrence.
  delegate->occurrences = {1500000000000, 1500086400000, 1500086400000};
  // The set starts with 42 to show that the bridge adds to what the caller passed in and does not
  // replace it. The start 1500000000123 lies in second 1500000000, so 1500000000000 is left out,
  // and the repeated 1500086400000 goes into the set once.
  std::set<uint64_t> occurrences{42};
  bridge.GetRecurrenceEvents("Europe/Berlin", 1500000000123, "FREQ=DAILY", 1, 2, &occurrences);
  EXPECT_EQ(occurrences, (std::set<uint64_t>{42, 1500086400000}));
  EXPECT_EQ(delegate->asked,
            (std::vector<std::string>{"Europe/Berlin", "1500000000123", "FREQ=DAILY", "1", "2"}));
  delegate->occurrences.clear();
  // An empty zone and an empty rule reach the delegate as absent, so the recorded texts are two
  // dashes.
  bridge.GetRecurrenceEvents("", 0, "", 1, 2, &occurrences);
  EXPECT_EQ(delegate->asked[0] + delegate->asked[2], "--");

  // A delegate that has gone is not called.
  delegate.reset();
  bridge.OnResponse(kSuccess, "r2");
  bridge.GetRecurrenceEvents("UTC", 0, "FREQ=DAILY", 1, 2, &occurrences);
  // The set still holds 42 and 1500086400000 from the first call; the questions after it, one to a
  // delegate with no occurrences and one after the delegate was released, added nothing.
  EXPECT_EQ(occurrences.size(), 2u);
}

// A handler is stored under its request id and hears later answers until it is cancelled. The test
// follows the number of requests that reach the core, because a refused send and an accepted one
// differ there as well as in the returned code.
TEST(QVModelWrapper, StoresHandlersByRequestIdAndDeliversLaterAnswers) {
  FakeModelCore model;
  QVModelWrapper& wrapper = *model.wrapper;
  std::vector<std::string> heard;
  std::string response;
  // An empty id stores nothing, yet the request is sent.
  EXPECT_EQ(wrapper.sendRequest("{\"type\":\"A\"}", "", &response, [&](auto) { heard.push_back("empty"); }), 10000);
  EXPECT_EQ(model.core().requests().size(), 1u);
  EXPECT_FALSE(wrapper.hasUpdatesHandler(""));
  // A second handler under an id that has one is refused unsent, with the
  // core's own words for an id that waits; the first handler keeps its answers.
  wrapper.sendRequest("{}", "same", &response, [&](const std::optional<std::string>& text) {
    heard.push_back("first " + text.value_or("absent"));
  });
  EXPECT_EQ(wrapper.sendRequest("{\"type\":\"B\"}", "same", &response, [&](auto) { heard.push_back("second"); }),
            10002);
  // Two requests have arrived: the one with the empty id and the first "same". The refused one is
  // missing from the count, which shows that the wrapper answered it without the core.
  EXPECT_EQ(model.core().requests().size(), 2u);
  const std::optional<Json::Value> refusal = QVString::jsonObj(response);
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ((*refusal)["request_id"].asString(), "same");
  EXPECT_EQ((*refusal)["error"]["detail_code"].asInt(), 400);
  model.core().Play("same", "x");
  model.core().Play("same", "");
  model.core().Play("unknown", "y");
  model.core().Play("", "z");
  // Of the four answers played, two reach a handler. The empty text arrives as absent, and the
  // answers under "unknown" and under the empty id find no handler and are dropped quietly.
  EXPECT_EQ(heard, (std::vector<std::string>{"first x", "first absent"}));
  // Without a handler of its own nothing is replaced: the request goes.
  wrapper.sendRequest("{\"type\":\"C\"}", "same", &response, nullptr);
  EXPECT_EQ(model.core().requests().size(), 3u);
  // Handlers stay until they are dropped.
  EXPECT_TRUE(wrapper.hasUpdatesHandler("same"));
  // Cancelling returns 0 for a stored id and also for an empty one, so the return value does not
  // tell whether a handler was removed.
  EXPECT_EQ(wrapper.cancelUpdatesWithRequestId("same"), 0);
  EXPECT_EQ(wrapper.cancelUpdatesWithRequestId(""), 0);
  model.core().Play("same", "w");
  EXPECT_EQ(heard.size(), 2u);
  // Index 0 is the request with the empty id, so index 1 is the first one sent as "same".
  EXPECT_EQ(model.core().requests()[1].requestId, "same");
  // Once dropped, the id takes a new handler.
  wrapper.sendRequest("{}", "same", &response, [&](auto) { heard.push_back("again"); });
  model.core().Play("same", "v");
  EXPECT_EQ(heard.back(), "again");
}

// Counts the live copies of the closure that holds it.
struct Sentinel {
  explicit Sentinel(int* live) : live(live) { ++*live; }
  // Declaring a copy constructor and a destructor leaves the type without a move constructor, so
  // moving a closure that holds a Sentinel also goes through this count. The number therefore
  // follows the live closures however std::function passes them around.
  Sentinel(const Sentinel& other) : live(other.live) { ++*live; }
  ~Sentinel() { --*live; }
  int* live;
};

// Both handlers change the table of handlers while they are being called from it. The wrapper has
// to keep the running closure alive until it returns, because its captures are still used after
// the cancel.
TEST(QVModelWrapper, AHandlerMayDropOrReplaceItselfWhileItRuns) {
  FakeModelCore model;
  QVModelWrapper& wrapper = *model.wrapper;
  std::string response;
  int live = 0;
  int live_after_drop = -1;
  wrapper.sendRequest("{}", "self", &response, [&, sentinel = Sentinel(&live)](auto) {
    // The cancel removes the stored handler while this closure runs. The next line still reads the
    // captures live and live_after_drop, which would be gone if removing the entry destroyed the
    // running closure.
    wrapper.cancelUpdatesWithRequestId("self");
    live_after_drop = live;  // the running closure among them
  });
  model.core().Play("self", kSuccess);
  // One live copy during the call means that the stored one has gone and the running one remains.
  // The zero two lines further down shows that this last copy is released once the handler has
  // returned.
  EXPECT_EQ(live_after_drop, 1);
  EXPECT_FALSE(wrapper.hasUpdatesHandler("self"));
  EXPECT_EQ(live, 0);

  // Dropped and re-sent under its own id from inside: the new handler takes
  // the next one.
  std::vector<std::string> heard;
  int live_after_resend = -1;
  // The replacement is built outside the handler and holds no Sentinel, so it does not count
  // towards live.
  std::function<void(const std::optional<std::string>&)> again = [&](auto) { heard.push_back("again"); };
  wrapper.sendRequest("{}", "renew", &response, [&, sentinel = Sentinel(&live)](auto) {
    heard.push_back("first");
    wrapper.cancelUpdatesWithRequestId("renew");
    wrapper.sendRequest("{}", "renew", &response, again);
    live_after_resend = live;
  });
  model.core().Play("renew", kSuccess);
  // The second answer goes to the replacement. If the wrapper removed the entry by its id after
  // the first handler returned, it would remove the new handler too, and "again" would be missing
  // from what was heard.
  model.core().Play("renew", kSuccess);
  EXPECT_EQ(live_after_resend, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "again"}));
}

// One command road through the helper: the calls its completion heard, its
// progress reports, and whether its handler is still stored.
struct Road {
  std::vector<std::string> calls;
  int progress = 0;
  QVCommandSender::Result sent;
  bool open = false;
};

// This scripts the core's reply to "CMD", sends one command and plays the later answers in order.
// The open flag is read last, because a final answer removes the handler.
Road SendCommand(FakeModelCore& model, const FakeCoreApi::Reply& reply,
                 const std::vector<std::optional<std::string>>& later) {
  model.core().Script("CMD", reply);
  Road road;
  QVISDKRequest request = Request("CMD", "cmd-" + QVString::GUID());
  // Both callbacks hold road by reference, so the answers have to be played before this function
  // returns. Cases that leave the handler open play nothing afterwards.
  road.sent = QVCommandSender::send(
      model.wrapper, request,
      [&road](const QVErrorOpt& error, const QVISDKResponsePtr&) { road.calls.push_back(Heard(error)); },
      [&road](const QVISDKResponsePtr&) { ++road.progress; });
  // An absent answer is played as an empty text, which the bridge turns into an absent one on its
  // way to the handler.
  for (const std::optional<std::string>& answer : later) model.core().Play(request.requestId(), answer.value_or(""));
  road.open = model.wrapper->hasUpdatesHandler(request.requestId());
  return road;
}

// However the core delivers its answer, the completion runs at most once, and the handler is gone
// once it has run. The rows cover answers returned by the send, posted from inside it, played
// later, and combinations of these.
TEST(QVCommandSender, EndsEveryCommandWithOneFinalAnswer) {
  using Later = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    // The fields of a reply are the send's return code, the text it returns, the answers posted
    // from inside the send, and the answers held until PlayLater. Here 10000 goes with success,
    // 10001 with pending and 10002 with failure.
    FakeCoreApi::Reply reply;
    Later later;
    std::vector<std::string> calls;
    // This counts pending answers that arrive after the send. The pending text returned by the
    // send itself is not counted: the row with two later pending answers and a success expects 2,
    // and the row with nothing played expects 0.
    int progress;
    // The handler stays stored just in the two rows where the command is still pending at the end.
    // A handler left behind in another row would keep its id occupied and could hear a second
    // final answer.
    bool open;
    bool at_once;  // ended before the send returned
  } const cases[] = {
      {"answered at once", {10000, kSuccess, {}, {}}, {}, {"ok"}, 0, false, true},
      {"failed at once", {10002, kFailed, {}, {}}, {}, {"error 404"}, 0, false, true},
      {"answered at once, then again later", {10000, kSuccess, {}, {}}, {kSuccess, kFailed}, {"ok"}, 0, false, true},
      // The core posted the final answer from inside the send and returned it too.
      {"answered inside and at once", {10000, kSuccess, {kSuccess}, {}}, {}, {"ok"}, 0, false, true},
      {"failed inside and at once", {10002, kFailed, {kFailed}, {}}, {}, {"error 404"}, 0, false, true},
      {"answered inside, pending at once", {10001, kPending, {kSuccess}, {}}, {}, {"ok"}, 0, false, true},
      {"an answer at once that does not read", {10000, "{no json", {}, {}}, {}, {"error 500"}, 0, false, true},
      {"failed at once without an answer", {10002, "", {}, {}}, {}, {"error 500"}, 0, false, true},
      {"pending, nothing yet", {10001, kPending, {}, {}}, {}, {}, 0, true, false},
      {"pending, then success", {10001, kPending, {}, {}}, {kSuccess}, {"ok"}, 0, false, false},
      {"pending, then failure", {10001, kPending, {}, {}}, {kFailed}, {"error 404"}, 0, false, false},
      {"pending, progress, success", {10001, kPending, {}, {}}, {kPending, kPending, kSuccess}, {"ok"}, 2, false, false},
      {"pending, progress only", {10001, kPending, {}, {}}, {kPending}, {}, 1, true, false},
      {"pending, an unknown code", {10001, kPending, {}, {}}, {kUnknownCode}, {"error 500"}, 0, false, false},
      {"pending, no JSON", {10001, kPending, {}, {}}, {std::string("{")}, {"error 500"}, 0, false, false},
      {"pending, an absent answer", {10001, kPending, {}, {}}, {std::nullopt}, {"error 500"}, 0, false, false},
      {"pending, two final answers", {10001, kPending, {}, {}}, {kFailed, kSuccess}, {"error 404"}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each row keeps scripts and requests apart. It goes out of scope before the
    // next one is made, which is needed because a second wrapper gets no core while an earlier one
    // holds it.
    FakeModelCore model;
    const Road road = SendCommand(model, c.reply, c.later);
    EXPECT_EQ(road.calls, c.calls);
    EXPECT_EQ(road.progress, c.progress);
    EXPECT_EQ(road.open, c.open);
    // The returned code is the core's own, even if the text could not be read. The row with "{no
    // json" returns 10000 while its completion hears error 500, so a caller cannot take the code
    // alone as success.
    EXPECT_EQ(road.sent.code, c.reply.result);
    EXPECT_EQ(road.sent.ended, c.at_once);
  }
}

TEST(QVCommandSender, ARequestIdThatWaitsIsRefusedAndTheFirstKeepsItsAnswer) {
  FakeModelCore model;
  model.core().Script("CMD", {10001, kPending, {}, {}});
  std::vector<std::string> calls;
  QVISDKRequest first = Request("CMD", "twice");
  QVCommandSender::send(model.wrapper, first, [&](const QVErrorOpt& error, const QVISDKResponsePtr&) {
    calls.push_back("first " + Heard(error));
  });
  // The second request reuses an id whose first command is still pending. The wrapper refuses it
  // without sending, and the sender turns the refusal's detail_code 400 into the second command's
  // final answer.
  QVISDKRequest second = Request("CMD", "twice");
  const QVCommandSender::Result refused =
      QVCommandSender::send(model.wrapper, second, [&](const QVErrorOpt& error, const QVISDKResponsePtr&) {
        calls.push_back("second " + Heard(error));
      });
  EXPECT_EQ(refused.code, 10002);
  EXPECT_TRUE(refused.ended);
  EXPECT_EQ(model.core().requests().size(), 1u);
  EXPECT_TRUE(model.wrapper->hasUpdatesHandler("twice"));
  model.core().Play("twice", kSuccess);
  // The second command's error comes first because it is delivered before its send returns, while
  // the first command waits for the answer played afterwards.
  EXPECT_EQ(calls, (std::vector<std::string>{"second error 400", "first ok"}));
}

TEST(QVCommandSender, WithoutACoreAnswersAtOnceWithError500) {
  FakeModelCore model(std::nullopt);
  // The test stops here if the model has a core after all, since the lines below would then check
  // an ordinary send.
  ASSERT_FALSE(model.hasCore());
  std::vector<std::string> calls;
  QVISDKRequest request = Request("CMD");
  const QVCommandSender::Result sent = QVCommandSender::send(
      model.wrapper, request, [&](const QVErrorOpt& error, const QVISDKResponsePtr&) { calls.push_back(Heard(error)); });
  EXPECT_EQ(sent.code, -1);
  EXPECT_TRUE(sent.ended);
  EXPECT_EQ(calls, std::vector<std::string>{"error 500"});
  // The send failed with -1, so the core will not answer under this id. The handler has to go as
  // well, or the id would stay occupied.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(request.requestId()));
  // And without a wrapper.
  QVCommandSender::send(nullptr, request, [&](const QVErrorOpt& error, const QVISDKResponsePtr&) {
    calls.push_back(Heard(error));
  });
  EXPECT_EQ(calls.size(), 2u);
}

TEST(QVModelWrapper, CommandRequestsWithData) {
  FakeModelCore model;
  model.core().Script("FAIL", {10002, kFailed, {}, {}});
  std::vector<std::string> calls;
  // The error, its description and the data are joined into one text. For kFailed this gives
  // "error 404", then "object not found", then " no data", so the missing data object is checked
  // together with the error.
  const auto record = [&](const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    calls.push_back(Heard(error) + (error ? " " + error->description.value_or("") : "") +
                    (data ? " v=" + std::to_string(data->unit64ValueWithKey("v")) : " no data"));
  };
  EXPECT_FALSE(model.wrapper->sendCommandRequest(Request("FAIL"), record));
  EXPECT_EQ(calls, std::vector<std::string>{"error 404 object not found no data"});

  model.core().Script("LATER", {10001, kPending, {}, {kSuccess}});
  calls.clear();
  // The pending answer's data is returned at once, with bytes = 5, while the completion stays
  // silent until a final answer comes. A non-null return here therefore does not mean that the
  // command has ended.
  const std::shared_ptr<QVISDKResponseData> now = model.wrapper->sendCommandRequest(Request("LATER", "mine"), record);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->unit64ValueWithKey("bytes"), 5u);
  EXPECT_TRUE(calls.empty());
  // Sent under a new request id, not the request's own.
  const std::string sent_id = model.core().requests().back().requestId;
  EXPECT_NE(sent_id, "mine");
  // The id the wrapper chose has to be the same in the call to the core and in the JSON sent with
  // it, since later answers are matched to the handler by that id.
  EXPECT_EQ(model.core().RequestsOf("LATER")[0]["request_id"].asString(), sent_id);
  model.core().PlayLater();
  EXPECT_EQ(calls, std::vector<std::string>{"ok v=1"});
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(sent_id));
}

TEST(QVModelWrapper, SavingTheCacheSendsOneRequest) {
  FakeModelCore model;
  model.wrapper->saveCacheToDisk();
  const std::vector<Json::Value> sent = model.core().RequestsOf("SAVE_CACHE");
  ASSERT_EQ(sent.size(), 1u);
  // JsonCpp returns member names sorted, so this order says nothing about how the request was
  // built. The comparison shows that the request carries an id and a type and nothing else.
  EXPECT_EQ(sent[0].getMemberNames(), (std::vector<std::string>{"request_id", "type"}));
  FakeModelCore coreless(std::nullopt);
  // There is nothing to check here except that the call returns when the wrapper has no core.
  coreless.wrapper->saveCacheToDisk();
}

TEST(QVModelWrapper, TheSharedInstanceIsTheNewestWrapper) {
  FakeModelCore model;
  EXPECT_EQ(QVModelWrapper::sharedInstance(), model.wrapper);
  EXPECT_EQ(model.wrapper->domain(), "https://server.example");
  EXPECT_EQ(model.wrapper->dataRootFolder(), FakeModelCore::CachePath());
  // A second wrapper while the first is held has no core of its own.
  const auto second = QVModelWrapper::initWithConfigure(FakeModelCore::TestConfigure(), {});
  EXPECT_EQ(QVModelWrapper::sharedInstance(), second);
  EXPECT_EQ(FakeCoreApi::Live(), 1);
  std::string response;
  EXPECT_EQ(second->sendRequest("{}", "r", &response, nullptr), -1);
  EXPECT_EQ(model.wrapper->sendRequest("{}", "r", &response, nullptr), 10000);
  // This drops the shared reference and nothing more; the test's own pointers still hold both
  // wrappers.
  QVModelWrapper::releaseInstance();
  EXPECT_FALSE(QVModelWrapper::sharedInstance());
}

TEST(QVModelWrapper, AResetReleasesTheOldCoreBeforeTheNewOneIsMade) {
  std::vector<std::string> events;
  int made = 0;
  // The factory and the deleter write down when cores come and go. The live count is read before
  // the new fake is constructed, so "with 0 alive" means that the old core had already been
  // destroyed.
  QVISDKCoreBridge::setCoreFactory([&](const SDKCoreConfig&, IQVISDKCoreSink* sink) {
    // The number is copied into the deleter, because made goes on counting while a core is alive.
    const int number = ++made;
    events.push_back("make " + std::to_string(number) + " with " + std::to_string(FakeCoreApi::Live()) + " alive");
    return QVISDKCoreBridge::CorePtr(new FakeCoreApi(sink), [&events, number](IQVISDKCoreApi* core) {
      events.push_back("destroy " + std::to_string(number));
      delete core;
    });
  });
  std::shared_ptr<QVModelWrapper> application = QVModelWrapper::initWithConfigure(FakeModelCore::TestConfigure(), {});
  // The application's reset: its own reference and the shared instance go,
  // then the new wrapper makes its core.
  application.reset();
  // The core lives as long as any reference to its wrapper, so dropping the application's pointer
  // is not enough. The shared instance has to let go too before the core is destroyed.
  QVModelWrapper::releaseInstance();
  application = QVModelWrapper::initWithConfigure(FakeModelCore::TestConfigure(), {});
  // Made again while only the shared instance held the old one: it goes first.
  application.reset();
  // Here the shared instance still holds the second wrapper. The initialisation has to release it
  // before making a core, or the events would read "make 3 with 1 alive" before "destroy 2".
  application = QVModelWrapper::initWithConfigure(FakeModelCore::TestConfigure(), {});
  std::string response;
  EXPECT_EQ(application->sendRequest("{}", "r", &response, nullptr), 10000);
  application.reset();
  QVModelWrapper::releaseInstance();
  // The factory captures this test's local variables by reference, so it must be removed before
  // they go out of scope.
  QVISDKCoreBridge::setCoreFactory(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"make 1 with 0 alive", "destroy 1", "make 2 with 0 alive", "destroy 2",
                                              "make 3 with 0 alive", "destroy 3"}));
}

TEST(QVModelWrapper, ExpandsRecurrenceRulesForTheCore) {
  FakeModelCore model;
  std::set<uint64_t> occurrences;
  // Daily from second 1 (1500 ms): second 86401 is the next occurrence; the
  // first, in the start's own second, is left out by the bridge.
  model.core().sink()->GetRecurrenceEvents("UTC", 1500, "FREQ=DAILY", 0, 100000000, &occurrences);
  EXPECT_EQ(occurrences, (std::set<uint64_t>{86401000}));
  // Times cross this interface in milliseconds, while the expander below works in seconds. The
  // period ends at second 100000, past the occurrence at 86401 and before the one at 172801. The
  // direct call also returns 1000, the start's own second, which the bridge filters out of the
  // core's set.
  EXPECT_EQ(model.wrapper->sdkCoreWrapperGetRecurrenceEvents(std::string("UTC"), 1500, std::string("FREQ=DAILY"), 0,
                                                             100000000),
            (std::vector<uint64_t>{1000, 86401000}));
  // Without a delegate there are none.
  model.wrapper->setDelegate({});
  occurrences.clear();
  model.core().sink()->GetRecurrenceEvents("UTC", 1500, "FREQ=DAILY", 0, 100000000, &occurrences);
  EXPECT_TRUE(occurrences.empty());
}

TEST(QVRecurrenceExpander, ExpandsOnTheZonesWallClock) {
  // Sunday 2024-03-24 10:00 in Berlin (09:00 UTC); summer time begins on the 31st.
  constexpr int64_t kStart = 1711270800;
  // A week is counted in elapsed seconds, not by the clock. The week that crosses into summer time
  // is an hour shorter at the same clock time, so 10:00 on the 31st is kStart + kWeek - 3600.
  constexpr int64_t kWeek = 7 * 86400;
  struct Case {
    const char* name;
    const char* rule;
    const char* zone;
    // Both bounds are seconds since the epoch and belong to the period. The row with bounds
    // between occurrences moves each one second inwards and gets nothing.
    int64_t from, to;
    // With UNTIL at midnight UTC on the 26th, the daily series from 09:00 UTC on the 24th keeps
    // the 24th and the 25th; 09:00 on the 26th is already past it.
    std::vector<int64_t> occurrences;
  } const cases[] = {
      {"weekly across the change to summer time", "FREQ=WEEKLY;COUNT=3", "Europe/Berlin", 0, kStart + 4 * kWeek,
       {kStart, kStart + kWeek - 3600, kStart + 2 * kWeek - 3600}},
      {"both bounds included", "FREQ=WEEKLY", "Europe/Berlin", kStart, kStart + kWeek - 3600,
       {kStart, kStart + kWeek - 3600}},
      {"bounds between occurrences", "FREQ=WEEKLY", "Europe/Berlin", kStart + 1, kStart + kWeek - 3601, {}},
      {"an unknown zone is UTC", "FREQ=WEEKLY;COUNT=2", "Mars/Olympus", 0, kStart + 4 * kWeek,
       {kStart, kStart + kWeek}},
      {"no zone is UTC", "FREQ=WEEKLY;COUNT=2", "", 0, kStart + 4 * kWeek, {kStart, kStart + kWeek}},
      {"until", "FREQ=DAILY;UNTIL=20240326T000000Z", "UTC", 0, kStart + kWeek, {kStart, kStart + 86400}},
      {"a period before the series", "FREQ=DAILY", "UTC", 0, kStart - 1, {}},
      {"a rule that does not read", "EVERY=SUNDAY", "UTC", 0, kStart + kWeek, {}},
      // 2024-03-31 00:00 in Berlin to 04:00: the clock skips 02:00, which is
      // the instant of 03:00 and comes once.
      {"hourly across the change to summer time", "FREQ=HOURLY", "Europe/Berlin", kStart + 6 * 86400 + 14 * 3600,
       kStart + 6 * 86400 + 17 * 3600,
       {kStart + 6 * 86400 + 14 * 3600, kStart + 6 * 86400 + 15 * 3600, kStart + 6 * 86400 + 16 * 3600,
        kStart + 6 * 86400 + 17 * 3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QVRecurrenceExpander(kStart, c.rule, c.zone).occurrencesBetween(c.from, c.to), c.occurrences);
  }
}

// The hour the clock skips and the hour it shows twice, in two zones, as
// Python's dateutil expands the rules with each time it gives resolved as RFC
// 5545 (3.3.5) reads a local time (tz.resolve_imaginary: a skipped time moves
// forward by the gap; a repeated one is its first instant).
TEST(QVRecurrenceExpander, ReadsASkippedHourWithTheOffsetBeforeTheGap) {
  struct Case {
    const char* name;
    int64_t start;
    const char* rule;
    const char* zone;
    // The period begins after the series start, so the expander also has to get past earlier
    // occurrences. With COUNT=5 from the 28th, the 28th and the 29th use up two of the five before
    // the three expected ones.
    int64_t from, to;
    // In the first Berlin row the steps are 86400 and then 82800 seconds. On the 31st, 02:37 does
    // not exist and becomes 03:37 summer time, which is 01:37 UTC; on the next day 02:37 is 00:37
    // UTC, 23 hours later. In autumn the step after the repeated hour is 90000 seconds, because
    // the first of the two instants was taken.
    std::vector<int64_t> occurrences;
  } const cases[] = {
      // 2024-03-28 02:37 in Berlin; the 31st skips 02:00 to 03:00.
      {"daily at 02:37 in Berlin: 03:37 summer time on the 31st",
       1711589820,
       "FREQ=DAILY",
       "Europe/Berlin",
       1711741020,
       1712000220,
       {1711762620, 1711849020, 1711931820}},
      {"the same counted from the series start",
       1711589820,
       "FREQ=DAILY;COUNT=5",
       "Europe/Berlin",
       1711741020,
       1712000220,
       {1711762620, 1711849020, 1711931820}},
      // 2024-03-08 02:37 in New York; the 10th skips 02:00 to 03:00.
      {"daily at 02:37 in New York: 03:37 daylight time on the 10th",
       1709883420,
       "FREQ=DAILY",
       "America/New_York",
       1710034620,
       1710293820,
       {1710056220, 1710139020, 1710225420}},
      // Hourly at :37 from 2024-03-09 00:37: 02:37 is 03:37, which comes once.
      {"hourly through the skipped hour in New York",
       1709962620,
       "FREQ=HOURLY",
       "America/New_York",
       1710041820,
       1710059820,
       {1710041820, 1710045420, 1710049020, 1710052620, 1710056220, 1710059820}},
      // 2024-10-25 02:37 in Berlin; the 27th shows 02:00 to 03:00 twice.
      {"daily at 02:37 in Berlin: the first 02:37 on the 27th",
       1729816620,
       "FREQ=DAILY",
       "Europe/Berlin",
       1729967820,
       1730227020,
       {1729989420, 1730079420, 1730165820}},
      // 2024-11-01 01:37 in New York; the 3rd shows 01:00 to 02:00 twice.
      {"daily at 01:37 in New York: the first 01:37 on the 3rd",
       1730439420,
       "FREQ=DAILY",
       "America/New_York",
       1730590620,
       1730849820,
       {1730612220, 1730702220, 1730788620}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QVRecurrenceExpander(c.start, c.rule, c.zone).occurrencesBetween(c.from, c.to), c.occurrences);
  }
}

TEST(QVRecurrenceExpander, BoundsAnUnboundedRule) {
  constexpr int64_t kStart = 1711270800;
  // A month of minutes: capped, from the period's start on.
  const std::vector<int64_t> minutes =
      QVRecurrenceExpander(kStart, "FREQ=MINUTELY", "UTC").occurrencesBetween(kStart + 60, kStart + 30 * 86400);
  ASSERT_EQ(minutes.size(), QVRecurrenceExpander::kMaxOccurrences);
  EXPECT_EQ(minutes.front(), kStart + 60);
  EXPECT_EQ(minutes.back(), kStart + 60 * static_cast<int64_t>(QVRecurrenceExpander::kMaxOccurrences));
  // A period far from the start: without COUNT the walk begins at the period,
  // so it is answered; a COUNT rule walks from the series start, and that
  // walk ends before it gets there.
  constexpr int64_t kFar = kStart + 10 * 365 * 86400;
  const std::vector<int64_t> far =
      QVRecurrenceExpander(kStart, "FREQ=SECONDLY", "UTC").occurrencesBetween(kFar, kFar + 365 * 86400);
  ASSERT_EQ(far.size(), QVRecurrenceExpander::kMaxOccurrences);
  EXPECT_EQ(far.front(), kFar);
  // The empty answer does not come from a COUNT that ran out. A billion seconds is about 31 years,
  // and the period starts ten years after the start, so occurrences do exist there; the walk
  // towards them is what stops.
  EXPECT_TRUE(QVRecurrenceExpander(kStart, "FREQ=SECONDLY;COUNT=1000000000", "UTC")
                  .occurrencesBetween(kFar, kFar + 365 * 86400)
                  .empty());
}

TEST(QVRecurrenceExpander, RefusesARuleItCannotWalkInBoundedTime) {
  constexpr int64_t kStart = 1711270800;  // a Sunday
  constexpr int64_t kMonth = 30 * 86400;
  struct Case {
    const char* rule;
    // False means an empty result, even where matches exist. From Sunday 09:00,
    // FREQ=SECONDLY;BYDAY=FR needs 399,600 steps to reach Friday, and FREQ=MINUTELY;BYMONTH=12
    // needs 362,340 to reach December. The minutely Friday rule needs 6,660 and is kept.
    bool expanded;
  } const cases[] = {
      // libical never matches these and steps to the end of its calendar.
      {"FREQ=SECONDLY;COUNT=10000;BYDAY=-1FR", false},
      {"FREQ=DAILY;BYDAY=-1FR", false},
      {"FREQ=WEEKLY;BYWEEKNO=20", false},
      {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", false},
      {"FREQ=HOURLY;BYMONTHDAY=-1", false},
      {"FREQ=DAILY;BYYEARDAY=-1", false},
      // These match, but only after stepping through days of seconds or
      // months of minutes.
      {"FREQ=SECONDLY;BYDAY=FR", false},
      {"FREQ=MINUTELY;BYMONTH=12", false},
      // Steps enough for a few between matches: kept.
      {"FREQ=MINUTELY;BYDAY=FR", true},
      {"FREQ=HOURLY;BYMONTHDAY=15", true},
      {"FREQ=MONTHLY;BYDAY=-1FR", true},
      {"FREQ=YEARLY;BYWEEKNO=14;BYDAY=MO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The period covers 360 days from the start, long enough for the accepted rules to match at
    // least once. The check compares emptiness, not the occurrences themselves.
    EXPECT_EQ(!QVRecurrenceExpander(kStart, c.rule, "UTC").occurrencesBetween(kStart, kStart + 12 * kMonth).empty(),
              c.expanded);
  }
}

TEST(QVRecurrenceExpander, CountsTheWalkBeforeThePeriodInIntervals) {
  constexpr int64_t kFrom = 1711270800;
  constexpr int64_t kYear = 365 * 86400;
  // Seventeen matches a day, each after up to 69 minutely steps through the
  // hours BYHOUR leaves out.
  const char* rule = "FREQ=MINUTELY;INTERVAL=7;BYHOUR=9,17";
  // The period stays the same and the start alone moves, so the two calls differ in the length of
  // the walk before the period and in where the seven-minute steps fall.
  const auto expand = [&](int64_t start) {
    return QVRecurrenceExpander(start, rule, "Europe/Berlin").occurrencesBetween(kFrom, kFrom + 86400);
  };
  // The period runs from 10:00 to 10:00. Steps counted from thirty days back fall on 17:04 and on
  // 09:03 the next morning, which gives eight matches in the first hour and nine in the second.
  EXPECT_EQ(expand(kFrom - 30 * 86400).size(), 17u);
  // Three years are 225,000 intervals, past the bound: the walk starts just
  // before the period instead, and gives what Python's dateutil gives.
  const auto started = std::chrono::steady_clock::now();
  // Counted from three years back, the steps fall on 17:06 and 09:05, which gives eight matches in
  // both hours, so 16 is right and not a lost occurrence. A walk that starts near the period has
  // to keep this phase of the original start.
  EXPECT_EQ(expand(kFrom - 3 * kYear).size(), 16u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Sub-daily rules whose BYxxx part limits which intervals count, started long
// before a week that crosses the change to summer time: what Python's
// dateutil (and libical walking from the series start, where it can) finds
// in the same week, as the number of occurrences, the first, the last and the
// sum of their offsets from the week's start.
TEST(QVRecurrenceExpander, AnOldSeriesWithALimitingPartAnswersItsWeek) {
  // Sunday 2026-03-22 10:00 in Berlin; summer time begins on the 29th.
  constexpr int64_t kFrom = 1774170000;
  constexpr int64_t kTo = kFrom + 7 * 86400;
  // One minute rule limited to a single hour gives 60 matches a day, or 420 in the week. The
  // quarterly rule names all seven weekdays, so its BYDAY part removes nothing, yet it still sends
  // the expander down the path for limited rules.
  constexpr char kHourly[] = "FREQ=MINUTELY;BYHOUR=9";
  constexpr char kQuarterly[] = "FREQ=MINUTELY;INTERVAL=15;BYDAY=MO,TU,WE,TH,FR,SA,SU";
  struct Case {
    const char* rule;
    int64_t days;  // the series starts this many days before, 437 seconds later in the day
    size_t count;
    // The sum catches an error in the middle that the count and both ends would miss. For the
    // quarterly rule, 672 matches start 437 seconds into the week and lie 900 apart: 672 * 437 +
    // 900 * (671 * 672 / 2) = 203204064.
    int64_t first, last, offsets;
  } const cases[] = {
      {kHourly, 80, 420, 1774252817, 1774771157, 144174540},
      {kHourly, 1200, 420, 1774252817, 1774771157, 144174540},
      {kHourly, 20000, 420, 1774252817, 1774771157, 144174540},
      {kQuarterly, 80, 672, 1774170437, 1774774337, 203204064},
      {kQuarterly, 1200, 672, 1774170437, 1774774337, 203204064},
      {kQuarterly, 20000, 672, 1774170437, 1774774337, 203204064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " from " + std::to_string(c.days) + " days before");
    const auto started = std::chrono::steady_clock::now();
    const std::vector<int64_t> found =
        QVRecurrenceExpander(kFrom - c.days * 86400 + 437, c.rule, "Europe/Berlin").occurrencesBetween(kFrom, kTo);
    // A walk from the series start would take tens of seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // This has to stop the test on a wrong count, because front() and back() below must not be
    // called on an empty result.
    ASSERT_EQ(found.size(), c.count);
    EXPECT_EQ(found.front(), c.first);
    EXPECT_EQ(found.back(), c.last);
    int64_t offsets = 0;
    for (const int64_t at : found) offsets += at - kFrom;
    EXPECT_EQ(offsets, c.offsets);
  }
}

// libical's own walk from the series start, without any bound but the
// occurrence cap: what the expander must answer for every period. A time the
// clock skips, which libical reads with the offset after the gap, moves on by
// as much as its clock reads short of it (RFC 5545, 3.3.5: 02:00 in a gap of
// an hour is 03:00).
std::vector<int64_t> PlainWalk(int64_t start, const char* rule, const char* zone_name, int64_t from, int64_t to) {
  // The zone belongs to libical's built-in table and is not freed here; the iterator made below is
  // the caller's and is freed at the end.
  icaltimezone* zone = icaltimezone_get_builtin_timezone(zone_name);
  icalrecur_iterator* walk = icalrecur_iterator_new(icalrecurrencetype_from_string(rule),
                                                    icaltime_from_timet_with_zone(static_cast<time_t>(start), 0, zone));
  std::vector<int64_t> found;
  while (found.size() < QVRecurrenceExpander::kMaxOccurrences) {
    const icaltimetype next = icalrecur_iterator_next(walk);
    // A null time is libical's sign that the series has ended, for example when COUNT is used up.
    if (icaltime_is_null_time(next)) break;
    int64_t at = icaltime_as_timet_with_zone(next, zone);
    // Both times are read as if they were UTC, so the difference is how far the clock falls short
    // of the rule's time. For 02:37 in the Berlin gap libical's instant shows 01:37, so 3600 is
    // added and the result shows 03:37. Outside a gap the difference is zero.
    at += icaltime_as_timet(next) -
          icaltime_as_timet(icaltime_from_timet_with_zone(static_cast<time_t>(at), 0, zone));
    if (at > to) break;
    // An hourly rule yields both the skipped hour, moved forward, and the hour it was moved onto,
    // which are the same instant. Requiring a later time than the last one keeps it once and keeps
    // the result ascending.
    if (at >= from && (found.empty() || at > found.back())) found.push_back(at);
  }
  icalrecur_iterator_free(walk);
  return found;
}

// Here the expected values come from the plain walk and not from a table. The rules differ in
// interval, limiting parts and week start, since a walk that does not begin at the series start
// has to keep the phase of all of these.
TEST(QVRecurrenceExpander, AnOldSeriesAnswersWhatAWalkFromItsStartFinds) {
  // 2023-03-01 09:00:17 in Berlin; the periods lie a year and more later,
  // across the change to summer time, and start off the rules' own clock.
  constexpr int64_t kStart = 1677657617;
  constexpr int64_t kYear = 365 * 86400;
  struct Case {
    const char* rule;
    // The odd seconds added to some offsets keep the period's start off the rule's own steps. An
    // expander that counted from the period instead of from the series would then give shifted
    // times.
    int64_t from;  // after kStart
    int64_t length;
  } const cases[] = {
      {"FREQ=MINUTELY;INTERVAL=7", kYear + 13, 86400},
      {"FREQ=MINUTELY;INTERVAL=7", 2 * kYear + 3 * 86400 + 1000, 3 * 86400},
      {"FREQ=MINUTELY;INTERVAL=7;BYHOUR=9,17", kYear + 30 * 86400 + 7, 30 * 86400},
      {"FREQ=HOURLY;INTERVAL=5;BYMINUTE=0,30", kYear + 17 * 86400 + 3333, 30 * 86400},
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR", kYear + 20 * 86400, 60 * 86400},
      {"FREQ=WEEKLY;INTERVAL=3;BYDAY=TU,SU;WKST=SU", kYear + 2 * 86400, 90 * 86400},
      {"FREQ=DAILY;INTERVAL=3;BYHOUR=2,14", kYear + 20 * 86400 + 5, 30 * 86400},
      {"FREQ=HOURLY;INTERVAL=2;COUNT=6000", kYear + 5, 20 * 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " from +" + std::to_string(c.from));
    const int64_t from = kStart + c.from;
    const std::vector<int64_t> expected = PlainWalk(kStart, c.rule, "Europe/Berlin", from, from + c.length);
    // Two empty lists would be equal and prove nothing, so each period must contain at least one
    // occurrence.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(QVRecurrenceExpander(kStart, c.rule, "Europe/Berlin").occurrencesBetween(from, from + c.length),
              expected);
  }
}

TEST(QVModelWrapper, NotificationOffList) {
  FakeModelCore model;
  QVModelWrapper& wrapper = *model.wrapper;
  // The list keeps a repeated id twice and ignores an empty one. Turning the setting back removes
  // both entries of "B1" with one call, so callers need not pair their calls.
  wrapper.setSendNotificationOff(true, "B1");
  wrapper.setSendNotificationOff(true, "B1");
  wrapper.setSendNotificationOff(true, "B2");
  wrapper.setSendNotificationOff(true, "");
  EXPECT_EQ(wrapper.binderNotificationOffArray(), (std::vector<std::string>{"B1", "B1", "B2"}));
  wrapper.setSendNotificationOff(false, "B1");
  EXPECT_FALSE(wrapper.isSendNotificationOffWithBoardId("B1"));
  EXPECT_TRUE(wrapper.isSendNotificationOffWithBoardId("B2"));
}

TEST(QVModelWrapper, AddressesBadgeAndServerTime) {
  QVISDKConfigure configure = FakeModelCore::TestConfigure();
  struct Case {
    const char* domain;
    bool valid;
  } const cases[] = {{"https://server.example", true}, {"127.0.0.1:8080", true}, {"https://a b", false},
                     {"https://a\nb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    // One configuration is reused and its address replaced in each round. An address without a
    // scheme is accepted, while a space or a line break makes both the domain address and the
    // reset page absent.
    configure.domainUrl = c.domain;
    FakeModelCore model(configure);
    EXPECT_EQ(model.wrapper->domainURL().has_value(), c.valid);
    EXPECT_EQ(model.wrapper->resetPasswordURL(),
              c.valid ? std::optional<std::string>(std::string(c.domain) + "/resetpassword?view_model=simple")
                      : std::nullopt);
  }
  // No domain: no address of it, and the page's path alone.
  configure.domainUrl.clear();
  {
    FakeModelCore without(configure);
    EXPECT_FALSE(without.wrapper->domainURL());
    EXPECT_EQ(without.wrapper->resetPasswordURL(), "/resetpassword?view_model=simple");
  }
  FakeModelCore model;
  // The badge and the server time are read as properties of the current user's object, so the user
  // id has to be set before either is asked for.
  model.wrapper->setCurrentUserId("U1");
  model.core().SetProperty("U1", "", "badge_number", 12);
  model.core().SetProperty("U1", "", "appproxy_server_time", 1700000000000);
  EXPECT_EQ(model.wrapper->badgeNumber(), 12u);
  EXPECT_EQ(model.wrapper->serverTimestamp(), 1700000000000u);
}

TEST(QVModelWrapper, TheTemporaryFolderTakesOnlyASingleComponentUserId) {
  FakeModelCore model;
  const std::string root = FakeModelCore::CachePath();
  struct Case {
    // The user id becomes a folder name below the cache path, so an id that is not one plain
    // component is left out of the path. The last row gives the length explicitly, because
    // otherwise the text would end at the zero byte and look like the valid "U1".
    std::string user;
    std::string folder;
  } const cases[] = {
      {"U1", root + "/U1/tmp"},
      {"", root + "/tmp"},
      {"..", root + "/tmp"},
      {".", root + "/tmp"},
      {"../../etc", root + "/tmp"},
      {"a/b", root + "/tmp"},
      {"/abs", root + "/tmp"},
      {std::string("U1\0x", 4), root + "/tmp"},
  };
  for (const Case& c : cases) {
    model.wrapper->setCurrentUserId(c.user);
    EXPECT_EQ(model.wrapper->resourceTmpFolder(), c.folder) << c.user;
  }
}

TEST(QVModelWrapper, CopiesFilesIntoTheTemporaryFolder) {
  // The test's home exists only once something made it (the tracing library
  // makes it for its log the first time a line is written): make it here.
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/copies";
  const std::string root = home + "/data";
  // Leftovers of an earlier run are removed first. An existing temporary folder would make the
  // check for the copy that fails without a folder give another result.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  QVISDKConfigure configure = FakeModelCore::TestConfigure();
  configure.cachePath = root;
  FakeModelCore model(configure);
  model.wrapper->setCurrentUserId("U1");
  const std::string original = home + "/picture.png";
  // The stream is a temporary and closes before the next statement, so its three bytes are in the
  // file when it is copied.
  ASSERT_TRUE(std::ofstream(original) << "png");
  EXPECT_FALSE(model.wrapper->moveFileToTmpResourceFolder(std::nullopt));
  // A file that cannot be copied gives back the path that was passed in. The caller thus gets a
  // usable path for an existing file but no direct sign that no copy was made.
  EXPECT_EQ(model.wrapper->moveFileToTmpResourceFolder(original + ".missing"), original + ".missing");
  // The folder is not made here: no copy without it.
  EXPECT_EQ(model.wrapper->moveFileToTmpResourceFolder(original), original);
  std::filesystem::create_directories(model.wrapper->resourceTmpFolder());
  const std::optional<std::string> first = model.wrapper->moveFileToTmpResourceFolder(original);
  const std::optional<std::string> second = model.wrapper->moveFileToTmpResourceFolder(original);
  ASSERT_TRUE(first && second);
  // Copying the same file twice gives two names, so a later copy does not overwrite one that is
  // still in use.
  EXPECT_NE(*first, *second);
  for (const std::string& copy : {*first, *second}) {
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), root + "/U1/tmp");
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".png");
    EXPECT_EQ(std::filesystem::file_size(copy), 3u);
    // The user's alone, whatever the original's mode and the process's umask.
    EXPECT_EQ(std::filesystem::status(copy).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Despite the method's name the original stays where it was.
  EXPECT_TRUE(std::filesystem::exists(original));
}

// ---- State subscriptions ----

// Every delegate call as one line.
struct StateRecorder : QVModelWrapperDelegate {
  // An absent error leaves the text out, while an error with code 0 is written as "error 0". The
  // expectations use this: going online gives "user 2", and an offline or signed-out state without
  // an error type gives an explicit zero.
  void modelWrapperDidChanageUserState(QVModelWrapper&, uint64_t state, const QVErrorOpt& error) override {
    calls.push_back("user " + std::to_string(state) + (error ? " error " + std::to_string(error->code) : ""));
  }
  void modelWrapperDidChanageNetworkState(QVModelWrapper&, uint64_t state) override {
    calls.push_back("network " + std::to_string(state));
  }
  void modelWrapperDidChanageConnectionState(QVModelWrapper&, uint64_t state, int64_t error) override {
    calls.push_back("connection " + std::to_string(state) + " " + std::to_string(error));
  }
  void modelWrapperDidChanageUserOrgState(QVModelWrapper&, const std::string& id, const std::string& name) override {
    calls.push_back("org " + id + " " + name);
  }
  void modelWrapperDidChanageUserEmailVerifyState(QVModelWrapper&, bool verified) override {
    calls.push_back(std::string("verified ") + (verified ? "yes" : "no"));
  }
  void modelWrapperDidReveivedUpgradeRecommend(QVModelWrapper&) override { calls.push_back("upgrade"); }
  // Being asked for a proxy is recorded too, so a test can tell whether the wrapper asked at all
  // and in what order relative to the reports.
  std::optional<QVISDKProxyConfigure> modelWrapperQueryProxy() override {
    calls.push_back("proxy?");
    return proxy;
  }
  void modelWrapperDidReceiveNotification(QVModelWrapper&, const std::optional<std::string>& text) override {
    calls.push_back("notification " + text.value_or("absent"));
  }
  void modelWrapperDidCloudStorageExceedLimitation(QVModelWrapper&, int32_t code, const std::string& message) override {
    calls.push_back("storage " + std::to_string(code) + " " + message);
  }
  void modelWrapperDidPersonalMeetRoomUpdate(QVModelWrapper&) override { calls.push_back("room"); }

  // Taking the calls also empties the list, so each check sees what was reported since the
  // previous one. Tests call it once after construction to discard the reports of the
  // initialisation.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  std::optional<QVISDKProxyConfigure> proxy;
};

std::string UserState(const std::string& state, const std::string& more = "") {
  // The extra text is placed inside the data object right after the state, so it must be valid
  // JSON members with a leading comma. With ,"error_type":5 the data becomes
  // {"state":"USER_STATE_NONE","error_type":5} for that state.
  return R"({"code":"RESPONSE_SUCCESS","data":{"state":")" + state + "\"" + more + "}}";
}

std::vector<std::string> TypesOf(const std::vector<qvtest::FakeCoreApi::Request>& requests) {
  std::vector<std::string> types;
  for (const auto& request : requests) types.push_back(request.json["type"].asString());
  return types;
}

TEST(QVModelWrapperStates, TheInitialisationOpensTheSubscriptionsAndHearsTheUserAtOnce) {
  auto recorder = std::make_shared<StateRecorder>();
  // The callback receives the core before the subscriptions are sent, because their answers must
  // be scripted by then. Scripting after construction would be too late for the startup requests.
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder, [](FakeCoreApi& core) {
    // The core tells the restored user from inside the send, then answers.
    core.Script("SUBSCRIBE_USER_STATE", {10000, UserState("USER_STATE_OFFLINE", R"(,"user_id":"U1")"),
                                         {UserState("USER_STATE_OFFLINE", R"(,"user_id":"U1","error_type":7)")}, {}});
    core.Script("SUBSCIBE_NETWORK_STATE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"NETWORK_STATE_DISCONNECTED","ERROR_CODE":3000}})", {}, {}});
  });
  // SUBSCRIBE_USER stands second because the restored user is reported from inside the first send.
  // The user's subscription is therefore opened before the initialisation goes on to the remaining
  // ones.
  EXPECT_EQ(TypesOf(model.startupRequests),
            (std::vector<std::string>{"SUBSCRIBE_USER_STATE", "SUBSCRIBE_USER", "SUBSCRIBE_GROUP_STATE",
                                      "SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS", "SUBSCRIBE_TARNEL_NOTIFICATION",
                                      "SUBSCIBE_NETWORK_STATE"}));
  const auto& sent = model.startupRequests;
  EXPECT_TRUE(sent[0].json["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[1].json["object_id"].asString(), "U1");
  EXPECT_FALSE(sent[2].json.isMember("options"));
  EXPECT_FALSE(sent[3].json.isMember("options"));
  EXPECT_TRUE(sent[4].json["options"]["is_subscribe"].asBool());
  EXPECT_TRUE(sent[5].json["options"]["is_subscribe"].asBool());
  // One user-state report (the second answer changes nothing), with the
  // error type of the first; the immediate network answer is applied too.
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"user 1 error 7", R"(notification {"code":"RESPONSE_SUCCESS","data":{}})",
                                                        "connection 1 3000"}));
  EXPECT_EQ(model.wrapper->currentUserId(), "U1");
  ASSERT_TRUE(model.wrapper->currentUser());
  EXPECT_EQ(model.wrapper->currentUser()->objectId(), "U1");
  EXPECT_EQ(model.wrapper->currentUser()->uuid(), "");
  // Later reports are played under this id, so it has to be the one the subscription was sent
  // with.
  EXPECT_EQ(model.wrapper->userStateRequestId(), sent[0].requestId);
  // Without a reachability monitor the core is told nothing of the network.
  EXPECT_TRUE(model.core().reachability.empty());
}

TEST(QVModelWrapperStates, UserStates) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    // Repeated online reports for one user reach the delegate once, but a repeated signed-out
    // state is told again, with the error of its own report.
    std::vector<std::string> told;
    uint64_t state;
    const char* user;
    size_t userSubscriptions;  // SUBSCRIBE_USER requests
    size_t userEnds;           // UNSUBSCRIBE_USER requests
    // The process-wide notification follows reports with a known state, not changes: two equal
    // online reports post it twice though the delegate hears one. An unknown state and an answer
    // that does not read post nothing.
    int notifications;
  } const cases[] = {
      {"online twice for one user", {UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"), UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")")},
       {"user 2"}, 2, "U1", 1, 0, 2},
      {"none while none is told again",
       {UserState("USER_STATE_NONE", R"(,"error_type":5)"), UserState("USER_STATE_NONE")}, {"user 0 error 5", "user 0 error 0"}, 0, "", 0, 0, 2},
      {"offline after online", {UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"), UserState("USER_STATE_OFFLINE", R"(,"user_id":"U1")")},
       {"user 2", "user 1 error 0"}, 1, "U1", 1, 0, 2},
      {"sign-out ends the user subscription", {UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"), UserState("USER_STATE_NONE")},
       {"user 2", "user 0 error 0"}, 0, "", 1, 1, 2},
      {"unknown state with an upgrade", {UserState("USER_STATE_ELSEWHERE", R"(,"detail_code":10)")}, {"upgrade"}, 0, "", 0, 0, 0},
      {"no JSON, then no state", {"{", "", R"({"code":"RESPONSE_FAILED"})"}, {}, 0, "", 0, 0, 0},
      {"online without a user id", {UserState("USER_STATE_ONLINE")}, {"user 2"}, 2, "", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<StateRecorder>();
    FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
    recorder->Take();  // the agent notification subscription's immediate answer
    int notifications = 0;
    const auto observer = QVNotificationCenter::defaultCenter().addObserver(
        "QVUserStateChangedNotification", [&](const std::any&) { ++notifications; });
    model.wrapper->setSendNotificationOff(true, "B1");
    std::shared_ptr<QVCurrentUser> first;
    for (const std::string& answer : c.answers) {
      model.core().Play(model.wrapper->userStateRequestId(), answer);
      // Holding the first entity keeps its address from being reused, so comparing the pointers
      // below really shows whether a new object was made.
      if (!first) first = model.wrapper->currentUser();
    }
    // The observer captures a local counter by reference, so it has to be removed before this
    // round ends.
    QVNotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(recorder->Take(), c.told);
    EXPECT_EQ(model.wrapper->currentUserState(), c.state);
    EXPECT_EQ(model.wrapper->currentUserId(), c.user);
    EXPECT_EQ(model.core().RequestsOf("SUBSCRIBE_USER").size(), c.userSubscriptions);
    EXPECT_EQ(model.core().RequestsOf("UNSUBSCRIBE_USER").size(), c.userEnds);
    EXPECT_EQ(notifications, c.notifications);
    if (c.state == 0) {
      EXPECT_FALSE(model.wrapper->currentUser());
    }
    // Every report of a user makes a new entity.
    if (c.state != 0 && c.answers.size() > 1) {
      EXPECT_NE(first, model.wrapper->currentUser());
    }
    // The binders with notifications off are forgotten by an offline report only.
    EXPECT_EQ(model.wrapper->isSendNotificationOffWithBoardId("B1"), c.state != 1);
  }
}

TEST(QVModelWrapperStates, ASignOutDropsTheUserSubscriptionsHandler) {
  auto recorder = std::make_shared<StateRecorder>();
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
  recorder->Take();
  // The second round shows that a sign-out leaves nothing that would stop the same user from being
  // subscribed again.
  for (int round = 0; round < 2; ++round) {
    model.core().Play(model.wrapper->userStateRequestId(), UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"));
    const std::string userSubscription = model.wrapper->userSubcribeRequestId().value_or("");
    ASSERT_FALSE(userSubscription.empty());
    EXPECT_TRUE(model.wrapper->hasUpdatesHandler(userSubscription));
    model.core().Play(model.wrapper->userStateRequestId(), UserState("USER_STATE_NONE"));
    EXPECT_FALSE(model.wrapper->userSubcribeRequestId());
    // Gone with the subscription: an event under the old id reaches nobody.
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler(userSubscription));
    // With the handler still stored, this event would be recorded as "room", which the expectation
    // after the loop does not contain.
    model.core().Play(userSubscription, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"USER_PERSONAL_MEET_ROOM_UPDATED"}]}})");
    const Json::Value end = model.core().RequestsOf("UNSUBSCRIBE_USER").back();
    EXPECT_EQ(end["request_id"].asString(), userSubscription);
    EXPECT_EQ(end["object_id"].asString(), "U1");
  }
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"user 2", "user 0 error 0", "user 2", "user 0 error 0"}));
  // Nothing open: nothing to end.
  model.wrapper->unSubscribeUser();
  EXPECT_EQ(model.core().RequestsOf("UNSUBSCRIBE_USER").size(), 2u);
}

TEST(QVModelWrapperStates, TheUsersEvents) {
  auto recorder = std::make_shared<StateRecorder>();
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
  recorder->Take();
  model.core().Play(model.wrapper->userStateRequestId(), UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"));
  recorder->Take();
  const std::string id = *model.wrapper->userSubcribeRequestId();
  // One answer can carry several events, and they are told in their order. The unknown name
  // between the two is skipped without stopping the rest; the failed answer after it repeats the
  // room event and is not told.
  model.core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"EMAIL_VERIFY_CHANGED","is_verified":true},{"name":"OTHER"},{"name":"USER_PERSONAL_MEET_ROOM_UPDATED"}]}})");
  model.core().Play(id, R"({"code":"RESPONSE_FAILED","data":{"event":[{"name":"USER_PERSONAL_MEET_ROOM_UPDATED"}]}})");
  model.core().Play(id, "{");
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"verified yes", "room"}));
}

TEST(QVModelWrapperStates, ConnectionStates) {
  const auto network = [](const std::string& state, int error = 0) {
    // The code is a failure on purpose: the connection state is read from the data whatever the
    // code says.
    return R"({"code":"RESPONSE_FAILED","data":{"state":")" + state + R"(","ERROR_CODE":)" + std::to_string(error) + "}}";
  };
  auto recorder = std::make_shared<StateRecorder>();
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
  recorder->Take();
  for (const std::string& answer :
       {network("NETWORK_STATE_NONE"), network("NETWORK_STATE_CONNECTED"), network("NETWORK_STATE_CONNECTED"),
        network("NETWORK_STATE_DISCONNECTED", 3000), network("NETWORK_STATE_DISCONNECTED", 3001),
        network("NETWORK_STATE_RECONNECTING"), network("NETWORK_STATE_RECONNECTING"), network("ELSEWHERE"),
        network("NETWORK_STATE_NONE", 9), std::string("{")}) {
    // The first NONE and the repeated CONNECTED and RECONNECTING tell nothing. DISCONNECTED is
    // told again when its error moves from 3000 to 3001. An unknown state is ignored, and the last
    // NONE is told with error 0 although its answer carries 9.
    model.core().Play(model.wrapper->networkRequestId(), answer);
  }
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"connection 2 0", "connection 1 3000", "connection 1 3001",
                                                        "connection 3 0", "connection 0 0"}));
  EXPECT_EQ(model.wrapper->connectionState(), 0u);
}

TEST(QVModelWrapperStates, GroupCloudStorageAndAgentNotifications) {
  auto recorder = std::make_shared<StateRecorder>();
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
  recorder->Take();
  QVModelWrapper& wrapper = *model.wrapper;
  model.core().Play(wrapper.groupStateRequestId(), R"({"code":"RESPONSE_SUCCESS","data":{"org_id":"G1","org_name":"Crew"}})");
  // A group answer has to be a success to be told, so "G2" is missing from the expected calls. The
  // storage limits below are the opposite case and arrive in failed answers.
  model.core().Play(wrapper.groupStateRequestId(), R"({"code":"RESPONSE_FAILED","data":{"org_id":"G2"}})");
  const std::string storage = wrapper.cloudStorageSubcribeRequestId().value_or("");
  const auto limit = [](const std::string& type) {
    return R"({"code":"RESPONSE_FAILED","data":{"error_type":")" + type + R"(","detail_code":42,"message":"full"}})";
  };
  model.core().Play(storage, limit("EXCEET_CLOUD_STORAGE_LIMITATION"));
  // This second kind of limit is not told to the delegate; one "storage" line is expected for the
  // two answers.
  model.core().Play(storage, limit("EXCEED_MONTHLY_UPLOAD_LIMITATION"));
  model.core().Play(wrapper.notificationRequestId(), R"({"any":1})");
  model.core().Play(wrapper.notificationRequestId(), "");
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"org G1 Crew", "storage 42 full", R"(notification {"any":1})",
                                                        "notification absent"}));
  // One cloud-storage subscription at a time; a new one after its end.
  wrapper.subscribeCloudStorage();
  // The subscription made at startup is not in this list, so it is empty unless the call above
  // sent another.
  EXPECT_TRUE(model.core().RequestsOf("SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS").empty());
  wrapper.unSubscribeCloudStorage();
  const Json::Value end = model.core().RequestsOf("UNSUBSCIBE_CLOUD_STORAGE_USAGE_STATUS").at(0);
  EXPECT_EQ(end["request_id"].asString(), storage);
  EXPECT_FALSE(wrapper.cloudStorageSubcribeRequestId());
  // Its handler went with it.
  EXPECT_FALSE(wrapper.hasUpdatesHandler(storage));
  model.core().Play(storage, limit("EXCEET_CLOUD_STORAGE_LIMITATION"));
  wrapper.subscribeCloudStorage();
  // An absent id falls back to the old one and fails the comparison, so the line requires both
  // that an id exists and that it is new.
  EXPECT_NE(wrapper.cloudStorageSubcribeRequestId().value_or(storage), storage);
  // A cancelled group subscription reaches nobody, and keeps its id.
  const std::string group = wrapper.groupStateRequestId();
  wrapper.cancelGroupStateUpdate();
  // The id of the subscription to end is carried inside the data here, while the user and
  // cloud-storage ends carry it as the request's own id.
  EXPECT_EQ(model.core().RequestsOf("UNSUBSCRIBE_GROUP_STATE").at(0)["data"]["request_id"].asString(), group);
  model.core().Play(group, R"({"code":"RESPONSE_SUCCESS","data":{"org_id":"G3","org_name":"x"}})");
  EXPECT_EQ(wrapper.groupStateRequestId(), group);
  EXPECT_EQ(recorder->Take(), std::vector<std::string>{});
}

TEST(QVModelWrapperStates, TheCleanupEndsEverySubscription) {
  FakeModelCore model;
  model.core().Play(model.wrapper->userStateRequestId(), UserState("USER_STATE_ONLINE", R"(,"user_id":"U1")"));
  // Without this the user's subscription, opened by the online report, would stand ahead of the
  // requests the cleanup sends.
  model.core().ClearRequests();
  const std::string network = model.wrapper->networkRequestId();
  model.wrapper->cleanup();
  EXPECT_EQ(TypesOf(model.core().requests()),
            (std::vector<std::string>{"UNSUBSCRIBE_USER", "UNSUBSCIBE_CLOUD_STORAGE_USAGE_STATUS",
                                      "UNSUBSCRIBE_TARNEL_NOTIFICATION", "UNSUBSCRIBE_USER_STATE",
                                      "UNSUBSCRIBE_GROUP_STATE", "UNSUBSCIBE_NETWORK_STATE"}));
  // The network's end alone carries no request id of its own.
  EXPECT_FALSE(model.core().requests().back().json.isMember("request_id"));
  EXPECT_EQ(model.core().requests().back().json["data"]["request_id"].asString(), network);
  // The others carry the id they are sent under.
  for (size_t index : {2u, 3u, 4u}) {
    EXPECT_EQ(model.core().requests()[index].json["request_id"].asString(), model.core().requests()[index].requestId);
  }
  for (const std::string& id : {model.wrapper->userStateRequestId(), model.wrapper->groupStateRequestId(),
                                model.wrapper->notificationRequestId(), network}) {
    // The wrapper still returns its subscription ids after the cleanup; what must be gone are the
    // handlers stored under them.
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler(id));
  }
  EXPECT_FALSE(QVModelWrapper::sharedInstance());
}

TEST(QVModelWrapperStates, Reachability) {
  // The fake monitor has to exist before the model is made, because the wrapper starts monitoring
  // during its initialisation.
  qvtest::FakeNetworkReachability monitor;
  monitor.SetStatus(2);
  auto recorder = std::make_shared<StateRecorder>();
  QVISDKProxyConfigure proxy;
  proxy.proxy = "proxy.example";
  proxy.port = 3128;
  recorder->proxy = proxy;
  qvtest::QvTestLoop loop;
  FakeModelCore model(FakeModelCore::TestConfigure(), recorder);
  recorder->Take();
  EXPECT_TRUE(monitor.started());
  // The first status is read once the initialisation has returned.
  EXPECT_FALSE(model.wrapper->networkReachable());
  EXPECT_TRUE(model.core().reachability.empty());
  ASSERT_TRUE(loop.RunUntil([&] { return !model.core().reachability.empty(); }));
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"network 2", "proxy?"}));  // a wide-area network
  EXPECT_EQ(model.core().reachability.back().first, 2);
  struct Step {
    int status;
    std::vector<std::string> told;
    // The status as the core receives it: 7 becomes 2, while 0 and 1 pass unchanged. The delegate
    // hears a network state when it changes, but the core is told at each step, even if nothing is
    // new.
    int toCore;
    bool withProxy;
  } const steps[] = {
      {2, {"proxy?"}, 2, true},               // no change: told the core again only
      {7, {"proxy?"}, 2, true},               // any other status is a wide-area network too
      {1, {"network 1", "proxy?"}, 1, true},
      {0, {"network 0"}, 0, false},            // no proxy asked for
      {0, {}, 0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    monitor.Change(step.status);
    EXPECT_EQ(recorder->Take(), step.told);
    ASSERT_FALSE(model.core().reachability.empty());
    EXPECT_EQ(model.core().reachability.back().first, step.toCore);
    EXPECT_EQ(model.core().reachability.back().second.has_value(), step.withProxy);
    EXPECT_EQ(model.wrapper->networkReachable(), step.toCore != 0);
  }
  // One report came from the first reading and five from the steps, so a repeated status was
  // neither dropped nor sent twice.
  EXPECT_EQ(model.core().reachability.size(), 6u);
  EXPECT_NE(QVLogDump().find("Network reachable = [QVM_NETWORK_STATE_NONE]"), std::string::npos);
  // The monitor is let go with the wrapper's cleanup.
  QVModelWrapper::releaseInstance();
  EXPECT_FALSE(monitor.started());
}

TEST(QVModelWrapperStates, ReconnectsAndSuspends) {
  FakeModelCore model;
  QVISDKProxyConfigure proxy;
  proxy.proxy = "proxy.example";
  model.wrapper->reconnectWithProxy(proxy);
  ASSERT_EQ(model.core().reconnects.size(), 1u);
  // The proxy is stored in the wrapper's configuration as well as passed to the core, so the two
  // agree after a reconnect.
  EXPECT_EQ(model.wrapper->configure()->proxy.proxy, "proxy.example");
  model.wrapper->resetNetwork();
  EXPECT_TRUE(model.core().RequestsOf("RESET_IS_SUSPEND").at(0)["data"]["is_suspend"].asBool());
}

}  // namespace

// The agent and entry models against a FakeCoreApi: the texts of their
// requests, properties read by name, the listing pushed into a served entry
// (only kinds the core takes, drives first, nothing for an empty list),
// children read from the immediate answer, a remote agent's listing, import
// and access code, and the user's agents kept current with their reports in
// order, and asked for again after a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/agent/QVAgent.h"
#include "model/agent/QVAgentListModel.h"
#include "model/agent/QVEntry.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS"})";
// Heard() turns this failure into "error 40301 invalid passcode": the code comes from detail_code,
// not from the response code.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":40301,"description":"invalid passcode"}})";

// Flattens an outcome into one text, so that comparing a vector of them checks the number, the
// order and the content of the completions at once. An error without a description leaves a space
// at the end.
std::string Heard(const QVErrorOpt& error) {
  return error ? "error " + std::to_string(error->code) + " " + error->description.value_or("") : "ok";
}

// Builds an entry with the other fields at their defaults, so the expected JSON shows zeros and
// false for them. An empty parent stands for an entry without a parent path.
QVEntryForAdd Item(int64_t type, const std::string& name, const std::string& parent = "Work") {
  QVEntryForAdd item;
  item.type = type;
  item.name = name;
  item.parentPath = parent;
  return item;
}

class AgentModelsTest : public ::testing::Test {
 protected:
  // Signs in as U1, which the models made here take as their object id, and then drops the
  // requests recorded so far, so that each test counts only its own.
  AgentModelsTest() {
    core_.signIn("U1");
    core().ClearRequests();
  }
  FakeCoreApi& core() { return core_.core(); }
  FakeModelCore core_;
};

// The property names differ from the accessors in places: path() reads "get_path", modifyTime()
// reads "modified" and subItemCount() reads "count". Properties are stored under object id and
// item id, so the entry and the agent of the same user do not mix.
TEST_F(AgentModelsTest, EntryPropertiesAreReadByName) {
  const auto entry = std::make_shared<QVEntry>("E1", "U1");
  core().SetProperty("U1", "E1", "name", "a.png");
  core().SetProperty("U1", "E1", "type", 10);
  core().SetProperty("U1", "E1", "get_path", "Work\\a.png");
  core().SetProperty("U1", "E1", "modified", 1700000000);
  core().SetProperty("U1", "E1", "length", 42);
  core().SetProperty("U1", "E1", "count", 3);
  EXPECT_EQ(entry->name(), "a.png");
  EXPECT_EQ(entry->type(), 10);
  EXPECT_EQ(entry->path(), "Work\\a.png");
  EXPECT_EQ(entry->modifyTime(), 1700000000u);
  EXPECT_EQ(entry->length(), 42u);
  EXPECT_EQ(entry->subItemCount(), 3u);
  const auto agent = std::make_shared<QVAgent>("A1", "U1");
  core().SetProperty("U1", "A1", "os_type", 100);
  core().SetProperty("U1", "A1", "is_online", true);
  EXPECT_EQ(agent->osType(), 100);
  EXPECT_TRUE(agent->isOnline());
  // "has_passcode" was not set for A1, so this checks that a missing property reads as false.
  EXPECT_FALSE(agent->passwordProtected());
}

// Each case gives the items handed to addEntries, the exact "entries" expected in the request and
// the text expected from the completion. In "drives first" a folder and two drives go in and come
// out as drive "link", the unnamed drive, then the folder, so the drives also keep their order
// among themselves.
TEST_F(AgentModelsTest, AListingSendsOnlyKindsTheCoreTakesDrivesFirst) {
  struct Case {
    const char* name;
    std::vector<QVEntryForAdd> items;
    const char* entries;  // the sent "entries"; "" for nothing sent
    const char* heard;
  };
  QVEntryForAdd file = Item(QVEntry::kEntryTypeFile, "a.pdf");
  file.length = 5;
  file.modifiedTime = 1700000000;
  file.isPreviewable = true;
  QVEntryForAdd folder = Item(QVEntry::kEntryTypeFolder, "Sub");
  folder.count = 2;
  const Case cases[] = {
      {"a file and a folder", {file, folder},
       R"([{"count":0,"length":5,"modified":1700000000,"isPreviewable":true,"name":"a.pdf","parent_path":"Work","type":"file"},
           {"count":2,"length":0,"modified":0,"isPreviewable":false,"name":"Sub","parent_path":"Work","type":"folder"}])",
       "ok"},
      // A FIFO (no type) would fail the whole listing in the core.
      {"no type left out", {file, Item(QVEntry::kEntryTypeNone, "fifo"), Item(99, "odd")},
       R"([{"count":0,"length":5,"modified":1700000000,"isPreviewable":true,"name":"a.pdf","parent_path":"Work","type":"file"}])",
       "ok"},
      // The core publishes the parent path of the last entry; a drive has none.
      {"drives first", {folder, Item(QVEntry::kEntryTypeDrive, "link"), Item(QVEntry::kEntryTypeDrive, "", "")},
       R"([{"count":0,"length":0,"modified":0,"isPreviewable":false,"name":"link","parent_path":"Work","type":"drive"},
           {"count":0,"length":0,"modified":0,"isPreviewable":false,"type":"drive"},
           {"count":2,"length":0,"modified":0,"isPreviewable":false,"name":"Sub","parent_path":"Work","type":"folder"}])",
       "ok"},
      {"empty", {}, "", "error 400 entries is empty"},
      {"nothing the core takes", {Item(QVEntry::kEntryTypeNone, "fifo")}, "", "error 400 entries is empty"},
  };
  const auto entry = std::make_shared<QVEntry>("E1", "U1");
  for (const Case& c : cases) {
    core().ClearRequests();
    std::vector<std::string> heard;
    // The completion must have run exactly once by the time the call returns, since heard is
    // compared right after it.
    entry->addEntries(c.items, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    EXPECT_EQ(heard, std::vector<std::string>{c.heard}) << c.name;
    const std::vector<Json::Value> sent = core().RequestsOf("AGENT_ENTRY_ADD_ENTRIES");
    // An empty expected text means that the listing was refused before sending, so no request of
    // any type may have been recorded, not just none of this type.
    if (!*c.entries) {
      EXPECT_TRUE(core().requests().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0]["object_id"].asString(), "U1");
    EXPECT_EQ(sent[0]["item_id"].asString(), "E1");
    // The two sides are compared as JSON values: the order of keys and the spacing in the table do
    // not matter, but the order of the entries does.
    EXPECT_EQ(sent[0]["data"]["entries"], JsonOf(c.entries)) << c.name;
  }
  // The core's failure reaches the completion.
  core().Script("AGENT_ENTRY_ADD_ENTRIES",
                {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":0,"description":"parameter error : no entry"}})", {}, {}});
  std::vector<std::string> heard;
  entry->addEntries({file}, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  // The detail code 0 still counts as an error, because failure is told by the presence of the
  // QVError and not by its code.
  EXPECT_EQ(heard, std::vector<std::string>{"error 0 parameter error : no entry"});
}

// The scripted answer has three items, of which the one with an empty id is skipped. The children
// C1 and C2 keep the answer's order and take over the object id U1 of the entry that was read.
TEST_F(AgentModelsTest, ChildrenComeFromTheImmediateAnswerOnly) {
  const auto entry = std::make_shared<QVEntry>("E1", "U1");
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"entries":[{"id":"C1"},{"id":""},{"id":"C2"}]}})", {}, {}});
  std::vector<std::string> ids;
  for (const auto& child : entry->entries()) ids.push_back(child->uuid() + "@" + child->objectId());
  EXPECT_EQ(ids, (std::vector<std::string>{"C1@U1", "C2@U1"}));
  const std::vector<Json::Value> sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["item_id"].asString(), "E1");
  EXPECT_EQ(sent[0]["data"]["property"].asString(), "entries");
  core().Script("RETRIEVE_LIST", {10002, kFailed, {}, {}});
  // A failed read gives an empty list and not the children of the earlier successful read.
  EXPECT_TRUE(entry->entries().empty());
}

TEST_F(AgentModelsTest, ARemoteAgentListsImportsAndTakesItsAccessCode) {
  const auto agent = std::make_shared<QVAgent>("A1", "U1");
  const auto folder = std::make_shared<QVEntry>("F1", "U1");
  // The first answer is only pending, so the completions have to wait for the answers that
  // PlayLater() delivers.
  core().Script("AGENT_REQUEST_LIST_FOLDER", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {kSuccess, kSuccess}});
  std::vector<std::string> heard;
  const auto listed = [&heard](const QVErrorOpt& error, const std::shared_ptr<QVEntry>& entry) {
    heard.push_back(Heard(error) + " " + (entry ? entry->uuid() : "(none)"));
  };
  // Without a folder the agent stands for its own root: the request goes to item A1 and the
  // completion gets the agent back. The second call goes to item F1 and gets that folder.
  agent->listFolder(nullptr, listed);
  agent->listFolder(folder, listed);
  EXPECT_TRUE(heard.empty());
  core().PlayLater();
  EXPECT_EQ(heard, (std::vector<std::string>{"ok A1", "ok F1"}));
  std::vector<Json::Value> sent = core().RequestsOf("AGENT_REQUEST_LIST_FOLDER");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["item_id"].asString(), "A1");
  EXPECT_EQ(sent[1]["item_id"].asString(), "F1");
  EXPECT_EQ(sent[1]["object_id"].asString(), "U1");
  heard.clear();
  core().Script("AGENT_REQUEST_LIST_FOLDER", {10002, kFailed, {}, {}});
  agent->listFolder(folder, listed);
  // On failure the folder is withheld, hence "(none)", although the request named F1.
  EXPECT_EQ(heard, std::vector<std::string>{"error 40301 invalid passcode (none)"});

  // Two later answers are scripted for one import, a failure and then a success. Only the failure
  // may be heard, because the first final answer ends the command and its completion must not run
  // twice.
  core().Script("AGENT_REQUEST_UPLOAD_RESOURCE", {10001, "", {}, {kFailed, kSuccess}});
  heard.clear();
  int progressed = 0;
  agent->importEntry(folder, "B1", [&progressed](uint64_t, uint64_t) { ++progressed; },
                     [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  core().PlayLater();
  EXPECT_EQ(heard, std::vector<std::string>{"error 40301 invalid passcode"});
  EXPECT_EQ(progressed, 0);
  sent = core().RequestsOf("AGENT_REQUEST_UPLOAD_RESOURCE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["item_id"].asString(), "A1");
  // The whole data object is compared, so an additional key would fail the test too. The request
  // is addressed to the agent by item_id, while the entry to import travels in the data.
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"board_id":"B1","entry_id":"F1"})"));

  // Removing the code is a request of its own, so both calls are counted below.
  agent->setPasscode(std::nullopt);
  agent->setPasscode("s3cret");
  sent = core().RequestsOf("AGENT_REQUEST_SET_PASSCODE");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["data"]["passcode"].asString(), "");
  EXPECT_EQ(sent[1]["data"]["passcode"].asString(), "s3cret");
  EXPECT_EQ(sent[1]["item_id"].asString(), "A1");
}

// Writes down each report as its kind followed by the agent ids, for example "created A5", in the
// order in which the reports arrive.
struct AgentListener : QVAgentListModelDelegate {
  void Add(const std::string& what, const QVEntityList<QVAgent>& agents) {
    std::vector<std::string> ids;
    for (const auto& agent : agents) ids.push_back(agent->uuid());
    // The ids are sorted because the order of agents within one report is not what is tested.
    std::sort(ids.begin(), ids.end());
    std::string text = what;
    for (const std::string& id : ids) text += " " + id;
    heard.push_back(text);
  }
  void agentListModelDidCreateAgent(QVAgentListModel&, const QVEntityList<QVAgent>& a) override { Add("created", a); }
  void agentListModelDidModifyAgent(QVAgentListModel&, const QVEntityList<QVAgent>& a) override { Add("modified", a); }
  void agentListModelDidDeleteAgent(QVAgentListModel&, const QVEntityList<QVAgent>& a) override { Add("deleted", a); }
  std::vector<std::string> heard;
};

// Gives "id@object id" for each agent, sorted because agents() promises no order.
std::vector<std::string> Ids(const QVEntityList<QVAgent>& agents) {
  std::vector<std::string> ids;
  for (const auto& agent : agents) ids.push_back(agent->uuid() + "@" + agent->objectId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Covers the immediate fill, a mixed change and a deletion without effect. The agent with the
// empty id in the first answer is skipped, which leaves A1 and A2, both under the user's object
// id.
TEST_F(AgentModelsTest, TheUsersAgentsStayCurrentAndTheDelegateHearsInOrder) {
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"agents":[{"id":"A1"},{"id":""},{"id":"A2"}]}})", {}, {}});
  const auto listener = std::make_shared<AgentListener>();
  const auto model = QVAgentListModel::initWithDelegate(listener);
  EXPECT_EQ(model->uuid(), "U1");
  EXPECT_EQ(model->objectId(), "U1");
  EXPECT_EQ(Ids(model->agents()), (std::vector<std::string>{"A1@U1", "A2@U1"}));
  // A second read must not subscribe again, which the single RETRIEVE_LIST request below confirms.
  EXPECT_EQ(Ids(model->agents()).size(), 2u);
  std::vector<Json::Value> sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "U1");
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[0]["data"]["property"].asString(), "agents");
  // The immediate answer has filled the list by now, and yet the delegate must have heard nothing.
  EXPECT_TRUE(listener->heard.empty());
  // Later changes are delivered under the id of the subscribing request.
  const std::string id = sent[0]["request_id"].asString();

  // From A1 and A2, the deletion of A3 and the update of A4 are dropped as both are unknown, and
  // so is the addition without an id. A1 goes, A5 comes, and A2, which is updated and then added
  // again, is reported once as modified.
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"agents":[
      {"id":"A3","operation":"DELETE"},{"id":"A1","operation":"DELETE"},{"id":"A4","operation":"UPDATE"},
      {"id":"A2","operation":"UPDATE"},{"id":"A5","operation":"ADD"},{"id":"A2","operation":"ADD"},{"operation":"ADD"}]}})");
  // The reports come by kind, created before modified before deleted, although the answer names
  // the deletions first.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"created A5", "modified A2", "deleted A1"}));
  EXPECT_EQ(Ids(model->agents()), (std::vector<std::string>{"A2@U1", "A5@U1"}));
  // A deletion of an unknown agent changes nothing and tells nobody.
  listener->heard.clear();
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"agents":[{"id":"A9","operation":"DELETE"}]}})");
  EXPECT_TRUE(listener->heard.empty());
  EXPECT_EQ(Ids(model->agents()).size(), 2u);
}

// A refusal ends the subscription, so no change would ever come: whether the
// core refuses at once or later, the next read asks again and hears the new
// subscription's changes.
TEST_F(AgentModelsTest, ARefusedAgentListIsAskedForAgain) {
  constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})";
  constexpr char kFirst[] = R"({"code":"RESPONSE_SUCCESS","data":{"agents":[{"id":"A1"}]}})";
  constexpr char kSecond[] = R"({"code":"RESPONSE_SUCCESS","data":{"agents":[{"id":"A2"}]}})";
  struct Case {
    const char* name;
    bool refusedAtOnce;
    // What the first read returns: nothing when it is refused at once, A1 when the refusal comes
    // after a successful answer.
    std::vector<std::string> before;
  };
  for (const Case& c : {Case{"refused at once", true, {}}, Case{"refused later", false, {"A1@U1"}}}) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    core().Script("RETRIEVE_LIST", {10000, c.refusedAtOnce ? kRefused : kFirst, {}, {}});
    const auto listener = std::make_shared<AgentListener>();
    const auto model = QVAgentListModel::initWithDelegate(listener);
    EXPECT_EQ(Ids(model->agents()), c.before);
    const std::string first = core().Subscriptions().at(0)["request_id"].asString();
    // This refusal comes after the first fill, so it must both empty the list and allow a new
    // subscription.
    if (!c.refusedAtOnce) core().Play(first, kRefused);
    core().Script("RETRIEVE_LIST", {10000, kSecond, {}, {}});
    // Only A2 is left: the A1 of the ended subscription must not survive beside the new answer.
    EXPECT_EQ(Ids(model->agents()), std::vector<std::string>{"A2@U1"});
    const std::vector<Json::Value> sent = core().Subscriptions();
    ASSERT_EQ(sent.size(), 2u);
    // The change is played under the second request's id, to show that the new subscription has a
    // working handler.
    core().Play(sent[1]["request_id"].asString(),
                R"({"code":"RESPONSE_SUCCESS","data":{"agents":[{"id":"A3","operation":"ADD"}]}})");
    // Neither the refusal nor the second fill is reported to the delegate, so the addition of A3
    // is all it hears.
    EXPECT_EQ(listener->heard, std::vector<std::string>{"created A3"});
    EXPECT_EQ(Ids(model->agents()), (std::vector<std::string>{"A2@U1", "A3@U1"}));
    // The last reads came from the kept list, so no third subscription was sent.
    EXPECT_EQ(core().Subscriptions().size(), 2u);
  }
}

}  // namespace

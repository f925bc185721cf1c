// JSON answers and pushes of the core into the model layer: a signed-in
// model wrapper over a FakeCoreApi with a model of each of its folders open:
// the user's binder list, an open binder with its file list, the contacts,
// teams and a team, the profile, the file agents and the agent server, a
// to-do, a flow, a page, a signature page and its file, a live session, a meeting room
// and a meeting's status, the call logs, and a sign-in by e-mail.
//
// Input: lines, each the core's answer to the requests of one type, as the
// model tests' fake core recorded them ("TYPE ANSWER", answer_seeds.py), or
// "!" and a byte that picks one of the models' operations (kOperations), which
// sends its requests, or "=NAME VALUE": the JSON value the core gives from
// then on for the property NAME of every object the models have read it of
// (entities read most of what they show as typed properties). Before the models open, the core is told to answer each
// type's requests at once with the type's first answer (pending when that
// answer says so). Then the lines run in order: an operation runs and the
// answers kept for later arrive; an answer line is handed once more to the
// request of its type it stands for (the n-th answer of a type to the n-th
// request of that type, counted round), where the model waits for the rest
// of a pending answer or for the pushes of a subscription.
//
// In the fuzzer's build, a mutation of half the inputs changes one JSON
// answer as JSON (a value of another kind, a member dropped or added with a
// key the models read, an array entry doubled), so that each model's parse and
// merge of a list runs on answers of the right shape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/QVJsonUtility.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "model/agent/QVAgentListModel.h"
#include "model/agent/QVAgentListModelDelegate.h"
#include "model/agent/QVTarnelServerModel.h"
#include "model/agent/QVTarnelServerModelDelegate.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelDelegate.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVFlowModel.h"
#include "model/binder/QVFlowModelDelegate.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTodoModel.h"
#include "model/feed/QVTodoModelDelegate.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVLiveSessionModelDelegate.h"
#include "model/meet/QVMeetList.h"
#include "model/meet/QVMeetRoomModel.h"
#include "model/meet/QVMeetRoomModelDelegate.h"
#include "model/meet/QVMeetStatusModel.h"
#include "model/meet/QVMeetStatusModelDelegate.h"
#include "model/meet/QVUserCallLogModel.h"
#include "model/member/QVTeam.h"
#include "model/page/QVPageModel.h"
#include "model/page/QVPageModelDelegate.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignPageModel.h"
#include "model/user/QVContactListModel.h"
#include "model/user/QVContactListModelDelegate.h"
#include "model/user/QVTeamModel.h"
#include "model/user/QVTeamModelDelegate.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr char kBinder[] = "B0000000000000000000001";

template <class T>
std::shared_ptr<T> Heard() {
  return std::make_shared<T>();
}

// A model of each folder of the model layer, as the windows hold them after
// sign-in, each with a delegate that hears everything.
struct Models {
  Models()
      : binders(QVBinderListModel::initWithDelegate(bindersHeard)),
        binder(QVBinderModel::initWithBinderID(kBinder, binderHeard)),
        contacts(QVContactListModel::initWithDelegate(contactsHeard)),
        profile(QVUserProfileModel::initWithDelegate(profileHeard)),
        team(QVTeamModel::initWithDelegate(teamHeard, std::make_shared<QVTeam>("T1", "U0000000000000000000001"))),
        agents(QVAgentListModel::initWithDelegate(agentsHeard)),
        agentServer(QVTarnelServerModel::init()),
        todo(QVTodoModel::initWithTodo(std::make_shared<QVTodo>("50", kBinder), todoHeard)),
        flow(QVFlowModel::initWithFlow(std::make_shared<QVFlow>("70", kBinder))),
        page(QVPageModel::initWithPage(std::make_shared<QVPage>("10", kBinder), pageHeard)),
        signPage(QVSignPageModel::initWithPage(std::make_shared<QVPage>("81", kBinder), pageHeard)),
        liveSession(QVLiveSessionModel::createWithBinderId(binderHeard, sessionHeard, kBinder)),
        meetRoom(QVMeetRoomModel::create("M1", roomHeard)),
        meetStatus(QVMeetStatusModel::create(statusHeard, "sk1", kBinder)),
        callLogs(QVUserCallLogModel::initWithDelegate(callLogsHeard)) {
    agentServer->setDelegate(agentServerHeard);
    flow->setDelegate(flowHeard);
    Read();
  }
  // The reads a window makes when it shows.
  void Read() {
    contacts->subscribeContactsWithCompletion([](const auto&...) {});
    contacts->contacts();
    contacts->teams();
    contacts->bots();
    binder->filesInFolder(nullptr);
    binder->pagesInFolder(nullptr);
    callLogs->userCallLogs();
    login->loginWithEmail("ada@example.test", "lovelace-1815", [](const auto&...) {});
    login->fetchAppConfigsWithToken(std::nullopt, "client", [](const auto&...) {});
  }

  std::shared_ptr<QVBinderListModelDelegate> bindersHeard = Heard<QVBinderListModelDelegate>();
  std::shared_ptr<QVBinderModelDelegate> binderHeard = Heard<QVBinderModelDelegate>();
  std::shared_ptr<QVContactListModelDelegate> contactsHeard = Heard<QVContactListModelDelegate>();
  std::shared_ptr<QVUserProfileModelDelegate> profileHeard = Heard<QVUserProfileModelDelegate>();
  std::shared_ptr<QVTeamModelDelegate> teamHeard = Heard<QVTeamModelDelegate>();
  std::shared_ptr<QVAgentListModelDelegate> agentsHeard = Heard<QVAgentListModelDelegate>();
  std::shared_ptr<QVTarnelServerModelDelegate> agentServerHeard = Heard<QVTarnelServerModelDelegate>();
  std::shared_ptr<QVTodoModelDelegate> todoHeard = Heard<QVTodoModelDelegate>();
  std::shared_ptr<QVFlowModelDelegate> flowHeard = Heard<QVFlowModelDelegate>();
  std::shared_ptr<QVPageModelDelegate> pageHeard = Heard<QVPageModelDelegate>();
  std::shared_ptr<QVLiveSessionModelDelegate> sessionHeard = Heard<QVLiveSessionModelDelegate>();
  std::shared_ptr<QVMeetRoomModelDelegate> roomHeard = Heard<QVMeetRoomModelDelegate>();
  std::shared_ptr<QVMeetStatusModelDelegate> statusHeard = Heard<QVMeetStatusModelDelegate>();
  std::shared_ptr<QVUserCallLogDelegate> callLogsHeard = Heard<QVUserCallLogDelegate>();
  std::shared_ptr<QVBinderListModel> binders;
  std::shared_ptr<QVBinderModel> binder;
  std::shared_ptr<QVContactListModel> contacts;
  std::shared_ptr<QVUserProfileModel> profile;
  std::shared_ptr<QVTeamModel> team;
  std::shared_ptr<QVAgentListModel> agents;
  std::shared_ptr<QVTarnelServerModel> agentServer;
  std::shared_ptr<QVTodoModel> todo;
  std::shared_ptr<QVFlowModel> flow;
  std::shared_ptr<QVPageModel> page;
  std::shared_ptr<QVSignPageModel> signPage;
  std::shared_ptr<QVLiveSessionModel> liveSession;
  std::shared_ptr<QVMeetRoomModel> meetRoom;
  std::shared_ptr<QVMeetStatusModel> meetStatus;
  std::shared_ptr<QVUserCallLogModel> callLogs;
  std::shared_ptr<QVSignFile> signFile = std::make_shared<QVSignFile>("80", kBinder);
  std::shared_ptr<QVRegisterLoginModel> login = std::make_shared<QVRegisterLoginModel>();
};

// What a completion hears is of no interest here: the answer's reading is.
constexpr auto kIgnore = [](auto&&...) {};

template <class List>
auto First(const List& list) {
  return list.empty() ? nullptr : list.front();
}

// The models' operations a line "!" picks: reads that subscribe or load, and
// changes whose answers the models read back.
using Operation = void (*)(Models& m);
constexpr Operation kOperations[] = {
    [](Models& m) { m.Read(); },
    // The binder list.
    [](Models& m) { (*m.binders)->binders(); },
    [](Models& m) { (*m.binders)->bindersExceptMeet(); },
    [](Models& m) { (*m.binders)->categories(); },
    [](Models& m) { QVMeetList::of(*m.binders)->subscribeMeetsWithCompletion(kIgnore); },
    [](Models& m) { QVMeetList::of(*m.binders)->meetsFromTimeStamp(0, UINT64_MAX); },
    [](Models& m) { (*m.binders)->createBinderWithName("Plans", false, kIgnore); },
    [](Models& m) { (*m.binders)->createCategoryWithName("Work", kIgnore); },
    [](Models& m) { QVMeetList::of(*m.binders)->fetchBinderWithMeetSessionKey("sk1", kIgnore); },
    [](Models& m) { (*m.binders)->searchBinderWithKeyword("plan", kIgnore); },
    [](Models& m) { (*m.binders)->acceptBinderWithId(kBinder, kIgnore); },
    // The open binder.
    [](Models& m) { m.binder->reloadBinderWithCompletion(); },
    [](Models& m) { (*m.binder)->members(); },
    [](Models& m) { (*m.binder)->tags(); },
    [](Models& m) { (*m.binder)->allComments(); },
    [](Models& m) { (*m.binder)->todos(); },
    [](Models& m) { (*m.binder)->loadAllTodo(); },
    [](Models& m) { (*m.binder)->transactions(); },
    [](Models& m) { (*m.binder)->subscribeFeedsWithCompletion(kIgnore); },
    [](Models& m) { (*m.binder)->favoriteFeeds(); },
    [](Models& m) { (*m.binder)->mentionMeFeeds(); },
    [](Models& m) { (*m.binder)->pendingInvites(); },
    [](Models& m) { (*m.binder)->allMeetResources(); },
    [](Models& m) { (*m.binder)->fetchMembersWithCompletionHandler(kIgnore); },
    [](Models& m) { (*m.binder)->fetchCoverPathWithCompletionHandler(kIgnore); },
    [](Models& m) { (*m.binder)->createInstantComment("hello", kIgnore); },
    [](Models& m) { (*m.binder)->renameBinderWithName("Renamed", kIgnore); },
    [](Models& m) { (*m.binder)->clearUnreadMessagesWithCompletion(kIgnore); },
    [](Models& m) {
      if (auto comment = First((*m.binder)->allComments())) (*m.binder)->deleteComment(comment->uuid(), kIgnore);
    },
    [](Models& m) {
      if (auto todo = First((*m.binder)->todos())) (*m.binder)->deleteTodo(todo, kIgnore);
    },
    [](Models& m) {
      if (auto member = First((*m.binder)->members().value_or(QVEntityList<QVBinderMember>())))
        (*m.binder)->expelBinderMember(member, kIgnore);
    },
    // Contacts, the profile and a team.
    [](Models& m) { m.contacts->searchContactsWithKeyword("ada"); },
    [](Models& m) { m.contacts->orgTeams(); },
    [](Models& m) { m.contacts->topBizGroupUnits(); },
    [](Models& m) { m.contacts->addContactWithEmail("grace@example.test", kIgnore); },
    [](Models& m) { m.contacts->createTeamWithName("Team", kIgnore); },
    [](Models& m) { m.contacts->lookupRegisterStatus("grace@example.test", kIgnore); },
    [](Models& m) { m.contacts->fetchSharedBindrsOfContactWithUserId("U2", kIgnore); },
    [](Models& m) {
      if (auto contact = First(m.contacts->contacts())) m.contacts->deleteContact(contact, kIgnore);
    },
    [](Models& m) { m.profile->tags(); },
    [](Models& m) { m.profile->orgTagsInfo(); },
    [](Models& m) { m.profile->mentionMeBinder(); },
    [](Models& m) { m.profile->publicBinders(); },
    [](Models& m) { m.profile->publicTeams(); },
    [](Models& m) { m.profile->subscribeMentionMeBinderWithCompletion(kIgnore); },
    [](Models& m) { m.profile->subscribeFavoriteFeedsWithCompletion(kIgnore); },
    [](Models& m) { m.profile->subscribeUser(); },
    [](Models& m) { m.profile->subscribeGroup(); },
    [](Models& m) { m.profile->subscribeAuditLogWithCompletionHandler(kIgnore); },
    [](Models& m) { m.profile->fetchUserCapWithCompletionHandler(kIgnore); },
    [](Models& m) { m.profile->fetchGlobalServicesWithCompletionHandler(kIgnore); },
    [](Models& m) { m.profile->fetchUserSignatureWithCompletion(kIgnore); },
    [](Models& m) { m.profile->fetchAppConfigResourceWithName("logo", kIgnore); },
    [](Models& m) { m.team->subscribe(); },
    [](Models& m) { m.team->teamMembers(); },
    [](Models& m) { m.team->renameTeamWithName("Renamed", kIgnore); },
    // File agents.
    [](Models& m) { m.agents->agents(); },
    [](Models& m) { m.agentServer->registerAgentWithCompletionHandler(kIgnore); },
    [](Models& m) { m.agentServer->updateAgentWithCompletionHandler(kIgnore); },
    // A to-do, a flow, a page and a signature page.
    [](Models& m) { m.todo->subscribe(); },
    [](Models& m) { m.todo->comments(); },
    [](Models& m) { m.todo->references(); },
    [](Models& m) { m.todo->activities(); },
    [](Models& m) { m.todo->markCompleteWithFlag(true, kIgnore); },
    [](Models& m) { m.flow->subscribe(); },
    [](Models& m) { m.flow->activities(); },
    [](Models& m) { m.flow->references(); },
    [](Models& m) { m.flow->modifyBookmarkState(true, kIgnore); },
    [](Models& m) { m.page->subscribe(); },
    [](Models& m) { m.page->elements(); },
    [](Models& m) { m.page->pagePositionComments(); },
    [](Models& m) { m.page->requestPageEditorLockWithCompletion(kIgnore); },
    [](Models& m) { m.signPage->subscribe(); },
    [](Models& m) { m.signPage->elements(); },
    // Files and pages of the binder, and a signature file.
    [](Models& m) {
      if (auto page = First(m.binder->pagesInFolder(nullptr))) {
        page->fetchThumbnailPathWithProgressHandler(kIgnore, kIgnore);
        page->fetchVectorPathWithProgressHandler(kIgnore, kIgnore);
      }
    },
    [](Models& m) {
      if (auto page = First(m.binder->pagesInFolder(nullptr))) page->createCommentWithText("note", kIgnore);
    },
    [](Models& m) {
      if (auto file = First(m.binder->filesInFolder(nullptr))) file->updateWithNewName("Renamed.pdf", kIgnore);
    },
    [](Models& m) {
      m.signFile->orderedSignees();
      m.signFile->signatureCreator();
      m.signFile->canSignByMe();
      m.signFile->unfinishedSignToMeElements();
    },
    [](Models& m) { m.signFile->createSigneeWithEmail("grace@example.test", kIgnore); },
    // Meetings.
    [](Models& m) { m.meetRoom->subscribe(); },
    [](Models& m) { m.meetRoom->allWaitingRosters(); },
    [](Models& m) { m.meetRoom->joinRoomWithName("Ada", kIgnore); },
    [](Models& m) { m.meetStatus->subscribe(); },
    [](Models& m) {
      m.liveSession->audioEdgeServers();
      m.liveSession->telephoneNumbers();
      m.liveSession->sessionKey();
    },
    [](Models& m) {
      if (auto log = First(m.callLogs->userCallLogs().value_or(QVEntityList<QVUserCallLog>())))
        m.callLogs->deleteUserCallLog(log, kIgnore);
    },
};

// The input's lines: answers by request type, properties and operations.
struct Line {
  std::string type;  // empty for an operation; "=NAME" for a property
  std::string answer;
  unsigned char operation = 0;
};

// The property's value for every (object, item) the models read it of.
void SetProperty(qvtest::FakeCoreApi& core, const std::string& name, const std::string& text) {
  Json::Value value;
  if (!QVJsonUtility::ParseJson(text, value)) return;
  std::set<std::pair<std::string, std::string>> owners;
  for (const auto& [object, item, read] : core.reads) {
    if (read == name) owners.emplace(object, item);
  }
  for (const auto& [object, item] : owners) core.SetProperty(object, item, name, value);
}

std::vector<Line> Lines(std::string_view input) {
  std::vector<Line> lines;
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.size() >= 2 && line[0] == '!') {
      lines.push_back({{}, {}, static_cast<unsigned char>(line[1])});
      continue;
    }
    const size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) continue;
    lines.push_back({std::string(line.substr(0, space)), std::string(line.substr(space + 1))});
  }
  return lines;
}

// The core's reply at once to a type's requests: its first answer, pending
// when it says so.
qvtest::FakeCoreApi::Reply ReplyAtOnce(const std::string& answer) {
  const bool pending = answer.find("\"RESPONSE_PENDING\"") != std::string::npos;
  return {pending ? 10001 : 10000, answer, {}, {}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvfuzz::KeepTemporaryFilesInOwnFolder("qvmodel");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Line> lines = Lines(std::string_view(reinterpret_cast<const char*>(data), size));
  std::map<std::string, qvtest::FakeCoreApi::Reply> atOnce;
  for (const Line& line : lines) {
    if (!line.type.empty() && line.type[0] != '=') atOnce.try_emplace(line.type, ReplyAtOnce(line.answer));
  }
  qvtest::FakeModelCore model(qvtest::FakeModelCore::TestConfigure(), nullptr, [&](qvtest::FakeCoreApi& core) {
    for (const auto& [type, reply] : atOnce) core.Script(type, reply);
  });
  model.signIn("U0000000000000000000001");
  auto models = std::make_unique<Models>();
  std::map<std::string, size_t> answered;  // answers of a type handed on so far
  for (const Line& line : lines) {
    if (!model.hasCore()) break;
    if (line.type.empty()) {
      kOperations[line.operation % std::size(kOperations)](*models);
      if (model.hasCore()) model.core().PlayLater();
      continue;
    }
    if (line.type[0] == '=') {
      SetProperty(model.core(), line.type.substr(1), line.answer);
      continue;
    }
    std::vector<std::string> ids;
    for (const auto& request : model.core().requests()) {
      if (request.json.isObject() && request.json["type"].asString() == line.type) ids.push_back(request.requestId);
    }
    const size_t nth = answered[line.type]++;
    if (!ids.empty()) model.core().Play(ids[nth % ids.size()], line.answer);
  }
  models.reset();
  QVBinderModelImp::releaseAllInstance();
  return 0;
}

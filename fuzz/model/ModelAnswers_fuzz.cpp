// JSON answers and pushes of the core into the model layer: a signed-in
// model wrapper over a FakeCoreApi with a model of each of its folders open:
// the user's binder list, an open binder with its file list, the contacts,
// teams and a team, the profile, the file agents and the agent server, a
// to-do, a flow, a page and a signature page, a live session, a meeting room
// and a meeting's status, the call logs, and a sign-in by e-mail.
//
// Input: lines. The first byte of a line picks one of the requests the model
// layer has sent so far (modulo their number); the rest of the line is handed
// to the model layer as the core's answer under that request's id. A line
// that starts with '~' runs the models' list reads again instead, which
// sends more requests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agent/QVAgentListModel.h"
#include "agent/QVAgentListModelDelegate.h"
#include "agent/QVTarnelServerModel.h"
#include "agent/QVTarnelServerModelDelegate.h"
#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelDelegate.h"
#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "binder/QVFlowModel.h"
#include "binder/QVFlowModelDelegate.h"
#include "fakes/FakeModelCore.h"
#include "feed/QVFlow.h"
#include "feed/QVTodo.h"
#include "feed/QVTodoModel.h"
#include "feed/QVTodoModelDelegate.h"
#include "file/QVPage.h"
#include "login/QVRegisterLoginModel.h"
#include "meet/QVLiveSessionModel.h"
#include "meet/QVLiveSessionModelDelegate.h"
#include "meet/QVMeetRoomModel.h"
#include "meet/QVMeetRoomModelDelegate.h"
#include "meet/QVMeetStatusModel.h"
#include "meet/QVMeetStatusModelDelegate.h"
#include "meet/QVUserCallLogModel.h"
#include "member/QVTeam.h"
#include "page/QVPageModel.h"
#include "page/QVPageModelDelegate.h"
#include "sign/QVSignPageModel.h"
#include "user/QVContactListModel.h"
#include "user/QVContactListModelDelegate.h"
#include "user/QVUserProfileModel.h"
#include "user/QVTeamModel.h"
#include "user/QVTeamModelDelegate.h"
#include "user/QVUserProfileModelDelegate.h"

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
  std::shared_ptr<QVRegisterLoginModel> login = std::make_shared<QVRegisterLoginModel>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  qvtest::FakeModelCore model;
  model.signIn("U0000000000000000000001");
  auto models = std::make_unique<Models>();
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty() || !model.hasCore()) continue;
    if (line[0] == '~') {
      models->Read();
      continue;
    }
    const auto& requests = model.core().requests();
    const std::string& requestId =
        requests.empty() ? model.wrapper->userStateRequestId()
                         : requests[static_cast<unsigned char>(line[0]) % requests.size()].requestId;
    model.core().Play(requestId, std::string(line.substr(1)));
  }
  models.reset();
  QVBinderModelImp::releaseAllInstance();
  return 0;
}

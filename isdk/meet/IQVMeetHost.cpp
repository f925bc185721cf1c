/*
 * Gives meeting code one place to ask for session, user, network and zone data without reaching
 * for the object manager itself. Get returns the installed host if there is one, and otherwise a
 * default that forwards each call to the object manager. Without a manager the default answers
 * with empty strings, false or a fallback zone.
 */
#include "meet/IQVMeetHost.h"

#include "base/Singleton.h"
#include "meet/CQVMeet.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"

namespace {

// The object manager as a meeting's host; every call reads the manager anew,
// so the host outlives a manager that goes.
class ManagerMeetHost : public IQVMeetHost {
 public:
  void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) override {
    if (QVObjectMgr* manager = Manager()) manager->GetBoardSubscribers(board_id, out);
  }
  std::string GetSessionId() override {
    QVObjectMgr* manager = Manager();
    return manager ? manager->GetSessionId() : std::string();
  }
  std::string GetCurrentUserId() override {
    QVObjectMgr* manager = Manager();
    return manager ? manager->GetCurrentUserId() : std::string();
  }
  bool IsNetworkConnected() override {
    QVObjectMgr* manager = Manager();
    return manager && manager->IsNetworkConnected();
  }
  std::string GetZone() override {
    QVObjectMgr* manager = Manager();
    return manager ? manager->GetZone() : std::string("us");
  }
  std::string GetPersonalRoomSessionKey() override {
    QVObjectMgr* manager = Manager();
    if (!manager || !manager->GetCurrentUser()) return std::string();
    return manager->GetCurrentUser()->GetPersonalRoomSessionKey();
  }
  bool IsNetworkReachable() override {
    QVObjectMgr* manager = Manager();
    return manager && manager->IsNetworkReachable();
  }
  std::string GetCurrentMeetKey() override {
    QVObjectMgr* manager = Manager();
    return manager ? manager->GetCurrentMeetKey() : std::string();
  }
  std::string GetMeetKeyOfObject(const std::string& object_id) override {
    QVObjectMgr* manager = Manager();
    // An object that is not a meeting fails the cast and ends in an empty key, just like an
    // unknown id.
    auto meet = manager ? std::dynamic_pointer_cast<CQVMeet>(manager->GetObjectById(object_id)) : nullptr;
    return meet ? meet->GetMeetKey() : std::string();
  }
  void WriteMeetLog(const std::string& meet_key, const std::string& text, const char* function, int line) override {
    // The text is passed as an argument to a fixed format, so a percent sign in it is not read as
    // a directive.
    if (QVObjectMgr* manager = Manager()) manager->WriteMeetLog(meet_key, "%s", function, line, text.c_str());
  }

 private:
  static QVObjectMgr* Manager() { return quorvel::Singleton<QVObjectMgr>::Instance(); }
};

IQVMeetHost* g_installed = nullptr;

}  // namespace

IQVMeetHost* IQVMeetHost::Get() {
  static ManagerMeetHost manager_host;
  return g_installed ? g_installed : &manager_host;
}

// The host is not owned and must stay alive while it is installed. Null brings back the default.
void IQVMeetHost::Install(IQVMeetHost* host) { g_installed = host; }

/*
 * Answers a meeting's questions by passing each one to the object manager that the singleton holds
 * at that moment. Nothing is kept between calls. Without a manager the string getters return an
 * empty string, except for the zone, the checks return false and the output map stays untouched.
 */
#include "core/objects/QVMeetHost.h"

#include "core/meet/CQVMeet.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/user/CQVUser.h"

namespace {

QVObjectMgr* Manager() { return quorvel::Singleton<QVObjectMgr>::Instance(); }

}  // namespace

void QVMeetHost::GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) {
  if (QVObjectMgr* manager = Manager()) manager->GetBoardSubscribers(board_id, out);
}

std::string QVMeetHost::GetSessionId() {
  QVObjectMgr* manager = Manager();
  return manager ? manager->GetSessionId() : std::string();
}

std::string QVMeetHost::GetCurrentUserId() {
  QVObjectMgr* manager = Manager();
  return manager ? manager->GetCurrentUserId() : std::string();
}

bool QVMeetHost::IsNetworkConnected() {
  QVObjectMgr* manager = Manager();
  return manager && manager->IsNetworkConnected();
}

std::string QVMeetHost::GetZone() {
  QVObjectMgr* manager = Manager();
  return manager ? manager->GetZone() : std::string("us");
}

std::string QVMeetHost::GetPersonalRoomSessionKey() {
  QVObjectMgr* manager = Manager();
  // A manager exists before a login gives it a user, so both are tested.
  if (!manager || !manager->GetCurrentUser()) return std::string();
  return manager->GetCurrentUser()->GetPersonalRoomSessionKey();
}

bool QVMeetHost::IsNetworkReachable() {
  QVObjectMgr* manager = Manager();
  return manager && manager->IsNetworkReachable();
}

std::string QVMeetHost::GetCurrentMeetKey() {
  QVObjectMgr* manager = Manager();
  return manager ? manager->GetCurrentMeetKey() : std::string();
}

std::string QVMeetHost::GetMeetKeyOfObject(const std::string& object_id) {
  QVObjectMgr* manager = Manager();
  // A missing object and one that is no meeting both cast to null and give the same empty key.
  auto meet = manager ? std::dynamic_pointer_cast<CQVMeet>(manager->GetObjectById(object_id)) : nullptr;
  return meet ? meet->GetMeetKey() : std::string();
}

void QVMeetHost::WriteMeetLog(const std::string& meet_key, const std::string& text, const char* function, int line) {
  // Passed as an argument of "%s", so that a percent sign in the text is not read as a format.
  if (QVObjectMgr* manager = Manager()) manager->WriteMeetLog(meet_key, "%s", function, line, text.c_str());
}

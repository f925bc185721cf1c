// A session delegate for tests of the live session models that writes down
// each call as "<method> <arguments>", and the scripts that open a live
// session over a FakeCoreApi.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/file/QVPage.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVSessionRoster.h"
#include "testing/fakes/FakeCoreApi.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace qvtest {

// Each override adds one line to calls, in the order heard. The session passed in is not written
// down, so a recorder shared by two sessions could not tell their calls apart.
struct LiveSessionRecorder : QVLiveSessionModelDelegate {
  // A null entity becomes "(none)", so a test can expect a missing roster or page as text instead
  // of crashing on it.
  static std::string IdOf(const std::shared_ptr<QVEntryBase>& entity) { return entity ? entity->uuid() : "(none)"; }
  // The opening bracket makes the size 1, so the first id gets no comma: ids a and b give "[a,b]",
  // and an empty list gives "[]". Entries are dereferenced directly, so unlike in IdOf none may be
  // null.
  static std::string IdsOf(const Rosters& rosters) {
    std::string ids = "[";
    for (const auto& roster : rosters) ids += (ids.size() > 1 ? "," : "") + roster->uuid();
    return ids + "]";
  }
  void Add(std::string call) { calls.push_back(std::move(call)); }
  // The common line format of the audio, video and desktop share calls, with what in front: "audio
  // start", id c1, address h1, port 5000 and token t give "audio start c1 h1 5000 t". An empty
  // field still gets its separating space, so two spaces then follow each other.
  void Conference(const char* what, const std::string& id, const std::string& address, uint64_t port,
                  const std::string& token) {
    Add(std::string(what) + " " + id + " " + address + " " + std::to_string(port) + " " + token);
  }

  void liveSessionModelDidRosterEnter(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>& r) override {
    Add("enter " + IdOf(r));
  }
  void liveSessionModelDidRosterUpdate(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>& r) override {
    Add("update " + IdOf(r));
  }
  void liveSessionModelDidRosterLeft(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>& r) override {
    Add("left " + IdOf(r));
  }
  void liveSessionModelDidRosterEnterRosterUpdateRosterLeft(QVLiveSessionModel&, const Rosters& entered,
                                                           const Rosters& updated, const Rosters& left) override {
    // The lists keep the order entered, updated, left, and empty ones are still written: a single
    // roster r1 entering gives "rosters [r1] [] []". The different first word keeps this batch
    // call apart from the single "enter", "update" and "left" lines.
    Add("rosters " + IdsOf(entered) + " " + IdsOf(updated) + " " + IdsOf(left));
  }
  // This is the session itself; a change of one roster reads "update" followed by its id.
  void liveSessionModelDidUpdate(QVLiveSessionModel&) override { Add("updated"); }
  void liveSessionModelExpired(QVLiveSessionModel&) override { Add("expired"); }
  void liveSessionModelDidPageSharingStart(QVLiveSessionModel&) override { Add("sharing start"); }
  void liveSessionModelDidPageSharingStop(QVLiveSessionModel&) override { Add("sharing stop"); }
  void liveSessionModelDidPageSwitch(QVLiveSessionModel&, const std::shared_ptr<QVPage>& page) override {
    Add("page switch " + IdOf(page));
  }
  void liveSessionModelDidLaserPointerClear(QVLiveSessionModel&) override { Add("laser clear"); }
  void liveSessionModelDidLaserPointerMove(QVLiveSessionModel&, uint64_t x, uint64_t y) override {
    Add("laser " + std::to_string(x) + " " + std::to_string(y));
  }
  void liveSessionModelDidAudioMutedByHost(QVLiveSessionModel&) override { Add("muted by host"); }
  void liveSessionModelDidAudioUnMutedByHost(QVLiveSessionModel&) override { Add("unmuted by host"); }
  void liveSessionModelDidHostChanged(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>& r) override {
    Add("host " + IdOf(r));
  }
  void liveSessionModelDidPresenterChanged(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>& r) override {
    Add("presenter " + IdOf(r));
  }
  void liveSessionModelUpdateWithVideoStatus(QVLiveSessionModel&, uint64_t status, uint64_t timestamp,
                                             const std::shared_ptr<QVPage>& page) override {
    // Status, timestamp and page id, so status 1 at 2500 without a page gives "video status 1 2500
    // (none)". The call below, which has only a status, starts with "session video" to stay
    // distinct.
    Add("video status " + std::to_string(status) + " " + std::to_string(timestamp) + " " + IdOf(page));
  }
  void liveSessionModelDidUpdateVideoStatus(QVLiveSessionModel&, uint64_t status) override {
    Add("session video " + std::to_string(status));
  }
  void liveSessionModelDidAudioConfStart(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                         uint64_t port, const std::string& token) override {
    Conference("audio start", id, address, port, token);
  }
  void liveSessionModelDidAudioConfUpdated(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                           uint64_t port, const std::string& token) override {
    Conference("audio update", id, address, port, token);
  }
  void liveSessionModelDidAudioConfEnd(QVLiveSessionModel&) override { Add("audio end"); }
  void liveSessionModelDidVideoConfStart(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                         uint64_t port, const std::string& token) override {
    Conference("video start", id, address, port, token);
  }
  void liveSessionModelDidVideoConfUpdated(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                           uint64_t port, const std::string& token) override {
    Conference("video update", id, address, port, token);
  }
  void liveSessionModelDidVideoConfEnd(QVLiveSessionModel&) override { Add("video end"); }
  void liveSessionModelDidDesktopShareStart(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                            const std::string& ip, uint64_t port, const std::string& token) override {
    // The ip travels in the prefix because Conference has no parameter for it, so it stands before
    // the id: "ds start <ip> <id> <address> <port> <token>". The temporary string lives until the
    // call ends, and Conference copies the text, so the pointer stays valid long enough.
    Conference(("ds start " + ip).c_str(), id, address, port, token);
  }
  void liveSessionModelDidDesktopShareUpdate(QVLiveSessionModel&, const std::string& id, const std::string& address,
                                             const std::string& ip, uint64_t port, const std::string& token) override {
    Conference(("ds update " + ip).c_str(), id, address, port, token);
  }
  void liveSessionModelDidDesktopShareStatusChanged(QVLiveSessionModel&, uint64_t status,
                                                    const std::string& pageId) override {
    // An empty pageId leaves a space at the end, as in "ds status 2 ", and the expected text has
    // to include it.
    Add("ds status " + std::to_string(status) + " " + pageId);
  }
  void liveSessionModeldidDesktopShareConfEnd(QVLiveSessionModel&) override { Add("ds end"); }
  void liveSessionModeldidDesktopShareAnnotationStart(QVLiveSessionModel&) override { Add("annotation on"); }
  void liveSessionModeldidDesktopShareAnnotationEnd(QVLiveSessionModel&) override { Add("annotation off"); }
  void liveSessionModelDidRecordingStatusChanged(QVLiveSessionModel&, uint64_t status) override {
    Add("recording " + std::to_string(status));
  }
  void liveSessionModelLockStateDidChanged(QVLiveSessionModel&) override { Add("lock"); }
  void liveSessionModelUpdateSessionElapsedTime(QVLiveSessionModel&, uint64_t milliseconds) override {
    // Written in milliseconds as received, without rounding, so 1500 gives "elapsed 1500".
    Add("elapsed " + std::to_string(milliseconds));
  }
  void liveSessionModelDidDisconnected(QVLiveSessionModel&) override { Add("disconnected"); }
  void liveSessionModelDidConnected(QVLiveSessionModel&) override { Add("connected"); }
  void liveSessionModelDidEnd(QVLiveSessionModel&, const QVErrorOpt& error) override {
    // The wording after "end" comes from HeardWithText, so a change there also changes the lines
    // that tests expect here.
    Add("end " + HeardWithText(error));
  }

  // Nothing here empties the list. A test that wants only the calls of its next step clears it
  // first, otherwise those from opening the session remain in front.
  std::vector<std::string> calls;
};

// A session already running in binderId whose binder stays loading.
inline std::shared_ptr<QVLiveSessionModel> OpenRunningSession(FakeCoreApi& core, const std::string& binderId,
                                                              const std::shared_ptr<LiveSessionRecorder>& recorder) {
  // Both scripts are set before the model is created, so the answers are in place whenever it
  // asks. The first says the binder is not subscribed yet, and the second leaves the subscription
  // pending, which keeps the binder loading.
  core.Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  core.Script("SUBSCRIBE_BOARD", {10001, kPending, {}, {}});
  // The caller keeps its own pointer to the recorder and reads calls through it.
  return QVLiveSessionModel::createWithBinderId(nullptr, recorder, binderId);
}

// A meeting event list as an update's data.
inline QVISDKResponseData EventsOf(const std::string& eventsJson) {
  // Wraps the bare list in the object that carries it, so a test writes only the array: [{"a":1}]
  // becomes {"event":[{"a":1}]}.
  Json::Value data(Json::objectValue);
  data["event"] = JsonOf(eventsJson);
  return QVISDKResponseData(data);
}

}  // namespace qvtest

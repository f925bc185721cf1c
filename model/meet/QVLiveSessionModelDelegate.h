// What a live session tells the screen that hosts it. Every method is
// optional: the defaults do nothing. The model is always the first argument.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"
#include "model/records/QVError.h"

// Forward declarations are enough because this header only passes these types by reference or
// inside shared pointers and lists. A screen that uses their members has to include their headers.
class QVLiveSessionModel;
class QVPage;
class QVSessionRoster;

// A screen derives from this class and overrides only what it shows. The empty bodies let a method
// be added without breaking existing screens, but they also hide mistakes: an override whose name
// or parameters differ slightly is simply never called, so mark each one with override.
class QVLiveSessionModelDelegate {
 public:
  using Rosters = QVEntityList<QVSessionRoster>;
  // Virtual so that a screen can be destroyed through a pointer to this base.
  virtual ~QVLiveSessionModelDelegate() = default;

  // ---- Rosters ----
  virtual void liveSessionModelDidRosterEnter(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) {}
  virtual void liveSessionModelDidRosterUpdate(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) {}
  virtual void liveSessionModelDidRosterLeft(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) {}
  // Once per roster update, also when all three are empty.
  virtual void liveSessionModelDidRosterEnterRosterUpdateRosterLeft(QVLiveSessionModel&, const Rosters& /*entered*/,
                                                                   const Rosters& /*updated*/,
                                                                   const Rosters& /*left*/) {}

  // ---- Events ----
  virtual void liveSessionModelDidUpdate(QVLiveSessionModel&) {}
  virtual void liveSessionModelExpired(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidPageSharingStart(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidPageSharingStop(QVLiveSessionModel&) {}
  // Null when the binder holds no such page.
  virtual void liveSessionModelDidPageSwitch(QVLiveSessionModel&, const std::shared_ptr<QVPage>&) {}
  virtual void liveSessionModelDidLaserPointerClear(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidLaserPointerMove(QVLiveSessionModel&, uint64_t /*x*/, uint64_t /*y*/) {}
  // The mute command makes this call after its completion, only when the core accepted a list that
  // included the user. For a list of the user and R2 it comes once; for R2 alone that command does
  // not make it.
  virtual void liveSessionModelDidAudioMutedByHost(QVLiveSessionModel&) {}
  // The counterpart for unmuting, under the same conditions.
  virtual void liveSessionModelDidAudioUnMutedByHost(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidHostChanged(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) {}
  virtual void liveSessionModelDidPresenterChanged(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) {}
  virtual void liveSessionModelUpdateWithVideoStatus(QVLiveSessionModel&, uint64_t /*status*/, uint64_t /*timestamp*/,
                                                     const std::shared_ptr<QVPage>&) {}
  // Separate from the method above, which also brings a timestamp and a page. Overriding one does
  // not cover the other.
  virtual void liveSessionModelDidUpdateVideoStatus(QVLiveSessionModel&, uint64_t /*status*/) {}
  // The parameters confId, address and token share one type, so swapping them in an override or a
  // call still compiles; keep to the order given here.
  virtual void liveSessionModelDidAudioConfStart(QVLiveSessionModel&, const std::string& /*confId*/,
                                                 const std::string& /*address*/, uint64_t /*port*/,
                                                 const std::string& /*token*/) {}
  virtual void liveSessionModelDidAudioConfUpdated(QVLiveSessionModel&, const std::string& /*confId*/,
                                                   const std::string& /*address*/, uint64_t /*port*/,
                                                   const std::string& /*token*/) {}
  virtual void liveSessionModelDidAudioConfEnd(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidVideoConfStart(QVLiveSessionModel&, const std::string& /*confId*/,
                                                 const std::string& /*address*/, uint64_t /*port*/,
                                                 const std::string& /*token*/) {}
  virtual void liveSessionModelDidVideoConfUpdated(QVLiveSessionModel&, const std::string& /*confId*/,
                                                   const std::string& /*address*/, uint64_t /*port*/,
                                                   const std::string& /*token*/) {}
  virtual void liveSessionModelDidVideoConfEnd(QVLiveSessionModel&) {}
  // Takes an ip between address and port, which the audio and video methods lack, so their
  // handlers cannot be reused unchanged.
  virtual void liveSessionModelDidDesktopShareStart(QVLiveSessionModel&, const std::string& /*confId*/,
                                                    const std::string& /*address*/, const std::string& /*ip*/,
                                                    uint64_t /*port*/, const std::string& /*token*/) {}
  virtual void liveSessionModelDidDesktopShareUpdate(QVLiveSessionModel&, const std::string& /*confId*/,
                                                     const std::string& /*address*/, const std::string& /*ip*/,
                                                     uint64_t /*port*/, const std::string& /*token*/) {}
  // The page comes as an id and not as an object, unlike in liveSessionModelDidPageSwitch.
  virtual void liveSessionModelDidDesktopShareStatusChanged(QVLiveSessionModel&, uint64_t /*status*/,
                                                            const std::string& /*pageId*/) {}
  // This name and the next two are spelled with a small "did". An override has to copy that
  // spelling exactly.
  virtual void liveSessionModeldidDesktopShareConfEnd(QVLiveSessionModel&) {}
  virtual void liveSessionModeldidDesktopShareAnnotationStart(QVLiveSessionModel&) {}
  virtual void liveSessionModeldidDesktopShareAnnotationEnd(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidRecordingStatusChanged(QVLiveSessionModel&, uint64_t /*status*/) {}
  // Carries no flag, so a handler has to ask the model for the present lock state.
  virtual void liveSessionModelLockStateDidChanged(QVLiveSessionModel&) {}
  // The time is in milliseconds: 90000 stands for a minute and a half.
  virtual void liveSessionModelUpdateSessionElapsedTime(QVLiveSessionModel&, uint64_t /*milliseconds*/) {}
  // No reason is passed on here; only liveSessionModelDidEnd has room for an error.
  virtual void liveSessionModelDidDisconnected(QVLiveSessionModel&) {}
  virtual void liveSessionModelDidConnected(QVLiveSessionModel&) {}
  // No error for a normal end.
  virtual void liveSessionModelDidEnd(QVLiveSessionModel&, const QVErrorOpt& /*error*/) {}
};

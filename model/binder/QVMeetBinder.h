// A meeting binder. Made plain (no class choice); it keeps its session key
// once read. The rest of the meeting interface comes with the meeting models.
#pragma once

#include <optional>
#include <string>

#include "binder/QVBinder.h"

class QVMeetBinder : public QVBinder {
 public:
  // Reads the session key once.
  QVMeetBinder(std::string itemId, std::string objectId);

  // "meet_session_key", kept once non-empty (also through cleanLocalCache).
  std::optional<std::string> meetSessionKey() override;

 private:
  std::string sessionKeyCatch_;
};

// One of the user's file agents (another computer of the user), as the core
// keeps it: its facts read from the core, and the requests that list its
// folders, give the core its access code and import one of its files into a
// binder. Item id: the agent's id in the core; object id: the user's id.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "model/agent/QVEntry.h"

class QVAgent : public QVEntry {
 public:
  using EntryCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVEntry>& folder)>;

  QVAgent(std::string itemId, std::string objectId) : QVEntry(std::move(itemId), std::move(objectId)) {}

  // A UserOSType.
  int osType() const { return propertyIntValueWithName("os_type"); }
  bool isOnline() const { return propertyBoolValueWithName("is_online"); }
  bool passwordProtected() const { return propertyBoolValueWithName("has_passcode"); }
  std::string agentId() const { return propertyStringValueWithName("agent_id"); }

  // The code the core signs this agent's requests with (none: unsigned). The
  // answer is not read.
  void setPasscode(const std::optional<std::string>& passcode);
  // Lists folder (the agent's root for none); the completion gets the folder
  // (this agent for the root), whose entries() then read the listing.
  void listFolder(const std::shared_ptr<QVEntry>& folder, EntryCompletion completion);
  // Has the agent upload entry into the binder. The progress handler is kept
  // for callers; the core reports no progress of an import.
  void importEntry(const std::shared_ptr<QVEntry>& entry, const std::string& binderId, ProgressHandler progress,
                   Completion completion);
};

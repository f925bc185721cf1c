// A remote agent for the preferences window that is not linked: it has no
// name, code or folders, and its requests go nowhere. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings/QVPreferencesWindowController.h"

namespace qvtest {

class UnlinkedPreferencesAgent final : public QVPreferencesAgent {
 public:
  bool isRegistered() const override { return false; }
  std::optional<std::string> name() const override { return std::nullopt; }
  std::optional<std::string> accessCode() const override { return std::nullopt; }
  void startAgent(const std::string&, const std::string&) override {}
  void updatePassward(const std::string&) override {}
  void updateName(const std::string&) override {}
  void unregisterAgent() override {}
  std::vector<QVRemoteAgent::Folder> folders() const override { return {}; }
  bool selectedAllFolder() const override { return false; }
  void setSelectedAllFolder(bool) override {}
  void setFolders(const std::vector<QVRemoteAgent::Folder>&) override {}
  void removeFolders() override {}
  void clearAll() override {}
};

}  // namespace qvtest

// The table of an agent's shared folders that the set-up and preferences
// windows show, the folder choice both show first, and the dialog that picks
// folders for it. The table: a display-name and a path column, one row selected at a time,
// nothing edited in place. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/agent/QVRemoteAgent.h"

class QTableWidget;
class QWidget;

class QVAgentFolderTable {
 public:
  static QTableWidget* make(QWidget* parent);
  // Whether a window opens on "All folders" (else "Specific folders"): only
  // when no folder is stored and all folders are chosen, as the agent then
  // shares. Nothing chosen yet is "Specific folders", the all-folders
  // setting's default.
  static bool showsAllFolders(bool hasFolders, bool selectedAllFolder) { return !hasFolders && selectedAllFolder; }
  // One row per folder, nothing selected.
  static void fill(QTableWidget& table, const std::vector<QVRemoteAgent::Folder>& folders);
  // The folders the user picks in a dialog titled by the localized title
  // (several at a time); none when cancelled.
  static std::optional<std::vector<std::string>> chooseFolders(QWidget* parent, const char* title);
};

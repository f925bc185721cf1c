// The table of an agent's shared folders that the set-up and preferences
// windows show: a display-name and a path column, one row selected at a time,
// nothing edited in place. Main thread.
#pragma once

#include <vector>

#include "agent/QVRemoteAgent.h"

class QTableWidget;
class QWidget;

class QVAgentFolderTable {
 public:
  static QTableWidget* make(QWidget* parent);
  // One row per folder, nothing selected.
  static void fill(QTableWidget& table, const std::vector<QVRemoteAgent::Folder>& folders);
};

// What a QVAgentListModel tells about the user's agents; each list is not
// empty. Every method does nothing unless overridden.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVAgent;
class QVAgentListModel;

class QVAgentListModelDelegate {
 public:
  virtual ~QVAgentListModelDelegate() = default;
  virtual void agentListModelDidCreateAgent(QVAgentListModel&, const QVEntityList<QVAgent>&) {}
  virtual void agentListModelDidModifyAgent(QVAgentListModel&, const QVEntityList<QVAgent>&) {}
  virtual void agentListModelDidDeleteAgent(QVAgentListModel&, const QVEntityList<QVAgent>&) {}
};

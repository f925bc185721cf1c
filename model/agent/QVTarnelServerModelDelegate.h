// The requests of other devices that reach this computer's file agent, as
// the core hands them up: each with the agent entry that holds it. Every
// method does nothing unless overridden.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QVEntry;
class QVTarnelServerModel;

class QVTarnelServerModelDelegate {
 public:
  virtual ~QVTarnelServerModelDelegate() = default;
  virtual void tarnelServerModelDidAgentServeListFolder(QVTarnelServerModel&, const std::shared_ptr<QVEntry>&) {}
  virtual void tarnelServerModelDidAgentServeDownloadFile(QVTarnelServerModel&, const std::shared_ptr<QVEntry>&) {}
  virtual void tarnelServerModelDidAgentServePreviewFile(QVTarnelServerModel&, const std::shared_ptr<QVEntry>&) {}
  // binderId: absent when the event names none.
  virtual void tarnelServerModelDidAgentServeUploadResource(QVTarnelServerModel&, const std::shared_ptr<QVEntry>&,
                                                            const std::optional<std::string>& /*binderId*/) {}
  virtual void tarnelServerModelDidAgentServeQueryUploadProgress(QVTarnelServerModel&,
                                                                 const std::shared_ptr<QVEntry>&) {}
  virtual void tarnelServerModelDidAgentServeUserStateChange(QVTarnelServerModel&) {}
};

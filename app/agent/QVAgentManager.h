// The application's one driver of this computer's file agent: it starts the
// agent in the core under this computer's registration id, name and access
// code, stops and unregisters it, keeps the stored agent settings in step
// with what the core accepted, and answers the requests of the user's other
// devices from local files: listings, downloads, previews and uploads into a
// binder. Only what the settings share is served, and nothing hidden; a
// request for anything else is logged and left unanswered.
//
// Reaches the core only through its agent server model. Made with make();
// main thread only; the settings must outlive it.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/QVRemoteAgent.h"
#include "model/agent/QVTarnelServerModel.h"
#include "model/agent/QVTarnelServerModelDelegate.h"
#include "model/entry/QVEntryBase.h"

class QVAgentManagerDelegate;
class QVEntry;

class QVAgentManager : public QVTarnelServerModelDelegate, public std::enable_shared_from_this<QVAgentManager> {
 public:
  // A size in points (or pixels for pictures).
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };
  // The largest preview sent for a preview request.
  static constexpr Size kPreviewMaximumSize{1024, 1024};
  // The encoding quality of previews (PNG and JPEG), as a fraction.
  static constexpr double kPreviewQuality = 0.85;

  static std::shared_ptr<QVAgentManager> make(QVRemoteAgent& settings, std::string registrationId);

  // ---- Calls, answered through the delegate (held weakly, replaced by each) ----
  // An empty access code starts the agent without one.
  void startAgentWithName(const std::string& name, const std::string& passcode,
                          const std::weak_ptr<QVAgentManagerDelegate>& delegate);
  void stopAgentWithDelegate(const std::weak_ptr<QVAgentManagerDelegate>& delegate);
  // Store the new value and start again with the current name and code.
  void updatePassward(const std::string& passcode, const std::weak_ptr<QVAgentManagerDelegate>& delegate);
  void updateName(const std::string& name, const std::weak_ptr<QVAgentManagerDelegate>& delegate);
  // On success: a stop, the server model released, then the report.
  void unregisterAgentWithDelegate(const std::weak_ptr<QVAgentManagerDelegate>& delegate);

  bool isRegistered() const { return isRegistered_; }
  bool isOnline() const { return isRegistered_; }
  const std::string& uniqueId() const { return uniqueId_; }
  const std::string& name() const { return name_; }
  // Marks the agent registered and stores name, access code and registration id.
  void updateAgentInfomation();

  // Pushes the listing of folders (name and path each) into entry, skipping
  // those that do not exist or are hidden.
  void addChildToEntry(const std::shared_ptr<QVEntry>& entry, const std::vector<QVRemoteAgent::Folder>& folders,
                       QVEntryBase::Completion completion);
  // 0 missing, 30 device or symbolic link (not followed), 20 folder, 10
  // regular file, 0 anything else.
  static int64_t entryTypeForPath(const std::string& path);

  // ---- Preview images: fitted into maxSize without enlarging, over white ----
  // size scaled to fit into maxSize, unchanged when it fits or has a zero side.
  static Size getScaledPageDimension(Size size, Size maxSize);
  // Page (from 1) of a PDF as PNG; mimeType "image/png" on success.
  static std::optional<QByteArray> createPDFPreview(const std::string& path, Size maxSize, int32_t page,
                                                    std::string* mimeType);
  // A picture as JPEG; mimeType "image/jpeg" once the file has been read as
  // one. fileSize only goes into the log.
  static std::optional<QByteArray> createImagePreview(const std::string& path, uint64_t fileSize, Size maxSize,
                                                      std::string* mimeType);

  // ---- QVTarnelServerModelDelegate ----
  void tarnelServerModelDidAgentServeListFolder(QVTarnelServerModel& model, const std::shared_ptr<QVEntry>& entry) override;
  void tarnelServerModelDidAgentServeDownloadFile(QVTarnelServerModel& model, const std::shared_ptr<QVEntry>& entry) override;
  void tarnelServerModelDidAgentServePreviewFile(QVTarnelServerModel& model, const std::shared_ptr<QVEntry>& entry) override;
  void tarnelServerModelDidAgentServeUploadResource(QVTarnelServerModel& model, const std::shared_ptr<QVEntry>& entry,
                                                    const std::optional<std::string>& binderId) override;
  void tarnelServerModelDidAgentServeQueryUploadProgress(QVTarnelServerModel& model,
                                                         const std::shared_ptr<QVEntry>& entry) override;
  void tarnelServerModelDidAgentServeUserStateChange(QVTarnelServerModel& model) override;

  // The server model, made on first use.
  const std::shared_ptr<QVTarnelServerModel>& agentServerModel();

 private:
  struct Token {};

 public:
  QVAgentManager(Token, QVRemoteAgent& settings, std::string registrationId);

 private:
  template <typename Success, typename Failure>
  QVEntryBase::Completion reportTo(Success success, Failure failure);
  std::shared_ptr<QVAgentManagerDelegate> delegate() const { return delegate_.lock(); }
  // The canonical local path of the regular file the entry asks for; empty
  // (logged) when it is not shared or no regular file.
  std::string servedFile(const QVEntry& entry, const char* what) const;
  // Uploads path as the answer to entry; ended (may be empty) is called at
  // its final answer, to let the files made for it go.
  void sendFile(QVTarnelServerModel& model, const QVEntry& entry, const std::string& path, const std::string& fileName,
                const std::string& binderId, QVTarnelServerModel::FileCompletion ended);

  QVRemoteAgent& settings_;
  std::string registrationId_;
  bool isRegistered_ = false;
  std::string uniqueId_;
  std::string name_;
  std::string passcode_;
  std::weak_ptr<QVAgentManagerDelegate> delegate_;
  std::shared_ptr<QVTarnelServerModel> agentServerModel_;
};

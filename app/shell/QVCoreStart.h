// Starts the core through the model layer with the configured endpoints, the
// cache folder and the system proxy, and hands what the model wrapper reports
// to QVModelEvents; for the application manager it is the running core.
// Main thread. Made with std::make_shared (the wrapper holds it weakly).
#pragma once

#include <memory>
#include <optional>

#include "app/shell/QVAppCore.h"
#include "model/bridge/QVISDKConfigure.h"
#include "model/bridge/QVModelWrapperDelegate.h"

class QVModelEvents;
class QVModelWrapper;
class QVStatusItem;
struct _tagQUORVEL_TPNETWORKPROXY;

class QVCoreStart final : public QVModelWrapperDelegate,
                          public QVAppCore,
                          public std::enable_shared_from_this<QVCoreStart> {
 public:
  // "events" must be set before setupBinderSDK; events and item outlive this.
  // acceptBadCertificates: only an explicit choice (a test server on plain
  // HTTP) lets the core accept what it cannot verify, from a server on the
  // loopback address only.
  explicit QVCoreStart(QVStatusItem& statusItem, bool acceptBadCertificates = false)
      : statusItem_(statusItem), acceptBadCertificates_(acceptBadCertificates) {}
  void setEvents(QVModelEvents* events) { events_ = events; }

  // Makes the wrapper (which starts the core); with a user restored from the
  // cache the icon is busy until online, with none the signed-out state is
  // applied at once.
  void setupBinderSDK();
  // Drops the wrapper, and with it the core.
  void cleanup();

  // The configuration the core starts with; bad certificates (and plain
  // HTTP) are refused unless acceptBadCertificates and the configured server
  // is on the loopback address (an address, not a name); either way a
  // choice to accept is logged as a warning.
  static QVISDKConfigure makeConfigure(const std::optional<QVISDKProxyConfigure>& proxy,
                                       bool acceptBadCertificates = false);
  // The proxy record as the core takes it; none for no record.
  static std::optional<QVISDKProxyConfigure> proxyConfigureFrom(const _tagQUORVEL_TPNETWORKPROXY* record);
  // The system's proxy, read afresh.
  static std::optional<QVISDKProxyConfigure> resetAndReadPrixies();

  // The server connection is up.
  bool isConnected() const;

  // QVAppCore
  uint64_t currentUserState() const override;
  uint64_t networkState() const override;
  std::string currentUserName() const override;
  std::string currentUserId() const override;
  std::string userToken() const override;
  void uploadCrashReportFile(const std::string& path, std::function<void(bool sent)> done) override;
  std::string meetTopic(const std::string& sessionKey) const override;

  // QVModelWrapperDelegate
  void modelWrapperDidChanageUserState(QVModelWrapper& wrapper, uint64_t state,
                                       const QVErrorOpt& error) override;
  void modelWrapperDidChanageNetworkState(QVModelWrapper& wrapper, uint64_t state) override;
  void modelWrapperDidChanageConnectionState(QVModelWrapper& wrapper, uint64_t state, int64_t error) override;
  void modelWrapperDidReceiveNotification(QVModelWrapper& wrapper,
                                          const std::optional<std::string>& json) override;

 private:
  QVStatusItem& statusItem_;
  bool acceptBadCertificates_;
  QVModelEvents* events_ = nullptr;
  std::shared_ptr<QVModelWrapper> wrapper_;
};

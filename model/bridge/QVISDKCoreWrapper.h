// The owner of the one core: makes the core's configuration from the model
// layer's, and offers the calls into the core as synchronous operations.
// Without a configuration, or without a core, every call answers as the table
// of each operation says. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sdk/SDKCoreConfig.h"
#include "core/settings/SDKProxyConfig.h"
#include "model/bridge/QVISDKConfigure.h"
#include "model/bridge/QVISDKCoreWrapperDelegate.h"

class IQVISDKCoreApi;
class QVISDKCoreBridge;

class QVISDKCoreWrapper {
 public:
  // No core is made without a configuration. The delegate is not owned; the
  // core's answers go to it, also after setDelegate.
  QVISDKCoreWrapper(const std::optional<QVISDKConfigure>& configure,
                    std::weak_ptr<QVISDKCoreWrapperDelegate> delegate);
  ~QVISDKCoreWrapper();
  QVISDKCoreWrapper(const QVISDKCoreWrapper&) = delete;
  QVISDKCoreWrapper& operator=(const QVISDKCoreWrapper&) = delete;

  // The core's result (10000 answered, 10001 pending, 10002 failed) with its
  // immediate answer in *response; -1 without a core (*response untouched
  // without a configuration, else emptied). The core may answer through the
  // delegate before this returns.
  long sendRequset(const std::string& request, const std::string& requestId, std::string* response);
  // The core reconnects with these settings (a record of zeros for none);
  // 0, or -1 without a core.
  long reconnectWithProxy(const std::optional<QVISDKProxyConfigure>& proxy);
  // Status 0 none, 1 Wi-Fi, 2 wide-area network; the proxy record only when
  // one is given. 0, or -1 without a core.
  long setReachabilityNetworkStatus(uint64_t status, const std::optional<QVISDKProxyConfigure>& proxy);

  // Typed reads of a core object's property (the object itself for an empty
  // item id). Without a core or with an empty name: NO, "", 0, -1 for the int
  // read, 0 and absent.
  bool boolValueWithPropertyName(const std::string& name, const std::string& objectId,
                                 const std::string& itemId) const;
  std::string stringValueWithPropertyName(const std::string& name, const std::string& objectId,
                                          const std::string& itemId) const;
  uint64_t UInt64ValueWithPropertyName(const std::string& name, const std::string& objectId,
                                       const std::string& itemId) const;
  int intValueWithPropertyName(const std::string& name, const std::string& objectId,
                               const std::string& itemId) const;
  double doubleValueWithPropertyName(const std::string& name, const std::string& objectId,
                                     const std::string& itemId) const;
  // In the core's order, empty texts left out.
  std::optional<std::vector<std::string>> stringArrayValueWithPropertyName(const std::string& name,
                                                                           const std::string& objectId,
                                                                           const std::string& itemId) const;

  // Null without a core.
  IQVISDKCoreApi* apiInstance() const;
  std::weak_ptr<QVISDKCoreWrapperDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<QVISDKCoreWrapperDelegate> delegate) { delegate_ = std::move(delegate); }

  // The core's configuration made from the model layer's.
  static SDKCoreConfig coreConfigWithConfigure(const QVISDKConfigure& configure);
  static SDKProxyConfig proxyConfigWithConfigure(const QVISDKProxyConfigure& proxy);

 private:
  // The core for a read of name; null without one or with an empty name.
  IQVISDKCoreApi* reader(const std::string& name) const;

  std::weak_ptr<QVISDKCoreWrapperDelegate> delegate_;
  std::unique_ptr<QVISDKCoreBridge> bridge_;
};

/*
 * Translates the model layer's configuration into the core's own records and forwards calls to the
 * core that the bridge holds. The bridge, and with it the core, is made only from a given
 * configuration. Calls look the core up anew each time and answer with a fixed fallback when there
 * is none. The property reads share one lookup that treats an empty name like a missing core, so
 * each needs a single fallback.
 */
#include "model/bridge/QVISDKCoreWrapper.h"

#include <algorithm>
#include <utility>

#include "core/sdk/IQVISDKCoreApi.h"
#include "model/bridge/QVISDKCoreBridge.h"

QVISDKCoreWrapper::QVISDKCoreWrapper(const std::optional<QVISDKConfigure>& configure,
                                     std::weak_ptr<QVISDKCoreWrapperDelegate> delegate)
    : delegate_(std::move(delegate)) {
  // The bridge gets its own copy of the weak reference, so a later setDelegate changes what
  // delegate() returns but not where the core's answers go.
  if (configure) bridge_ = std::make_unique<QVISDKCoreBridge>(coreConfigWithConfigure(*configure), delegate_);
}

// Defined here because the header only declares QVISDKCoreBridge, and the unique_ptr needs the
// complete type to delete it.
QVISDKCoreWrapper::~QVISDKCoreWrapper() = default;

// The two records are separate types copied field by field: a setting added to the model's record
// reaches the core only when it is copied here too.
SDKProxyConfig QVISDKCoreWrapper::proxyConfigWithConfigure(const QVISDKProxyConfigure& proxy) {
  SDKProxyConfig record;
  record.httpEnabled = proxy.httpEnabled;
  record.socket5Enabled = proxy.socket5Enabled;
  record.httpsEnabled = proxy.httpsEnabled;
  record.isSuccessed = proxy.isSuccessed;
  record.tryCounts = proxy.tryCounts;
  record.proxy = proxy.proxy;
  record.port = static_cast<int32_t>(proxy.port);
  record.authentication = proxy.authentication;
  record.Name = proxy.Name;
  record.Pass = proxy.Pass;
  return record;
}

SDKCoreConfig QVISDKCoreWrapper::coreConfigWithConfigure(const QVISDKConfigure& configure) {
  SDKCoreConfig config;
  config.appName = configure.appName;
  config.cachePath = configure.cachePath;
  config.domainWSS = configure.domainWSS;
  config.domainUrl = configure.domainUrl;
  config.domainEmail = configure.domainEmail;
  config.ignorBadCert = configure.ignorBadCert;
  config.certOrgnization = configure.certOrgnization;
  config.certCommonName = configure.certCommonName;
  config.isCrossDCEnable = configure.isCrossDCEnable;
  // With the switch off, the two addresses keep the core record's defaults even when the
  // application gave them.
  if (configure.isCrossDCEnable) {
    config.resourceURLCN = configure.resourceURLCN;
    config.resourceURLUS = configure.resourceURLUS;
  }
  // The configuration always holds a proxy record, so the core always uses it.
  config.hasProxy = true;
  // When the application set no proxy, this is the default record: the three enabled flags false,
  // an empty host and port 0.
  config.proxy = proxyConfigWithConfigure(configure.proxy);
  return config;
}

IQVISDKCoreApi* QVISDKCoreWrapper::apiInstance() const { return bridge_ ? bridge_->core() : nullptr; }

long QVISDKCoreWrapper::sendRequset(const std::string& request, const std::string& requestId,
                                    std::string* response) {
  if (!bridge_) return -1;
  IQVISDKCoreApi* core = bridge_->core();
  // The core fills a local text, so *response changes only after the call has returned, and a
  // caller that passes null still gets the result.
  std::string answer;
  const long result = core ? core->HandleSdkRequest(request, requestId, answer) : -1;
  if (response) *response = std::move(answer);
  return result;
}

long QVISDKCoreWrapper::reconnectWithProxy(const std::optional<QVISDKProxyConfigure>& proxy) {
  IQVISDKCoreApi* core = apiInstance();
  if (!core) return -1;
  // An absent proxy becomes a default record here, so Reconnect is handed a record in either case.
  // The record lives on this stack frame, until the call returns.
  const SDKProxyConfig record = proxyConfigWithConfigure(proxy.value_or(QVISDKProxyConfigure()));
  return core->Reconnect(&record);
}

long QVISDKCoreWrapper::setReachabilityNetworkStatus(uint64_t status,
                                                     const std::optional<QVISDKProxyConfigure>& proxy) {
  IQVISDKCoreApi* core = apiInstance();
  if (!core) return -1;
  // Absence is passed on as null and not as a record of zeros, so the core can tell a status
  // without proxy settings from one whose proxy is switched off.
  if (!proxy) return core->SetReachabilityNetworkStatus(static_cast<int>(status), nullptr);
  const SDKProxyConfig record = proxyConfigWithConfigure(*proxy);
  return core->SetReachabilityNetworkStatus(static_cast<int>(status), &record);
}

IQVISDKCoreApi* QVISDKCoreWrapper::reader(const std::string& name) const {
  return name.empty() ? nullptr : apiInstance();
}

bool QVISDKCoreWrapper::boolValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                  const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  // The core takes the object id, the item id and then the name, while this class takes the name
  // first. All three are texts, so a mixed-up order would compile and read something else.
  return core && core->BoolValueWithPropertyName(objectId, itemId, name);
}

std::string QVISDKCoreWrapper::stringValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                           const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  return core ? core->StringValueWithPropertyName(objectId, itemId, name) : std::string();
}

uint64_t QVISDKCoreWrapper::UInt64ValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                        const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  return core ? core->UInt64ValueWithPropertyName(objectId, itemId, name) : 0;
}

int QVISDKCoreWrapper::intValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  // The -1 sets a read without a core apart from a stored 0; the UInt64 and double reads answer 0
  // in both cases.
  return core ? core->IntValueWithPropertyName(objectId, itemId, name) : -1;
}

double QVISDKCoreWrapper::doubleValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                      const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  return core ? core->DoubleValueWithPropertyName(objectId, itemId, name) : 0;
}

std::optional<std::vector<std::string>> QVISDKCoreWrapper::stringArrayValueWithPropertyName(
    const std::string& name, const std::string& objectId, const std::string& itemId) const {
  IQVISDKCoreApi* core = reader(name);
  // Absent means that no read took place; a read that finds no texts gives a present, empty list.
  if (!core) return std::nullopt;
  std::vector<std::string> values = core->StringArrayValueWithPropertyName(objectId, itemId, name);
  // The kept texts move forward in order and the rest is cut off: "a", "", "b" becomes "a", "b". A
  // position in this list therefore need not match the position in the core's.
  values.erase(std::remove(values.begin(), values.end(), std::string()), values.end());
  return values;
}

// The core as the model layer sees it: JSON requests answered at once (and
// maybe again later through IQVISDKCoreSink::OnResponse), reconnection and
// reachability, and typed property reads by object id, item id and name.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "core/settings/SDKProxyConfig.h"

class IQVISDKCoreApi {
 public:
  // Writes the immediate answer into response_json and returns one of the
  // handler results.
  virtual long HandleSdkRequest(const std::string& request_json, const std::string& request_id,
                                std::string& response_json) = 0;
  // Returns QV_RESULT_FAILED and does nothing else.
  virtual long Reserved() = 0;
  // proxy may be null. Both return 0.
  virtual long Reconnect(const SDKProxyConfig* proxy) = 0;
  virtual long SetReachabilityNetworkStatus(int status, const SDKProxyConfig* proxy) = 0;
  // Typed reads: the value when the property has that type, else the type's
  // default.
  virtual bool BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                         const std::string& name) = 0;
  virtual std::string StringValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                  const std::string& name) = 0;
  virtual uint64_t UInt64ValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                               const std::string& name) = 0;
  virtual int IntValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                       const std::string& name) = 0;
  virtual double DoubleValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                             const std::string& name) = 0;
  virtual std::vector<std::string> StringArrayValueWithPropertyName(const std::string& object_id,
                                                                    const std::string& item_id,
                                                                    const std::string& name) = 0;
  virtual ~IQVISDKCoreApi() = default;
};

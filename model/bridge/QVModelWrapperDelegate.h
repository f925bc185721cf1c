// What the model wrapper reports to the application. Every method defaults to
// doing nothing, which is what the wrapper does for a delegate that does not
// implement it. The first argument is always the wrapper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/bridge/QVISDKProxyConfigure.h"
#include "model/records/QVError.h"

class QVModelWrapper;

class QVModelWrapperDelegate {
 public:
  virtual ~QVModelWrapperDelegate() = default;
  // 0 none, 1 offline, 2 online.
  virtual void modelWrapperDidChanageUserState(QVModelWrapper& /*wrapper*/, uint64_t /*state*/,
                                               const QVErrorOpt& /*error*/) {}
  // 0 none, 1 Wi-Fi, 2 wide-area network.
  virtual void modelWrapperDidChanageNetworkState(QVModelWrapper& /*wrapper*/, uint64_t /*state*/) {}
  // 0 none, 1 disconnected, 2 connected, 3 reconnecting; error 0 for none.
  virtual void modelWrapperDidChanageConnectionState(QVModelWrapper& /*wrapper*/, uint64_t /*state*/,
                                                     int64_t /*error*/) {}
  virtual void modelWrapperDidChanageUserOrgState(QVModelWrapper& /*wrapper*/, const std::string& /*orgId*/,
                                                  const std::string& /*orgName*/) {}
  virtual void modelWrapperDidChanageUserEmailVerifyState(QVModelWrapper& /*wrapper*/, bool /*verified*/) {}
  virtual void modelWrapperDidReveivedUpgradeRecommend(QVModelWrapper& /*wrapper*/) {}
  // The proxy to hand the core with a reachable network; none by default.
  virtual std::optional<QVISDKProxyConfigure> modelWrapperQueryProxy() { return std::nullopt; }
  virtual void modelWrapperDidReceiveNotification(QVModelWrapper& /*wrapper*/,
                                                  const std::optional<std::string>& /*text*/) {}
  virtual void modelWrapperDidCloudStorageExceedLimitation(QVModelWrapper& /*wrapper*/, int32_t /*detailCode*/,
                                                           const std::string& /*message*/) {}
  virtual void modelWrapperDidPersonalMeetRoomUpdate(QVModelWrapper& /*wrapper*/) {}
};

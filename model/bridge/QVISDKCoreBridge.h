// The model layer's side of the core: it creates the core, owns it, and hands
// the core's answers and questions to the delegate it was made with.
//
// The core is one per process: while one bridge's core lives, another bridge
// gets none (its wrapper answers as without a core). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/sdk/IQVISDKCoreApi.h"
#include "core/sdk/IQVISDKCoreSink.h"
#include "core/sdk/SDKCoreConfig.h"
#include "model/bridge/QVISDKCoreWrapperDelegate.h"

class QVISDKCoreBridge final : public IQVISDKCoreSink {
 public:
  using CorePtr = std::unique_ptr<IQVISDKCoreApi, std::function<void(IQVISDKCoreApi*)>>;
  // Makes a core that answers into the sink; null when it cannot.
  using CoreFactory = std::function<CorePtr(const SDKCoreConfig& config, IQVISDKCoreSink* sink)>;

  // Replaces the real core (tests); an empty factory restores it.
  static void setCoreFactory(CoreFactory factory);

  // Creates the core from config unless another bridge's core lives.
  QVISDKCoreBridge(const SDKCoreConfig& config, std::weak_ptr<QVISDKCoreWrapperDelegate> delegate);
  // Destroys the core; no answer arrives after this.
  ~QVISDKCoreBridge() override;
  QVISDKCoreBridge(const QVISDKCoreBridge&) = delete;
  QVISDKCoreBridge& operator=(const QVISDKCoreBridge&) = delete;

  // Null without a core.
  IQVISDKCoreApi* core() const { return core_.get(); }

  // ---- IQVISDKCoreSink: passed to the delegate at once, dropped when it is gone ----
  void OnResponse(const std::string& response_json, const std::string& request_id) override;
  // The delegate's occurrences, leaving out any in the same second as start.
  void GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                           uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) override;

 private:
  std::weak_ptr<QVISDKCoreWrapperDelegate> delegate_;
  CorePtr core_;
};

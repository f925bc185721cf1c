/*
 * Creates the core for one bridge at a time and destroys it with that bridge; a process-wide flag
 * records whether a core lives. The core calls back into the two sink methods, which turn empty
 * texts into absent values and forward to the delegate through a weak reference.
 */
#include "model/bridge/QVISDKCoreBridge.h"

#include <optional>
#include <utility>

#include "core/sdk/CQVSDKCore.h"
#include "model/common/QVLog.h"

namespace {

QVISDKCoreBridge::CorePtr RealCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink) {
  using quorvel::internal_sdk_core::CQVSDKCore;
  // The deleter is part of the pointer, so a core from a replaced factory is released by the
  // deleter that factory supplied and not by this cast to CQVSDKCore.
  return QVISDKCoreBridge::CorePtr(CreateSDKCore(config, sink), [](IQVISDKCoreApi* core) {
    DestroySDKCore(static_cast<CQVSDKCore*>(core));
  });
}

QVISDKCoreBridge::CoreFactory& Factory() {
  static QVISDKCoreBridge::CoreFactory factory;
  return factory;
}

// Whether some bridge's core lives.
bool g_coreAlive = false;

std::optional<std::string> Text(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

void QVISDKCoreBridge::setCoreFactory(CoreFactory factory) { Factory() = std::move(factory); }

QVISDKCoreBridge::QVISDKCoreBridge(const SDKCoreConfig& config, std::weak_ptr<QVISDKCoreWrapperDelegate> delegate)
    : delegate_(std::move(delegate)) {
  // A second core would share, and on its end release, the first one's
  // process-wide managers.
  if (g_coreAlive) {
    QVMODEL_LOG_FAILED("a core exists already: release the old model wrapper before making a new one");
    return;
  }
  core_ = Factory() ? Factory()(config, this) : RealCore(config, this);
  // A null core leaves the flag clear, so a later bridge can try again.
  g_coreAlive = core_ != nullptr;
}

QVISDKCoreBridge::~QVISDKCoreBridge() {
  // A bridge that was refused a core must leave the flag alone: it stands for another bridge's
  // core.
  if (!core_) return;
  // The flag falls only after the core is gone, so a bridge made during the destruction gets no
  // core.
  core_.reset();
  g_coreAlive = false;
}

void QVISDKCoreBridge::OnResponse(const std::string& response_json, const std::string& request_id) {
  if (const std::shared_ptr<QVISDKCoreWrapperDelegate> delegate = delegate_.lock()) {
    delegate->sdkCoreWrapperResponse(Text(response_json), Text(request_id));
  }
}

void QVISDKCoreBridge::GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                                           uint64_t period_start, uint64_t period_end,
                                           std::set<uint64_t>* occurrences) {
  const std::shared_ptr<QVISDKCoreWrapperDelegate> delegate = delegate_.lock();
  if (!delegate || !occurrences) return;
  // With start 5400, an occurrence at 5000 is left out (both are second 5) and one at 6000 is
  // added.
  for (uint64_t at : delegate->sdkCoreWrapperGetRecurrenceEvents(Text(time_zone), start, Text(rrule), period_start,
                                                                 period_end)) {
    // The series' own start is no further occurrence.
    if (at / 1000 != start / 1000) occurrences->insert(at);
  }
}

/*
 * Hands a batch of events to the installed poster, one call each.
 */
#include "core/interfaces/QVCoreServices.h"

#include "core/interfaces/IQVResponsePoster.h"

void QVCoreServices::PostAll(const std::vector<JsonValuePtr>& events) {
  if (!poster_) return;
  for (const JsonValuePtr& event : events) poster_->PostSdkResponse(event);
}

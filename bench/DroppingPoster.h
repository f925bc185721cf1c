// A poster whose answers go nowhere, so that a benchmark measures the work up
// to posting them.
#pragma once

#include <benchmark/benchmark.h>

#include "core/interfaces/IQVResponsePoster.h"

class DroppingPoster : public IQVResponsePoster {
 public:
  void PostSdkResponse(JsonValuePtr response) override { benchmark::DoNotOptimize(response); }
};

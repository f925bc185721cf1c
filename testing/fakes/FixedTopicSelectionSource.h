// A binder picker's source of a fixed binder list: never changes, and a
// binder asked for by name is never made. Main thread.
#pragma once

#include <utility>

#include "app/transfer/QVTopicSelectionSource.h"

namespace qvtest {

class FixedTopicSelectionSource final : public QVTopicSelectionSource {
 public:
  explicit FixedTopicSelectionSource(Binders binders) : binders_(std::move(binders)) {}
  void renew(Hooks) override {}
  Binders binders() override { return binders_; }
  void createBinderWithName(const std::string&) override {}

 private:
  Binders binders_;
};

}  // namespace qvtest

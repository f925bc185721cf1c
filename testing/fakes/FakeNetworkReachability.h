// A reachability monitor for tests: the status is what the test sets, and
// Change() runs the handler as the platform would after a change. Installing
// the fake makes every monitor the model wrapper creates this one; an
// application assembly takes it through factory().
#pragma once

#include <memory>
#include <utility>

#include "platform/NetworkReachability.h"

namespace qvtest {

class FakeNetworkReachability {
 public:
  // The state the monitors made while the fake is installed share.
  struct State {
    int status = NetworkReachability::kLocalNetwork;
    NetworkReachability::ChangeHandler onChange;
    int starts = 0;
  };

  FakeNetworkReachability() { NetworkReachability::installFactory(factory()); }
  ~FakeNetworkReachability() { NetworkReachability::installFactory(nullptr); }
  FakeNetworkReachability(const FakeNetworkReachability&) = delete;
  FakeNetworkReachability& operator=(const FakeNetworkReachability&) = delete;

  // Sets the status and tells the started monitor, as a change notification
  // does (also when the status stays the same).
  void Change(int status) {
    state_->status = status;
    if (const NetworkReachability::ChangeHandler handler = state_->onChange) handler();
  }
  NetworkReachability::Factory factory() const {
    return [state = state_] { return std::make_unique<Monitor>(state); };
  }
  void SetStatus(int status) { state_->status = status; }
  bool started() const { return static_cast<bool>(state_->onChange); }
  int starts() const { return state_->starts; }

 private:
  class Monitor : public NetworkReachability {
   public:
    explicit Monitor(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Monitor() override { stop(); }
    int status() const override { return state_->status; }
    void start(ChangeHandler onChange) override {
      ++state_->starts;
      state_->onChange = std::move(onChange);
    }
    void stop() override { state_->onChange = nullptr; }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qvtest

// The platform's view of whether the internet can be reached, as the model
// wrapper follows it: a status read on demand and a call on every change. The
// application installs a factory of its monitor at start-up; tools and tests
// without one make no monitor (and tell the core nothing), tests install a fake.
#pragma once

#include <functional>
#include <memory>

class NetworkReachability {
 public:
  // status().
  static constexpr int kNotReachable = 0;
  // Through Wi-Fi or any local network.
  static constexpr int kLocalNetwork = 1;
  // Through a wide-area network; a platform that cannot tell the two apart
  // reports kLocalNetwork.
  static constexpr int kWideAreaNetwork = 2;

  using ChangeHandler = std::function<void()>;
  using Factory = std::function<std::unique_ptr<NetworkReachability>()>;

  virtual ~NetworkReachability() = default;

  // The status now.
  virtual int status() const = 0;
  // From now on onChange runs on the main thread after each change of the
  // status, until stop() or the monitor's end; a later start replaces it.
  virtual void start(ChangeHandler onChange) = 0;
  virtual void stop() = 0;

  // A new monitor from the installed factory; null when none is installed.
  static std::unique_ptr<NetworkReachability> create();
  // Installs factory (empty to remove it) for every later create(). Main
  // thread only.
  static void installFactory(Factory factory);
};

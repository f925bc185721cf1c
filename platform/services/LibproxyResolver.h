// Proxies from libproxy (the desktop's settings, the environment, PAC). A
// script that is slow to fetch or to run would block the caller: the look-up
// runs on its own thread and is given up after a time limit.
#pragma once

#include "platform/services/ProxyResolver.h"

class LibproxyResolver final : public ProxyResolver {
 public:
  static constexpr std::chrono::seconds kLookupTimeout{5};

  explicit LibproxyResolver(std::chrono::milliseconds timeout = kLookupTimeout) : timeout_(timeout) {}
  std::optional<std::vector<std::string>> proxiesFor(const std::string& url) override;

 private:
  std::chrono::milliseconds timeout_;
};

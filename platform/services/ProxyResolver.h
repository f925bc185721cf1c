// The system's proxies for a URL (its settings, or the auto-configuration
// script they name), each as a URL: "http://host:port", "socks5://host:port",
// "direct://" and so on, in the order to try.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  // None when the look-up failed or did not end in time.
  virtual std::optional<std::vector<std::string>> proxiesFor(const std::string& url) = 0;
};

// The fake for tests: answers what it is given.
class FixedProxyResolver final : public ProxyResolver {
 public:
  std::optional<std::vector<std::string>> proxiesFor(const std::string& url) override {
    lastUrl = url;
    return answer;
  }
  std::optional<std::vector<std::string>> answer;
  std::string lastUrl;
};

#include "platform/services/LibproxyResolver.h"

#include <proxy.h>

#include <future>
#include <memory>
#include <thread>

#include "base/QvTracerClient.h"

namespace {

// One factory for the process, never freed: freeing it unloads the script
// runner, whose thread-local data a look-up thread still frees when it ends.
// The factory serialises its look-ups.
pxProxyFactory* Factory() {
  static pxProxyFactory* const factory = px_proxy_factory_new();
  return factory;
}

std::vector<std::string> Lookup(const std::string& url) {
  std::vector<std::string> proxies;
  if (!Factory()) return proxies;
  char** answer = px_proxy_factory_get_proxies(Factory(), url.c_str());
  for (char** entry = answer; entry && *entry; ++entry) proxies.emplace_back(*entry);
  px_proxy_factory_free_proxies(answer);
  return proxies;
}

}  // namespace

std::optional<std::vector<std::string>> LibproxyResolver::proxiesFor(const std::string& url) {
  auto task = std::make_shared<std::packaged_task<std::vector<std::string>()>>([url] { return Lookup(url); });
  std::future<std::vector<std::string>> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(timeout_) != std::future_status::ready) {
    QV_LOG_ERROR("the proxy look-up for [%s] did not end within %lld ms: no proxy", url.c_str(),
                 static_cast<long long>(timeout_.count()));
    return std::nullopt;
  }
  return result.get();
}

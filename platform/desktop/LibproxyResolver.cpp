/*
 * Asks libproxy for a URL's proxies on a detached thread and waits for the answer no longer than
 * timeout_. A look-up that overruns gives nullopt, whereas one that ends without proxies gives an
 * empty list.
 */
#include "LibproxyResolver.h"

#include <proxy.h>

#include <future>
#include <memory>
#include <thread>

#include "QvTracerClient.h"

namespace {

// One look-up with its own factory, so that a look-up given up on can finish
// (and free everything) whenever it ends.
std::vector<std::string> Lookup(const std::string& url) {
  std::vector<std::string> proxies;
  pxProxyFactory* factory = px_proxy_factory_new();
  if (!factory) return proxies;
  char** answer = px_proxy_factory_get_proxies(factory, url.c_str());
  for (char** entry = answer; entry && *entry; ++entry) proxies.emplace_back(*entry);
  px_proxy_factory_free_proxies(answer);
  px_proxy_factory_free(factory);
  return proxies;
}

}  // namespace

std::optional<std::vector<std::string>> LibproxyResolver::proxiesFor(const std::string& url) {
  // The URL is copied and the task shared with the thread, because both must outlive this call
  // after a time-out. Unlike a future from std::async, this one doesn't block when destroyed.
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

/*
 * Turns a host name into a list of addresses and reports through one done handler. Literals,
 * localhost names and empty names are answered without a lookup, but still by way of the
 * io_context, so the handler does not run inside Start. Completions hold the shared Impl, not the
 * resolver, and reach it only if it still exists and no newer Start has taken over.
 */
#include "transport/net/QvAsyncResolver.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "transport/net/QvThread.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Ignores case and one trailing dot, so "LocalHost." matches. The suffix needs something before
// it: "a.localhost" (11 characters against 10) matches from index 1, while ".localhost" alone and
// "mylocalhost" do not.
bool IsLocalhostName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!name.empty() && name.back() == '.') name.pop_back();
  const std::string suffix = ".localhost";
  return name == "localhost" || (name.size() > suffix.size() &&
                                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

// Outlives its QvAsyncResolver while a lookup completes; owner_ is cleared
// when the resolver goes, so a late completion finds no one to tell.
class QvAsyncResolver::Impl {
 public:
  explicit Impl(QvThread* thread) : thread_(thread), resolver_(thread->io_context()) {}
  QvThread* thread_;
  tcp::resolver resolver_;
  QvAsyncResolver* owner_ = nullptr;
  // Number of the latest Start; a completion carrying an older number is dropped.
  uint64_t generation_ = 0;
};

QvAsyncResolver::QvAsyncResolver(QvThread* thread) : impl_(std::make_shared<Impl>(thread)) {
  impl_->owner_ = this;
}

QvAsyncResolver::~QvAsyncResolver() {
  // Cancelling cannot call back a completion that is already queued, so the owner is cleared as
  // well.
  impl_->owner_ = nullptr;
  impl_->resolver_.cancel();
}

void QvAsyncResolver::SetOnDone(DoneEvent handler) {
  on_done_ = std::move(handler);
}

void QvAsyncResolver::Start(const QvSocketAddress& address) {
  impl_->resolver_.cancel();
  // A fixed answer posted by an earlier Start is not reached by cancel; the new number makes it
  // stale.
  uint64_t generation = ++impl_->generation_;
  request_ = address;
  addresses_.clear();
  error_ = 0;
  // Captures the shared Impl by value, which keeps it alive until the last pending completion has
  // run.
  auto finish = [impl = impl_, generation](int error, std::vector<QvSocketAddress> found) {
    if (impl->owner_ && impl->generation_ == generation) impl->owner_->Finish(error, std::move(found));
  };
  std::vector<QvSocketAddress> fixed;
  if (address.ipaddr()) {
    fixed.push_back(address);
  } else if (IsLocalhostName(address.hostname())) {
    // RFC 6761: localhost names are the loopback addresses, never looked up.
    for (const char* loopback : {"127.0.0.1", "::1"}) {
      QvSocketAddress found = address;
      found.SetResolvedIP(asio::ip::make_address(loopback));
      fixed.push_back(found);
    }
  }
  if (!fixed.empty() || address.hostname().empty()) {
    // Only an empty host name gets here with nothing fixed, and it fails as an unknown name.
    int error = fixed.empty() ? EAI_NONAME : 0;
    asio::post(impl_->thread_->io_context(),
               [finish, error, fixed = std::move(fixed)]() mutable { finish(error, std::move(fixed)); });
    return;
  }
  // No AI_ADDRCONFIG: it hides IPv6 answers on hosts whose only IPv6 address is loopback.
  impl_->resolver_.async_resolve(
      address.hostname(), std::to_string(address.port()), tcp::resolver::numeric_service,
      [finish, address](const boost::system::error_code& error, const tcp::resolver::results_type& results) {
        // A cancelled lookup ends silently, because its resolver is gone or a newer Start will
        // report instead.
        if (error == asio::error::operation_aborted) return;
        std::vector<QvSocketAddress> found;
        for (const auto& entry : results) {
          QvSocketAddress one = address;
          one.SetResolvedIP(entry.endpoint().address());
          // Drops repeated addresses and keeps the order of first appearance.
          if (std::find(found.begin(), found.end(), one) == found.end()) found.push_back(one);
        }
        finish(error.value(), std::move(found));
      });
}

// Stores the outcome before calling the handler, so the handler can read it or call Start again.
void QvAsyncResolver::Finish(int error, std::vector<QvSocketAddress> addresses) {
  error_ = error;
  addresses_ = std::move(addresses);
  DoneEvent handler = on_done_;  // the handler may destroy this resolver
  if (handler) handler(this);
}

bool QvAsyncResolver::GetResolvedAddress(int family, QvSocketAddress* out) const {
  for (const QvSocketAddress& address : addresses_) {
    if (address.family() == family) {
      *out = address;
      return true;
    }
  }
  // Leaves *out untouched when no address of the family was found.
  return false;
}

/*
 * Keeps one process-wide factory and makes monitors through it; with an empty factory, create()
 * returns null instead of calling it.
 */
#include "platform/NetworkReachability.h"

#include <utility>

namespace {

NetworkReachability::Factory& Installed() {
  static NetworkReachability::Factory factory;
  return factory;
}

}  // namespace

std::unique_ptr<NetworkReachability> NetworkReachability::create() {
  return Installed() ? Installed()() : nullptr;
}

void NetworkReachability::installFactory(Factory factory) { Installed() = std::move(factory); }

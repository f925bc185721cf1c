// What the application manager reads of the running core (the model wrapper)
// and of the signed-in user's profile model. The core start adapts the model
// layer to these; tests give fakes. Main thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QVAppCore {
 public:
  virtual ~QVAppCore() = default;
  // 0 signed out, 1 offline, 2 online.
  virtual uint64_t currentUserState() const = 0;
  // 0: the network cannot be reached.
  virtual uint64_t networkState() const = 0;
  virtual std::string currentUserName() const = 0;
  // Empty when nobody is signed in or the user has no token.
  virtual std::string currentUserId() const = 0;
  virtual std::string userToken() const = 0;
  // done hears whether the server took the report; the file stays either way.
  virtual void uploadCrashReportFile(const std::string& path, std::function<void(bool sent)> done) = 0;
  // The topic of the signed-in user's meet with that meeting key; empty when
  // the user has no such meet.
  virtual std::string meetTopic(const std::string& sessionKey) const = 0;
};

class QVAppProfile {
 public:
  // The capability record, none when the request failed or held none.
  using CapHandler = std::function<void(const std::optional<Json::Value>& cap)>;
  // The services' list (an array of objects); empty when the request failed.
  using ServicesHandler = std::function<void(const Json::Value& services)>;

  virtual ~QVAppProfile() = default;
  virtual void fetchUserCap(CapHandler handler) = 0;
  virtual void fetchGlobalServices(ServicesHandler handler) = 0;
  // Sends the log-out request; the session ends when the core reports state
  // 0. done hears whether the server took it: on false the user stays.
  virtual void logout(std::function<void(bool loggedOut)> done) = 0;
};

// Environment variables set for a while: each keeps the value it had before
// its first change and gets it back (or is removed again) when the scope
// ends or Restore is called, so that what one test sets does not reach the
// next test of the same process (a temporary folder nested in the last
// one's, a home folder removed, a server that has gone). Every test that
// changes the process's environment does it through one of these.
#pragma once

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace qvtest {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // Sets each (name, value) at once.
  explicit ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) Set(name, value);
  }
  ~ScopedEnvironment() { Restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
    if (name == "TZ") tzset();
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
    if (name == "TZ") tzset();
  }
  // Puts every variable changed so far back as it was.
  void Restore() {
    const bool zone = saved_.count("TZ") > 0;
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    saved_.clear();
    // The C library reads the zone once per tzset.
    if (zone) tzset();
  }

 private:
  void Save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* value = std::getenv(name.c_str());
    saved_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qvtest

// Whether the application starts when the user logs in.
#pragma once

#include <optional>
#include <string>

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Starts program at login; false when that could not be recorded.
  virtual bool enable(const std::string& program) = 0;
  // Nothing starts at login any more; a missing entry is no error.
  virtual bool disable() = 0;
  virtual bool isEnabled() const = 0;
  // The program that starts at login, whoever recorded it; none when
  // nothing does or the record names none.
  virtual std::optional<std::string> program() const = 0;
  // The folder the record would go in, when it is there and others may
  // change it: nothing is recorded there. None when a record can be made.
  virtual std::optional<std::string> refusingFolder() const = 0;
};

// The fake for tests.
class MemoryLaunchAtLogin final : public LaunchAtLogin {
 public:
  bool enable(const std::string& program) override {
    program_ = program;
    return true;
  }
  bool disable() override {
    program_.clear();
    return true;
  }
  bool isEnabled() const override { return !program_.empty(); }
  std::optional<std::string> program() const override {
    return program_.empty() ? std::nullopt : std::optional<std::string>(program_);
  }
  std::optional<std::string> refusingFolder() const override { return std::nullopt; }

 private:
  std::string program_;
};

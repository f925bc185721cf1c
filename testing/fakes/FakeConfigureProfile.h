// A profile for the configuration facade whose organisation tags are the
// test's map, read at each call: a test changes them and reports the change.
#pragma once

#include <map>
#include <string>

#include "app/config/QVConfigureProfile.h"

namespace qvfake {

class FakeConfigureProfile final : public QVConfigureProfile {
 public:
  // The tags must outlive the profile.
  explicit FakeConfigureProfile(const std::map<std::string, std::string>& tags) : tags_(tags) {}
  std::map<std::string, std::string> orgTagsInfo() const override { return tags_; }
  std::string brandingBinderCoverPath() const override { return "/cover.png"; }
  bool haveBrandingRecordClipWaterMark() const override { return false; }
  std::string brandingRecordClipWaterMarkPath() const override { return "/mark.png"; }
  std::string userToken() const override { return "token-1"; }

 private:
  const std::map<std::string, std::string>& tags_;
};

}  // namespace qvfake

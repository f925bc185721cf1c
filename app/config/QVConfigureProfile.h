// What the configuration facade reads of the signed-in user's profile model:
// the organisation's tags, the branding paths and the session token.
// QVConfigureProfileModel adapts the profile model to it; tests give a fake.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class QVConfigureProfile {
 public:
  virtual ~QVConfigureProfile() = default;
  virtual std::map<std::string, std::string> orgTagsInfo() const = 0;
  virtual std::string brandingBinderCoverPath() const = 0;
  virtual bool haveBrandingRecordClipWaterMark() const = 0;
  virtual std::string brandingRecordClipWaterMarkPath() const = 0;
  virtual std::string userToken() const = 0;
};

// Makes the profile of the signed-in user; orgUpdated is to be called when the
// organisation's tags change. Null when no profile can be made.
using QVConfigureProfileFactory =
    std::function<std::unique_ptr<QVConfigureProfile>(std::function<void()> orgUpdated)>;

// The configuration facade's view of the signed-in user's profile model: the
// organisation's tags and branding paths from the profile model, the token
// from the model wrapper's current user, and the profile model's reports of
// an organisation change (or of the organisation read) passed on. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "app/config/QVConfigureProfile.h"

class QVConfigureProfileModel final : public QVConfigureProfile {
 public:
  // The facade's factory: a profile model of the user signed in now, which
  // subscribes to the user and the organisation; orgUpdated is called on each
  // change of the organisation, and when the core has read it, for as long as
  // the result lives.
  static std::unique_ptr<QVConfigureProfile> make(std::function<void()> orgUpdated);
  ~QVConfigureProfileModel() override;

  std::map<std::string, std::string> orgTagsInfo() const override;
  std::string brandingBinderCoverPath() const override;
  bool haveBrandingRecordClipWaterMark() const override;
  std::string brandingRecordClipWaterMarkPath() const override;
  std::string userToken() const override;

 private:
  class Reports;
  QVConfigureProfileModel() = default;

  std::shared_ptr<Reports> reports_;
};

// The signed-in user's profile model as the application manager uses it: the
// upload limit, the global services and signing out, and the profile's
// change reports forwarded to the manager. Main thread. Made with make; the
// manager must outlive it.
#pragma once

#include <memory>

#include "app/shell/QVAppCore.h"
#include "model/user/QVUserProfileModelDelegate.h"

class QVAppManager;
class QVUserProfileModel;

class QVAppProfileModel final : public QVAppProfile,
                                public QVUserProfileModelDelegate,
                                public std::enable_shared_from_this<QVAppProfileModel> {
 public:
  // A profile model of the user signed in now, reporting to this adapter.
  static std::shared_ptr<QVAppProfileModel> make(QVAppManager& manager);

  void fetchUserCap(CapHandler handler) override;
  void fetchGlobalServices(ServicesHandler handler) override;
  void logout(std::function<void(bool loggedOut)> done) override;

  void userProfileModelUserUpdate(QVUserProfileModel& model) override;

 private:
  explicit QVAppProfileModel(QVAppManager& manager) : manager_(manager) {}

  QVAppManager& manager_;
  std::shared_ptr<QVUserProfileModel> model_;
};

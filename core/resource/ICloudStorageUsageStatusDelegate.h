// Told when the server refused a request because the user's cloud storage or
// monthly upload limit is exceeded. Main thread only.
#pragma once

#include "core/interfaces/IClientResponseDelegate.h"

class ICloudStorageUsageStatusDelegate {
 public:
  // response may be null.
  virtual void OnExceedCloudStorageMonthlyLimitation(ClientResponsePtr& response) = 0;
  virtual void OnExceedCloudStorageLimitation(ClientResponsePtr& response) = 0;

 protected:
  ~ICloudStorageUsageStatusDelegate() = default;
};

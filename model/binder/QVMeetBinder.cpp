#include "binder/QVMeetBinder.h"

QVMeetBinder::QVMeetBinder(std::string itemId, std::string objectId)
    : QVBinder(std::move(itemId), std::move(objectId)) {
  meetSessionKey();
}

std::optional<std::string> QVMeetBinder::meetSessionKey() {
  if (sessionKeyCatch_.empty()) sessionKeyCatch_ = propertyStringValueWithName("meet_session_key");
  return sessionKeyCatch_;
}

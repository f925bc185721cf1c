// The rules of the meeting ring window without a window: who is shown as
// calling, and where the two rings around the avatar are at a given time.
// Plain values; any thread.
#pragma once

#include <functional>
#include <string>

#include "app/notify/QVNotificationModels.h"

// The ringing binder as the signed-in user's binder list knows it.
struct QVRingCaller {
  enum Kind { kUnknownBinder, kMeetBinder, kCall };
  Kind kind = kUnknownBinder;
  // The binder's name, or for a call its owner's.
  std::string name;
  // For a call: the owner's 4x picture path (empty: none yet), and the fetch
  // of the owner's picture path of type 2 (completion on the main thread).
  std::string picture4xPath;
  std::function<void(std::function<void(const std::string& path)>)> fetchPicture;
};

class QVMeetRingRules {
 public:
  static constexpr char kRingCallImage[] = "liveshare_meet_ringcall";
  static constexpr char kDefaultAvatarImage[] = "user_default_avatar";

  // What the window shows first; a call then fetches the owner's picture.
  struct Content {
    std::string imageName;
    std::string topic;
    bool fetchesPicture = false;
  };
  static Content contentFor(const QVRingCaller& caller, const QVNotificationUserInfoModel& record);

  // One ring, index 0 or 1, at a time in seconds since the animation began:
  // it grows from the avatar to 1.8 times its size while it fades out and its
  // line thins from 6 to 1, once a second, ring 1 half a second after ring 0,
  // eased in and out.
  struct Ring {
    double scale;
    double opacity;
    double borderWidth;
  };
  static Ring ringAt(double seconds, int index);
};

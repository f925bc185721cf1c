// A roster of a meeting's waiting room, with its waiting status and a local
// mark that the user declined it.
#pragma once

#include "model/meet/QVSessionRoster.h"

class QVWaitingRoster : public QVSessionRoster {
 public:
  // waiting_room_status.
  static constexpr int kStatusNone = 0;
  static constexpr int kStatusPending = 10;
  static constexpr int kStatusApproved = 20;
  static constexpr int kStatusDenied = 30;

  using QVSessionRoster::QVSessionRoster;

  int status() const { return propertyIntValueWithName("waiting_room_status"); }
  bool declinedByMyself() const { return declinedByMyself_; }
  void setDeclinedByMyself(bool declined) { declinedByMyself_ = declined; }

  // The same person: equal roster ids, or e-mail addresses both set and
  // equal, or user ids both set and equal. Two rosters without e-mail (or
  // without user id) are not the same person by that field. No hash goes with
  // it: maps of waiting rosters are keyed by roster id.
  // Anything but a waiting roster is not equal.
  bool isEqual(const QVEntryBase* other) const;

 private:
  bool declinedByMyself_ = false;
};

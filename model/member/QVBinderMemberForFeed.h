// A member of a binder together with the time at which the member read one
// feed of it, as the binder's read status of that feed lists it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "model/member/QVBinderMember.h"

class QVFeed;

class QVBinderMemberForFeed : public QVBinderMember {
 public:
  QVBinderMemberForFeed(std::string itemId, std::string objectId)
      : QVBinderMember(std::move(itemId), std::move(objectId)) {}

  // The read time is the exact time of a later activity of the member, not
  // the member's last visit.
  bool isExactTime() const { return isExactTime_; }
  void setIsExactTime(bool exact) { isExactTime_ = exact; }
  const std::shared_ptr<QVFeed>& feed() const { return feed_; }
  void setFeed(std::shared_ptr<QVFeed> feed) { feed_ = std::move(feed); }
  // Milliseconds since 1970; 0 when the member has not read the feed.
  uint64_t readTime() const { return readTime_; }
  void setReadTime(uint64_t readTime) { readTime_ = readTime; }

 private:
  bool isExactTime_ = false;
  std::shared_ptr<QVFeed> feed_;
  uint64_t readTime_ = 0;
};

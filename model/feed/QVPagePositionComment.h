// A comment pinned to a point of a page: its pin number and coordinates.
#pragma once

#include <cstdint>
#include <string>

#include "model/feed/QVComment.h"

class QVPagePositionComment : public QVComment {
 public:
  QVPagePositionComment(std::string itemId, std::string objectId)
      : QVComment(std::move(itemId), std::move(objectId)) {}

  uint64_t index() const { return propertyUInt64ValueWithName("position_comment_index"); }
  uint64_t x() const { return propertyUInt64ValueWithName("x"); }
  uint64_t y() const { return propertyUInt64ValueWithName("y"); }
};

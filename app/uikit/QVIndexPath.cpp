/*
 * Formats the object's own address with its section and row, so equal positions in different
 * objects give different texts.
 */
#include "QVIndexPath.h"

#include <cinttypes>
#include <cstdio>

std::string QVIndexPath::debugDescription() const {
  // Two 20-character numbers and an 18-character pointer take 95 bytes with the terminator.
  char text[96];
  std::snprintf(text, sizeof(text), "<QVIndexPath: %p; section = %" PRId64 "; item = %" PRId64 ">",
                static_cast<const void*>(this), section, row);
  return text;
}

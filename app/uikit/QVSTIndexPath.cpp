/*
 * Formats an index path as bounded text through snprintf, which cuts whatever exceeds the buffer.
 */
#include "app/uikit/QVSTIndexPath.h"

#include <cinttypes>
#include <cstdio>

std::string QVSTIndexPath::debugDescription() const {
  char text[96];
  std::snprintf(text, sizeof(text), "<QVSTIndexPath: %p; section = %" PRId64 "; item = %" PRId64 ">",
                static_cast<const void*>(this), section, row);
  return text;
}

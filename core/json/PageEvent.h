// One change of a page of a file, as a subscribed file list is told of it.
#pragma once

#include <string>

struct PageEvent {
  std::string file_id;
  std::string page_id;
  std::string event;  // "PAGE_CREATE", "PAGE_UPDATE" or "PAGE_DELETE"
  bool file_thumbnail_changed = false;
  bool page_thumbnail_changed = false;
};

// A section of the global search's results: its title, its entries in
// display order (result items, and after an expanded binder its content
// rows) and its kind. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QVGlobalSearchResultItem;

class QVGlobalSearchResultSectionItem {
 public:
  enum Type : int64_t {
    kTypeContacts = 0,
    kTypeBinders = 1,
  };

  std::string title;
  std::vector<std::shared_ptr<QVGlobalSearchResultItem>> allSubItems;
  int64_t type = kTypeContacts;
};

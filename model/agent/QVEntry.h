// One file-system entry that the core keeps for a file agent: on the serving
// side the item of a request another device pushed to this computer (whose
// requested path the agent manager reads and under which it pushes a
// listing), on the using side an entry of another agent's folder. Every
// property is read from the core when asked. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/agent/QVEntryForAdd.h"
#include "model/agent/QVEntryTreeItem.h"

class QVEntry : public QVEntryTreeItem {
 public:
  // The schema's EntryType.
  static constexpr int64_t kEntryTypeNone = 0;
  static constexpr int64_t kEntryTypeFile = 10;
  static constexpr int64_t kEntryTypeFolder = 20;
  static constexpr int64_t kEntryTypeDrive = 30;
  // The error code of a listing refused before it is sent.
  static constexpr uint64_t kRefusedArgument = 400;

  QVEntry(std::string itemId, std::string objectId) : QVEntryTreeItem(std::move(itemId), std::move(objectId)) {}

  std::string name() const { return propertyStringValueWithName("name"); }
  int type() const { return propertyIntValueWithName("type"); }
  std::string thumbnailPath() const { return propertyStringValueWithName("thumbnail_path"); }
  uint64_t modifyTime() const { return propertyUInt64ValueWithName("modified"); }
  uint64_t length() const { return propertyUInt64ValueWithName("length"); }
  uint64_t subItemCount() const { return propertyUInt64ValueWithName("count"); }
  // The entry's path as the server addresses it (its parent path and name
  // joined by a backslash).
  std::string path() const { return propertyStringValueWithName("get_path"); }
  bool hasThumbnail() const { return true; }

  // The local file of the entry's preview, fetched by the core.
  void fetchThumbnailWithCompletionHandler(PathCompletion completion);
  // Fills this entry (a pushed listing request) with the listing. Only files,
  // folders and drives are sent, drives first: the core refuses a whole
  // listing at the first entry of another kind, and publishes the parent path
  // of the last one, which a drive has not. Nothing to send fails with 400
  // "entries is empty".
  void addEntries(const std::vector<QVEntryForAdd>& entries, Completion completion);
};

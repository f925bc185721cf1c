/*
 * Turns a folder listing into one core request, and passes thumbnail fetches on to the base class.
 * addEntries filters and orders the entries, then writes each as a JSON object; if none remain,
 * its completion fails without a request.
 */
#include "model/agent/QVEntry.h"

#include <algorithm>


namespace {

const char* TypeName(int64_t type) {
  switch (type) {
    case QVEntry::kEntryTypeFile:
      return "file";
    case QVEntry::kEntryTypeFolder:
      return "folder";
    case QVEntry::kEntryTypeDrive:
      return "drive";
    default:
      return nullptr;
  }
}

// The type must be one that TypeName knows, since JsonCpp does not accept a null text as a value;
// addEntries filters for that first. Empty texts are left out, while numbers are written even when
// 0.
Json::Value EntryObject(const QVEntryForAdd& entry) {
  Json::Value object(Json::objectValue);
  object["count"] = Json::UInt64(entry.count);
  object["length"] = Json::UInt64(entry.length);
  object["modified"] = Json::UInt64(entry.modifiedTime);
  object["isPreviewable"] = entry.isPreviewable;
  if (!entry.name.empty()) object["name"] = entry.name;
  if (!entry.parentPath.empty()) object["parent_path"] = entry.parentPath;
  object["type"] = TypeName(entry.type);
  return object;
}

}  // namespace

void QVEntry::fetchThumbnailWithCompletionHandler(PathCompletion completion) {
  fetchResourcePathWithName("thumbnail_path", nullptr, std::move(completion));
}

void QVEntry::addEntries(const std::vector<QVEntryForAdd>& entries, Completion completion) {
  std::vector<QVEntryForAdd> sent;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(sent),
               [](const QVEntryForAdd& entry) { return TypeName(entry.type) != nullptr; });
  // The stable form keeps the caller's order within the drives and within the rest.
  std::stable_partition(sent.begin(), sent.end(),
                        [](const QVEntryForAdd& entry) { return entry.type == kEntryTypeDrive; });
  if (sent.empty()) {
    if (completion) completion(QVError::errorWithCode(kRefusedArgument, std::string("entries is empty")));
    return;
  }
  Json::Value list(Json::arrayValue);
  for (const QVEntryForAdd& entry : sent) list.append(EntryObject(entry));
  QVISDKRequest request = itemRequest("AGENT_ENTRY_ADD_ENTRIES");
  request.addDataWithKey("entries", list);
  sendCommandRequest(std::move(request), std::move(completion));
}

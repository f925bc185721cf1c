/*
 * Makes the copies through the shared model wrapper; the optional and the vector forms both end in
 * the single-path copyOf, which notes them.
 */
#include "model/bridge/QVRequestCopies.h"

#include "model/bridge/QVModelWrapper.h"

std::optional<std::string> QVRequestCopies::copyOf(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return copyOf(*path);
}

std::string QVRequestCopies::copyOf(const std::string& path) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const std::string copy = wrapper ? wrapper->moveFileToTmpResourceFolder(path).value_or(path) : path;
  // An unchanged path is the caller's own file: noting it would make removingAtEnd delete the
  // original.
  if (copy != path) made_.push_back(copy);
  return copy;
}

std::vector<std::string> QVRequestCopies::copiesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> copies;
  for (const std::string& path : paths) copies.push_back(copyOf(path));
  return copies;
}

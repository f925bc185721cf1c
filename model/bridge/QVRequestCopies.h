// The copies of local files that one request sends, made in the user's
// temporary folder for it alone (QVModelWrapper::moveFileToTmpResourceFolder),
// and their end. The core reads them until the request's final answer, and a
// change it stored for a later send is sent again from them, also after a
// restart. So they go at the final answer, but for a failure that leaves the
// change stored (the connection is gone: the core answers what waits so while
// the change stays on disk); those the next start removes unless a stored
// change still names them. Main thread, like the model.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/common/QVPrivateFile.h"
#include "model/records/QVError.h"

class QVRequestCopies {
 public:
  // The detail code of the failure that leaves a stored change for later.
  static constexpr uint64_t kChangeKeptCode = 3000;

  // The copy of the file at path, noted; the path itself when there is no
  // file or it cannot be copied (then not noted); none for none.
  std::optional<std::string> copyOf(const std::optional<std::string>& path);
  std::string copyOf(const std::string& path);
  std::vector<std::string> copiesOf(const std::vector<std::string>& paths);
  const std::vector<std::string>& made() const { return made_; }

  // Whether an answer with this error leaves the request's change stored.
  static bool keepsChange(const QVErrorOpt& error) { return error && error->code == kChangeKeptCode; }

  // The completion that removes the copies before it calls the given one,
  // unless the answer keeps the change (keepsChange).
  template <class... Rest>
  std::function<void(const QVErrorOpt&, Rest...)> removingAtEnd(
      std::function<void(const QVErrorOpt&, Rest...)> completion) && {
    if (made_.empty()) return completion;
    return [made = std::move(made_), completion = std::move(completion)](const QVErrorOpt& error, Rest... rest) {
      if (!keepsChange(error)) {
        for (const std::string& copy : made) QVPrivateFile::remove(copy);
      }
      if (completion) completion(error, std::forward<Rest>(rest)...);
    };
  }

 private:
  std::vector<std::string> made_;
};

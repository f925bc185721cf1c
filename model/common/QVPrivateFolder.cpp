/*
 * Leaves the work to PrivateFiles::makeFolder and logs the path when that fails.
 */
#include "model/common/QVPrivateFolder.h"

#include "model/common/QVLog.h"
#include "platform/PrivateFiles.h"

bool QVPrivateFolder::make(const std::string& path) {
  if (!PrivateFiles::makeFolder(path)) {
    QVMODEL_LOG_FAILED("can't make the private folder [%s]", path.c_str());
    return false;
  }
  return true;
}

// The agent manager's answers to the requests of the user's other devices:
// listings built from the local file system, downloads, previews and uploads
// into a binder, each of what the settings share only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/agent/QVAgentManager.h"
#include "app/tools/QVFileUtility.h"
#include "base/QvTracerClient.h"
#include "model/agent/QVEntry.h"
#include "model/agent/QVTarnelServerModel.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVPrivateFolder.h"

namespace {

namespace fs = std::filesystem;

// The direct children of a folder, in the order the file system gives them.
std::vector<QVRemoteAgent::Folder> ChildrenOf(const std::string& folder) {
  // With the error_code overloads nothing is thrown: a folder that cannot be opened gives an empty
  // list, and an error on the way ends the loop with the children found so far. Hidden names are
  // still included; addChildToEntry() drops them.
  std::vector<QVRemoteAgent::Folder> children;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    children.push_back({name, QVFileUtility::appendingPathComponent(folder, name)});
  }
  return children;
}

// A private file (0600 in a 0700 folder of the user's data) holding bytes;
// empty when it could not be written.
std::string WritePrivateFile(const QByteArray& bytes, const std::string& suffix) {
  // The caller owns the file and has to remove it; the preview answer does so in its completion.
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return std::string();
  const std::string folder = wrapper->resourceTmpFolder() + "/agent-previews";
  if (!QVPrivateFolder::make(folder)) return std::string();
  std::string path = folder + "/preview-XXXXXX" + suffix;
  // mkstemps() creates a new file with mode 0600 and writes the chosen name over the X characters
  // inside path itself, so path is the real name afterwards. The second argument tells it how many
  // characters follow the X's, 4 for ".jpg".
  const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return std::string();
  // A short write counts as a failure, so a truncated picture is never sent; the partial file is
  // unlinked below.
  const bool written = write(fd, bytes.constData(), bytes.size()) == bytes.size();
  close(fd);
  if (written) return path;
  unlink(path.c_str());
  return std::string();
}

}  // namespace

int64_t QVAgentManager::entryTypeForPath(const std::string& path) {
  struct stat attributes;
  // lstat() looks at a link itself and not at its target, so a link to a folder is reported as a
  // drive and never as a folder. A path that cannot be read gives the same 0 as one that is
  // missing.
  if (path.empty() || lstat(path.c_str(), &attributes) != 0) return QVEntry::kEntryTypeNone;
  if (QVFileUtility::isDeviceAttributes(attributes)) return QVEntry::kEntryTypeDrive;
  if (QVFileUtility::isDirectoryAttributes(attributes)) return QVEntry::kEntryTypeFolder;
  if (QVFileUtility::isRegularFileAttributes(attributes)) return QVEntry::kEntryTypeFile;
  if (QVFileUtility::isSymbolicLinkAttributes(attributes)) return QVEntry::kEntryTypeDrive;
  return QVEntry::kEntryTypeNone;
}

void QVAgentManager::addChildToEntry(const std::shared_ptr<QVEntry>& entry,
                                     const std::vector<QVRemoteAgent::Folder>& folders,
                                     QVEntryBase::Completion completion) {
  const std::string parentPath = entry->path();
  std::vector<QVEntryForAdd> entries;
  for (const QVRemoteAgent::Folder& folder : folders) {
    struct stat attributes;
    // One unreadable or vanished folder is skipped without failing the listing. Anything else
    // visible is added, even with type 0 for something like a FIFO, so filtering by type is not
    // done here.
    if (lstat(folder.path.c_str(), &attributes) != 0 || QVFileUtility::isHiddenPath(folder.path)) continue;
    QVEntryForAdd item;
    item.type = entryTypeForPath(folder.path);
    item.name = folder.name;
    item.parentPath = parentPath;
    // Only folders carry a count and only regular files a length; drives, links among them, have
    // neither. The count covers visible items, so a folder with nothing but hidden files counts 0.
    if (item.type == QVEntry::kEntryTypeFolder) {
      item.count = static_cast<uint64_t>(QVFileUtility::visibleItemCountAtPath(folder.path));
    } else if (item.type == QVEntry::kEntryTypeFile) {
      item.length = static_cast<uint64_t>(attributes.st_size);
    }
    // A time before 1970 is negative and would turn into a huge number in the unsigned field, so
    // it is sent as 0.
    item.modifiedTime = static_cast<uint64_t>(attributes.st_mtime > 0 ? attributes.st_mtime : 0);
    item.isPreviewable = QVFileUtility::isPreviewableFileType(QVFileUtility::pathExtension(folder.path));
    entries.push_back(std::move(item));
  }
  entry->addEntries(entries, std::move(completion));
}

void QVAgentManager::tarnelServerModelDidAgentServeListFolder(QVTarnelServerModel& model,
                                                              const std::shared_ptr<QVEntry>& entry) {
  const std::string requested = entry->path();
  QV_LOG_INFO("list folder [%s]", requested.c_str());
  std::vector<QVRemoteAgent::Folder> folders;
  // There are three cases. An empty path with stored folders lists those folders; an empty path
  // without stored folders is mapped by getPath(), as is any path that is not empty.
  if (!requested.empty() || !settings_.hasFolders()) {
    // The root of all-folders mode is the home folder; nothing else maps
    // with nothing shared.
    const std::string local = settings_.getPath(requested);
    // A named path that maps to no folder ends unanswered. An empty path that maps to nothing
    // falls through with an empty list instead, and the device still gets its response.
    if (!local.empty() && QVFileUtility::isDirectoryPath(local)) {
      folders = ChildrenOf(local);
    } else if (!requested.empty()) {
      QV_LOG_INFO("list folder [%s]: no shared folder, not answered", requested.c_str());
      return;
    }
  } else {
    folders = settings_.folders();
  }
  // The completion keeps just the id and a weak pointer, so a pending listing holds neither the
  // entry nor the model alive.
  const std::string entryId = entry->uuid();
  const std::weak_ptr<QVEntryBase> weakModel = model.weak_from_this();
  // An empty listing fails in the model; the device still gets its answer.
  addChildToEntry(entry, folders, [weakModel, entryId](const QVErrorOpt&) {
    // weak_from_this() yields the base class pointer; the cast is valid because the pointer was
    // taken from a QVTarnelServerModel.
    const auto server = std::static_pointer_cast<QVTarnelServerModel>(weakModel.lock());
    if (server) server->sendResponseWithEntryID(entryId, 0, "completion", nullptr);
  });
}

std::string QVAgentManager::servedFile(const QVEntry& entry, const char* what) const {
  const std::string requested = entry.path();
  const std::string local = settings_.getPath(requested);
  struct stat attributes;
  // getPath() decides whether the request is shared and returns an empty path if not. The S_ISREG
  // test then keeps out folders, and also FIFOs, where a read could block waiting for a writer.
  if (local.empty() || stat(local.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
    QV_LOG_INFO("%s [%s]: no shared file, not answered", what, requested.c_str());
    return std::string();
  }
  QV_LOG_INFO("%s [%s]", what, requested.c_str());
  return local;
}

void QVAgentManager::sendFile(QVTarnelServerModel& model, const QVEntry& entry, const std::string& path,
                              const std::string& fileName, const std::string& binderId,
                              QVTarnelServerModel::FileCompletion ended) {
  // An empty binderId stands for an answer that goes into no binder, as downloads and previews
  // send it.
  model.sendFileResponseWithEntryID(
      entry.uuid(), path, fileName, binderId,
      [](uint64_t done, uint64_t total) {
        QV_LOG_INFO("%lu:%lu", static_cast<unsigned long>(done), static_cast<unsigned long>(total));
      },
      [ended = std::move(ended)](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
        QV_LOG_INFO("remote upload completed%s", error ? " with an error" : "");
        // std::function throws when called empty, and a download passes no callback, hence the
        // test.
        if (ended) ended(error, file);
      });
}

void QVAgentManager::tarnelServerModelDidAgentServeDownloadFile(QVTarnelServerModel& model,
                                                                const std::shared_ptr<QVEntry>& entry) {
  const std::string local = servedFile(*entry, "download");
  // The user's own file is sent from where it lies, so no callback is passed: there is nothing to
  // remove afterwards.
  if (!local.empty())
    sendFile(model, *entry, local, QVFileUtility::lastPathComponent(local), std::string(), nullptr);
}

void QVAgentManager::tarnelServerModelDidAgentServePreviewFile(QVTarnelServerModel& model,
                                                               const std::shared_ptr<QVEntry>& entry) {
  const std::string local = servedFile(*entry, "preview");
  if (local.empty()) return;
  // The extension alone picks the renderer. A file whose content does not match it fails to load
  // there and ends as "none made".
  const std::string extension = QVFileUtility::pathExtension(local);
  std::string mimeType;
  std::optional<QByteArray> preview;
  if (QVFileUtility::isPdfFileType(extension)) {
    preview = createPDFPreview(local, kPreviewMaximumSize, 1, &mimeType);
  } else if (QVFileUtility::isImageFileType(extension)) {
    preview = createImagePreview(local, QVFileUtility::fileSizeAtPath(local), kPreviewMaximumSize, &mimeType);
  } else {
    QV_LOG_INFO("preview: no previewable type, not answered");
    return;
  }
  // A failed picture preview may already have set the type, and a failed PDF leaves it empty.
  // Neither matters, because the suffix is used for a file only if preview holds bytes.
  const std::string suffix = mimeType == "image/png" ? ".png" : ".jpg";
  const std::string path = preview ? WritePrivateFile(*preview, suffix) : std::string();
  if (path.empty()) {
    QV_LOG_INFO("preview: none made, not answered");
    return;
  }
  // The device sees the original name with the suffix of the new format, so b.png arrives as
  // b.jpg. The temporary file must stay until the final answer, as the core reads it by path; the
  // callback holds its own copy of the path and ignores a failed removal.
  sendFile(model, *entry, path, QVFileUtility::deletingPathExtension(QVFileUtility::lastPathComponent(local)) + suffix,
           std::string(), [path](const QVErrorOpt&, const std::shared_ptr<QVFile>&) {
             std::error_code ignored;
             fs::remove(path, ignored);
           });
}

void QVAgentManager::tarnelServerModelDidAgentServeUploadResource(QVTarnelServerModel& model,
                                                                  const std::shared_ptr<QVEntry>& entry,
                                                                  const std::optional<std::string>& binderId) {
  const std::string local = servedFile(*entry, "upload");
  if (local.empty()) return;
  // The core gets a copy, and removingAtEnd() ties its removal to the final answer, so the user's
  // file is not what gets deleted. Moving copies into the completion lets it outlive this method
  // while the upload runs. The name sent is taken from local, since the copy's own name may
  // differ.
  QVRequestCopies copies;
  const std::string copy = copies.copyOf(local);
  sendFile(model, *entry, copy, QVFileUtility::lastPathComponent(local), binderId.value_or(std::string()),
           std::move(copies).removingAtEnd(QVTarnelServerModel::FileCompletion()));
}

void QVAgentManager::tarnelServerModelDidAgentServeQueryUploadProgress(QVTarnelServerModel&,
                                                                       const std::shared_ptr<QVEntry>& entry) {
  QV_LOG_INFO("query upload progress [%s], not answered", entry->uuid().c_str());
}

void QVAgentManager::tarnelServerModelDidAgentServeUserStateChange(QVTarnelServerModel&) {
  QV_LOG_INFO("user state changed");
}

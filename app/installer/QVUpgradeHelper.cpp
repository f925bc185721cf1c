#include "app/installer/QVUpgradeHelper.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/installer/QVClientFolder.h"
#include "app/installer/QVInstallFiles.h"
#include "app/installer/QVUnpackedPackage.h"
#include "app/installer/QVVersionCompare.h"
#include "base/QvTracerClient.h"

namespace fs = std::filesystem;

namespace {

// At most limit bytes of a plain file the user names, never through a link or
// from a pipe; none when it is longer.
std::optional<std::string> ReadUserFile(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> bytes;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.emplace();
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || bytes->size() + static_cast<size_t>(n) > limit) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return bytes;
}

}  // namespace

std::vector<std::string> QVUpgradeHelper::Request::arguments() const {
  return {package, signature, offer.version, std::to_string(offer.size), offer.md5, topName};
}

std::optional<QVUpgradeHelper::Request> QVUpgradeHelper::Request::parse(const std::vector<std::string>& arguments) {
  if (arguments.size() != 6) return std::nullopt;
  Request request;
  request.package = arguments[0];
  request.signature = arguments[1];
  request.offer.version = arguments[2];
  try {
    size_t used = 0;
    request.offer.size = std::stoll(arguments[3], &used);
    if (used != arguments[3].size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  request.offer.md5 = arguments[4];
  request.topName = arguments[5];
  return request;
}

QVUpgradeHelper::Status QVUpgradeHelper::install(const std::string& folder, const Request& request) const {
  // Before anything is read: where somebody else can change the folder or
  // one above it, every path below could name something else by the time it
  // is used, the helper and its key included.
  if (!QVClientFolder::isAdministratorsAlone(folder)) return kRefused;
  if (!QVClientFolder::readManifest(folder) || QVClientFolder::isPackageManaged(folder) ||
      !QVClientFolder::isMarked(folder)) {
    QV_LOG_ERROR("[%s] is not installed for self-upgrade", folder.c_str());
    return kRefused;
  }
  if (request.offer.size < 0 || request.offer.size > kMaxPackageSize) return kRefused;
  // Judged by what the installed folder states, never by an argument: an
  // older package, however well signed, would bring back what a later one
  // mended. The offered version is the one the signature covers.
  const std::optional<std::string> installed = QVClientFolder::readVersion(folder);
  if (!installed) {
    QV_LOG_ERROR("[%s] states no version", folder.c_str());
    return kRefused;
  }
  if (QVVersionCompare::compare(*installed, request.offer.version) >= 0) {
    QV_LOG_ERROR("version [%s] is not newer than the installed [%s]", request.offer.version.c_str(),
                 installed->c_str());
    return kRefused;
  }
  // Beside the folder, where only the administrator can write.
  std::string stage = (fs::path(folder).parent_path() / ".quorvel-helper-XXXXXX").string();
  if (!mkdtemp(stage.data())) {
    QV_LOG_ERROR("can't make the helper's folder beside [%s]", folder.c_str());
    return kFailed;
  }
  const std::string packageCopy = stage + "/package.zip";
  const std::string signatureCopy = stage + "/package.sig";
  const std::optional<std::string> package =
      ReadUserFile(request.package, static_cast<size_t>(request.offer.size));
  const std::optional<std::string> signature = ReadUserFile(request.signature, kMaxSignatureSize);
  Status status = kRefused;
  if (package && signature && QVInstallFiles::writeNewFile(packageCopy, *package) &&
      QVInstallFiles::writeNewFile(signatureCopy, *signature)) {
    if (afterCopy) afterCopy();
    // From here on only the copies are read.
    const std::optional<std::string> bytes = QVInstallFiles::readBytes(packageCopy);
    const std::optional<std::string> signed_ = QVInstallFiles::readBytes(signatureCopy);
    QVUnpackedPackage unpacked;
    if (bytes && QVPackageCheck::verify(*bytes, signed_, request.offer, fs::path(folder) / QVClientFolder::kKeyName) &&
        unpacked.unpack(stage, *bytes, request.topName)) {
      // The next upgrade is judged by the folder this one leaves.
      if (QVClientFolder::readVersion(unpacked.bundle()) != request.offer.version) {
        QV_LOG_ERROR("the package does not state its version [%s]", request.offer.version.c_str());
      } else {
        status = QVClientFolder::replace(folder, unpacked.bundle()) ? kInstalled : kFailed;
      }
    }
  }
  QVInstallFiles::removeFileAtPath(stage);
  return status;
}

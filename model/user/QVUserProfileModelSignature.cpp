// The profile model's signature and initials images. The files that carry
// them are private to the user and live only as long as they are needed.
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVPrivateFile.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModel.h"

namespace {

// Used both for a missing image and for one that is not PNG, so the text alone doesn't tell a
// caller which of them happened.
constexpr char kNoImage[] = "signature image can't be nil";

// A failed local write is reported under the network error code, both when an image is sent and
// when one is fetched.
QVError WriteFailed() { return QVError::errorWithCode(QVError::kNetworkErrorCode, "signature image can't be written"); }

// An empty result means that there is no wrapper. Callers test for it before they write, since an
// empty folder name would not lead to the private folder.
std::string PrivateFolder() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->resourceTmpFolder() : std::string();
}

}  // namespace

void QVUserProfileModel::sendImage(const std::string& type, const std::string& key,
                                   const std::optional<QVImageData>& image, Completion completion) {
  if (!image || image->type != "png") return refuse(completion, std::string(kNoImage));
  // One id serves as request id and file name, so request R uses the file R.png in the private
  // folder and two sends don't share a file.
  const std::string requestId = QVString::GUID();
  const std::string folder = PrivateFolder();
  const std::optional<std::string> path =
      folder.empty() ? std::nullopt : QVPrivateFile::write(folder, requestId + ".png", image->bytes);
  // Without the file there is nothing to send, so the completion is told here and the command
  // helper is not involved.
  if (!path) {
    if (completion) completion(WriteFailed());
    return;
  }
  Json::Value data(Json::objectValue);
  data[key] = *path;
  QVISDKRequest request = makeRequest(type, objectId(), data);
  request.setRequestId(requestId);
  // The path is captured by value because a pending command answers after this method has
  // returned. The file is removed before the completion runs, so the completion can't count on it.
  sendCommandRequest(std::move(request), [path = *path, completion = std::move(completion)](const QVErrorOpt& error) {
    // The core has read the file by its final answer.
    QVPrivateFile::remove(path);
    if (completion) completion(error);
  });
}

void QVUserProfileModel::updateUserSignatureWithImage(const std::optional<QVImageData>& image, Completion completion) {
  sendImage("UPDATE_ME_UPDATE_SIGNATURE", "signature", image, std::move(completion));
}

void QVUserProfileModel::updateUserSignatureABWithImage(const std::optional<QVImageData>& image,
                                                        Completion completion) {
  sendImage("UPDATE_ME_UPDATE_INITIALS", "initials", image, std::move(completion));
}

void QVUserProfileModel::setUserSignatureWithImage(const std::optional<QVImageData>& image, Completion completion) {
  // Sent first, with no completion: the caller hears the outcome of the update alone.
  deleteUserSignature_old_interface_WithCompletion(nullptr);
  updateUserSignatureWithImage(image, std::move(completion));
}

void QVUserProfileModel::setUserSignatureABWithImage(const std::optional<QVImageData>& image, Completion completion) {
  updateUserSignatureABWithImage(image, std::move(completion));
}

void QVUserProfileModel::fetchUserSignatureWithCompletion(PathCompletion completion) {
  fetchResourcePathWithName(
      "signature", nullptr,
      [completion = std::move(completion)](const QVErrorOpt& error, const std::optional<std::string>& text) {
        if (!completion) return;
        if (error) return completion(error, std::nullopt);
        // The property holds either an image as data text or something else, such as a path. Text
        // that doesn't decode is handed on unchanged, and a missing text stays missing.
        const std::optional<std::string> decoded = text ? decodePngDataText(*text) : std::nullopt;
        if (!decoded) return completion(std::nullopt, text);
        const std::string folder = PrivateFolder();
        const std::optional<std::string> path =
            folder.empty() ? std::nullopt : QVPrivateFile::write(folder, QVString::GUID() + ".png", *decoded);
        if (!path) return completion(WriteFailed(), std::nullopt);
        // The completion has to run before the removal. The path is valid during that call alone,
        // so a receiver that wants the image later must read or copy it there.
        completion(std::nullopt, path);
        QVPrivateFile::remove(*path);
      });
}

void QVUserProfileModel::fetchUserSignatureABWithCompletion(PathCompletion completion) {
  fetchResourcePathWithName("initials", nullptr, std::move(completion));
}

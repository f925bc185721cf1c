/*
 * Hands uploads and cancels on to the CResourcesMgr singleton. The manager is looked up on each
 * call and its pointer is not kept, so a call after a manager change reaches the new one. Upload
 * picks the manager's method from a table by route and returns that method's result unchanged.
 */
#include "core/resource/CResourcesUploader.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "core/object/Singleton.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/CResourcesMgr.h"

namespace quorvel::internal_sdk_core {

long CResourcesUploader::Upload(QVUploadRoute route, CQVResponseTagPtr tag, ClientRequestPtr request,
                                IResourcesManagerDelegateWeakPtr delegate) {
  CResourcesMgr* manager = quorvel::Singleton<CResourcesMgr>::Instance();
  if (!manager) {
    QV_LOG_ERROR("no resource manager for the upload");
    return QV_RESULT_FAILED;
  }
  using Builder = long (CResourcesMgr::*)(CQVResponseTagPtr&, ClientRequestPtr&, IResourcesManagerDelegateWeakPtr);
  // A route without a row here matches nothing and ends in QV_RESULT_FAILED, so a new route needs
  // its own row.
  static const std::pair<QVUploadRoute, Builder> kBuilders[] = {
      {QVUploadRoute::kComment, &CResourcesMgr::UploadComment},
      {QVUploadRoute::kPageComment, &CResourcesMgr::UploadPageComment},
      {QVUploadRoute::kPageElement, &CResourcesMgr::UploadPageElement},
      {QVUploadRoute::kPage, &CResourcesMgr::UploadPage},
      {QVUploadRoute::kPageResource, &CResourcesMgr::UploadPageResource},
      {QVUploadRoute::kBoardResource, &CResourcesMgr::UploadBoardResource},
      {QVUploadRoute::kUserPicture, &CResourcesMgr::UploadUserPicture},
      {QVUploadRoute::kSignatureImage, &CResourcesMgr::UploadSignatureImage},
      {QVUploadRoute::kFlowCommentResource, &CResourcesMgr::UploadFlowCommentResource},
      {QVUploadRoute::kTodoComment, &CResourcesMgr::UploadTodoComment},
  };
  for (const auto& [served, builder] : kBuilders) {
    // The builder gets references to this call's own copies of tag and request, so if it reassigns
    // them the caller's pointers stay as they were.
    if (served == route) return (manager->*builder)(tag, request, std::move(delegate));
  }
  return QV_RESULT_FAILED;  // kServer: no upload
}

long CResourcesUploader::CancelUpload(const std::string& item_id) {
  CResourcesMgr* manager = quorvel::Singleton<CResourcesMgr>::Instance();
  return manager ? manager->CancelUpload(item_id) : QV_RESULT_ANSWERED;
}

CResourcesUploader& CResourcesUploader::Instance() {
  // Built on the first call and shared by later ones.
  static CResourcesUploader uploader;
  return uploader;
}

}  // namespace quorvel::internal_sdk_core

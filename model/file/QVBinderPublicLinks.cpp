/*
 * Builds the core requests for public links and turns the answers into completions. Each operation
 * starts from linkRequest, which fixes the type and the binder, then adds its own ids or e-mail
 * addresses. Link fetches go on through sendLink, which unpacks the URLs, while e-mail operations
 * hand their completion straight to the base class because they report only an error. No state is
 * kept between calls, so operations may overlap.
 */
#include "model/file/QVBinderPublicLinks.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"

namespace {

// Starts as an array value, so an empty list is sent as [] and not as null. Null entries are
// skipped; order and duplicates are kept, so two pages of file F1 give ["F1","F1"].
template <typename Entity>
Json::Value Ids(const QVEntityList<Entity>& entities) {
  Json::Value ids(Json::arrayValue);
  for (const auto& entity : entities) {
    if (entity) ids.append(entity->uuid());
  }
  return ids;
}

// A null response or one without data gives an absent URL, so a success can still reach the
// completion without any link.
QVBinderPublicLinks::Url UrlOf(const QVISDKResponsePtr& response, const std::string& key) {
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  return data ? data->stringValueWithKey(key) : std::nullopt;
}

}  // namespace

// Leaves the item id unset, since the binder is addressed by the object id alone, and adds no
// data.
QVISDKRequest QVBinderPublicLinks::linkRequest(const std::string& type) const {
  QVMODEL_LOG_INFO("%s of %s", type.c_str(), objectId().c_str());
  QVISDKRequest request;
  request.setRequestType(type);
  request.setObjectId(objectId());
  return request;
}

void QVBinderPublicLinks::sendLink(QVISDKRequest request, LinkCompletion completion) {
  sendCommandRequestWithData(std::move(request), [completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    // Calling an empty std::function would throw, so a caller that passes none just gets no
    // answer.
    if (!completion) return;
    if (error) return completion(error, std::nullopt, std::nullopt, std::nullopt);
    completion(std::nullopt, UrlOf(response, "url"), UrlOf(response, "picture_url"), UrlOf(response, "download_url"));
  });
}

void QVBinderPublicLinks::fetchPublicViewBinderUrl(LinkCompletion completion) {
  sendLink(linkRequest("GET_PUBLIC_URL"), std::move(completion));
}

void QVBinderPublicLinks::emailPublicViewBinderUrl(const Emails& emails, const std::optional<std::string>& message,
                                                   Completion completion) {
  QVISDKRequest request = linkRequest("EMAIL_PUBLIC_URL");
  request.addDataWithKey("emails", QVStringList(emails));
  // An absent message leaves the key out, while an empty one is still sent.
  if (message) request.addDataWithKey("message", *message);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderPublicLinks::fetchPublicViewWithResource(const std::shared_ptr<QVResource>& resource,
                                                      LinkCompletion completion) {
  const std::shared_ptr<QVFile> file = resource ? resource->file() : nullptr;
  // The type and the data key below must follow the same test. For resource R1 belonging to file
  // F7 this sends files ["F7"]; without a file it sends resource_id "R1". A null resource sends no
  // id at all.
  QVISDKRequest request = linkRequest(file ? "GET_PAGES_FILES_FOLDERS_PUBLIC_URL" : "GET_RESOURCE_PUBLIC_URL");
  if (file) {
    request.addDataWithKey("files", Ids(QVEntityList<QVFile>{file}));
  } else if (resource) {
    request.addDataWithKey("resource_id", resource->uuid());
  }
  sendLink(std::move(request), std::move(completion));
}

// Goes by the resource's own id even when it belongs to a file, unlike the fetch above.
void QVBinderPublicLinks::emailPublicViewWithResource(const std::shared_ptr<QVResource>& resource,
                                                      const Emails& emails, Completion completion) {
  QVISDKRequest request = linkRequest("EMAIL_RESOURCE_PUBLIC_URL");
  request.addDataWithKey("emails", QVStringList(emails));
  if (resource) request.addDataWithKey("resource_id", resource->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderPublicLinks::fetchPublicViewURLForFolder(const QVEntityList<QVFolder>& folders,
                                                      const QVEntityList<QVFile>& files,
                                                      const QVEntityList<QVPage>& pages, LinkCompletion completion) {
  QVISDKRequest request = linkRequest("GET_PAGES_FILES_FOLDERS_PUBLIC_URL");
  request.addDataWithKey("folders", Ids(folders));
  request.addDataWithKey("files", Ids(files));
  request.addDataWithKey("pages", Ids(pages));
  sendLink(std::move(request), std::move(completion));
}

void QVBinderPublicLinks::emailPublicViewUrlForFolder(const QVEntityList<QVFolder>& folders,
                                                      const QVEntityList<QVFile>& files,
                                                      const QVEntityList<QVPage>& pages, const Emails& emails,
                                                      const std::optional<std::string>& /*emailContent*/,
                                                      Completion completion) {
  QVISDKRequest request = linkRequest("EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL");
  request.addDataWithKey("emails", QVStringList(emails));
  request.addDataWithKey("folders", Ids(folders));
  request.addDataWithKey("files", Ids(files));
  request.addDataWithKey("pages", Ids(pages));
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderPublicLinks::fetchMeetRecordingPublicURL(RecordingCompletion completion) {
  // Has its own callback instead of sendLink because RecordingCompletion takes a single URL.
  sendCommandRequestWithData(linkRequest("GET_MEET_RECORDING_PUBLIC_URL"),
                             [completion = std::move(completion)](const QVErrorOpt& error,
                                                                  const QVISDKResponsePtr& response) {
                               if (!completion) return;
                               if (error) return completion(error, std::nullopt);
                               completion(std::nullopt, UrlOf(response, "url"));
                             });
}

void QVBinderPublicLinks::fetchPublicViewWithFiles(const QVEntityList<QVFile>& files, const QVEntityList<QVPage>& pages,
                                                   LinkCompletion completion) {
  QVEntityList<QVFile> collected;
  for (const auto& page : pages) {
    // A page's file may be null here; Ids drops it when the request is built.
    if (page) collected.push_back(page->file());
  }
  collected.insert(collected.end(), files.begin(), files.end());
  // The size is taken after pages and files are merged, so one page of a signature document counts
  // as a lone document too. The null check must come before isSignFile, as the single entry may be
  // a page's missing file.
  if (collected.size() == 1 && collected.front() && collected.front()->isSignFile()) {
    return fetchPublicViewWithResource(collected.front()->resource(), std::move(completion));
  }
  // Pages travel as their files, so the pages array is sent empty.
  fetchPublicViewURLForFolder({}, collected, {}, std::move(completion));
}

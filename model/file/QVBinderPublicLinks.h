// The public view links of one binder and of its folders, files, pages,
// resources and meeting recording: fetched from the core, or e-mailed by it.
// Each completion is called once. The binder's shared implementation holds
// one. Item id: none; object id: the binder id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVFile;
class QVFolder;
class QVPage;
class QVResource;

class QVBinderPublicLinks : public QVEntryBase {
 public:
  using Url = std::optional<std::string>;
  // The error, or the view, picture and download URLs (each absent when the
  // core gives none).
  using LinkCompletion =
      std::function<void(const QVErrorOpt& error, const Url& url, const Url& pictureUrl, const Url& downloadUrl)>;
  using RecordingCompletion = std::function<void(const QVErrorOpt& error, const Url& url)>;
  using Emails = std::vector<std::string>;

  explicit QVBinderPublicLinks(std::string binderId) : QVEntryBase(std::string(), std::move(binderId)) {}

  void fetchPublicViewBinderUrl(LinkCompletion completion);
  void emailPublicViewBinderUrl(const Emails& emails, const std::optional<std::string>& message, Completion completion);
  // Of the resource's file when it belongs to one, else of the resource.
  void fetchPublicViewWithResource(const std::shared_ptr<QVResource>& resource, LinkCompletion completion);
  void emailPublicViewWithResource(const std::shared_ptr<QVResource>& resource, const Emails& emails,
                                   Completion completion);
  void fetchPublicViewURLForFolder(const QVEntityList<QVFolder>& folders, const QVEntityList<QVFile>& files,
                                   const QVEntityList<QVPage>& pages, LinkCompletion completion);
  // The core sends no message text with these links: emailContent is not sent.
  void emailPublicViewUrlForFolder(const QVEntityList<QVFolder>& folders, const QVEntityList<QVFile>& files,
                                   const QVEntityList<QVPage>& pages, const Emails& emails,
                                   const std::optional<std::string>& emailContent, Completion completion);
  void fetchMeetRecordingPublicURL(RecordingCompletion completion);

  // ---- Forms of the above ----
  void fetchPublicViewWithFolders(const QVEntityList<QVFolder>& folders, LinkCompletion completion) {
    fetchPublicViewURLForFolder(folders, {}, {}, std::move(completion));
  }
  // The files of the pages, then the files given; a lone signature document
  // is linked by its resource.
  void fetchPublicViewWithFiles(const QVEntityList<QVFile>& files, const QVEntityList<QVPage>& pages,
                                LinkCompletion completion);
  void fetchPublicViewWithPages(const QVEntityList<QVPage>& pages, LinkCompletion completion) {
    fetchPublicViewWithFiles({}, pages, std::move(completion));
  }
  void emailPublicViewWithFolders(const QVEntityList<QVFolder>& folders, const Emails& emails,
                                  const std::optional<std::string>& emailContent, Completion completion) {
    emailPublicViewUrlForFolder(folders, {}, {}, emails, emailContent, std::move(completion));
  }
  void emailPublicViewWithFiles(const QVEntityList<QVFile>& files, const Emails& emails,
                                const std::optional<std::string>& emailContent, Completion completion) {
    emailPublicViewUrlForFolder({}, files, {}, emails, emailContent, std::move(completion));
  }
  // The pages' own ids, not their files'.
  void emailPublicViewWithPages(const QVEntityList<QVPage>& pages, const Emails& emails,
                                const std::optional<std::string>& emailContent, Completion completion) {
    emailPublicViewUrlForFolder({}, {}, pages, emails, emailContent, std::move(completion));
  }

 private:
  QVISDKRequest linkRequest(const std::string& type) const;
  void sendLink(QVISDKRequest request, LinkCompletion completion);
};

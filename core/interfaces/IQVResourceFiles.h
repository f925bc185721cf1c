// What business objects and the object manager use of the resource manager:
// the signed-in user's folders and cookies, the folders and cached files of
// resources, the uploads of a file, a binder's resource and the application's
// configuration, and a resource's download. Current() is the core's resource manager, found anew
// at each call: null before it is made and after it went. Main thread only.
#pragma once

#include <string>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/interfaces/QVInstalledLookup.h"

class IQVResourceFiles : public QVInstalledLookup<IQVResourceFiles> {
 public:
  using DelegatePtr = quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr;

  // Switches to the user's folders and index (the previous user's index is
  // saved first). False, changing nothing, for an id that is not a single
  // path component.
  virtual bool SetUserId(const std::string& user_id) = 0;
  virtual void SetCookie(const std::string& cookie) = 0;
  // Puts "AWSELB=<value>; " in front of the cookie; an empty value changes nothing.
  virtual void SetAWSELBCookie(const std::string& value) = 0;
  virtual const std::string& GetMeetLogsFolder() const = 0;
  virtual std::string GetLocalFilePath(const std::string& path) const = 0;
  // Copies the file into the temporary folder; its path there, or "".
  virtual std::string CopyToResourceFolder(const std::string& source) = 0;
  // Where the file of a key lies; "" for a key that is not a single path
  // component.
  virtual std::string GetCachePath(const std::string& key) const = 0;
  // Sets file_path when the key's cached file is usable; always
  // QV_RESULT_ANSWERED.
  virtual long GetResourceFromCache(const std::string& key, std::string& file_path) = 0;
  // Never refused: a file that cannot be read is answered through the delegate.
  virtual long UploadFile(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& file,
                          const std::string& url_path, bool delete_after_success, DelegatePtr delegate) = 0;
  // Whether the upload started under the tag is still to be answered: being
  // prepared, queued or under way.
  virtual bool IsUploading(const CQVResponseTagPtr& tag) const = 0;
  virtual long UploadBoardResource(CQVResponseTagPtr& tag, ClientRequestPtr& request, DelegatePtr delegate) = 0;
  virtual long UploadAppConfigByAccessToken(const std::string& access_token, CQVResponseTagPtr& tag,
                                            ClientRequestPtr& request, DelegatePtr delegate) = 0;
  // QV_RESULT_ANSWERED with file_path set when a usable file is at hand,
  // QV_RESULT_PENDING when the download of the key was started or joined (the
  // answer comes through the delegate), QV_RESULT_FAILED when it cannot start.
  virtual long DownloadResource(const std::string& key, const std::string& url, const std::string& context,
                                std::string& file_path, int report_progress, DelegatePtr delegate) = 0;

 protected:
  ~IQVResourceFiles() = default;
};

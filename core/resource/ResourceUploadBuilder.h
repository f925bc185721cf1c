// Turns a server request that carries files into one upload item: the URL of
// the upload, the body's shape (a multipart form with the serialised request
// and the files it names, or one raw file), and where a multipart body is
// written. Nothing is read or written here beyond tests that files exist: the
// item is prepared (hashed, its body written) off the main thread afterwards.
//
// Every builder returns null when the request cannot be uploaded. Main thread only.
#pragma once

#include <string>

#include "boarddef.pb.h"
#include "core/interfaces/IClientResponseDelegate.h"
#include "core/resource/ResourceUploadItem.h"

namespace quorvel::internal_sdk_core {

class ResourceUploadBuilder {
 public:
  struct Folders {
    std::string temp;
    std::string resources;  // empty while no user is set: the temporary folder serves
  };

  // base_url: the resource domain, or the server web domain when it is not set.
  ResourceUploadBuilder(std::string base_url, Folders folders);

  // Multipart uploads to "/board" ("/user" for the user's picture).
  ResourceUploadItemPtr Page(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr PageComment(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr TodoComment(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr PageElement(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr UserPicture(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr Comment(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr AppConfigByAccessToken(const std::string& access_token,
                                               const ClientRequestPtr& request) const;
  // Raw uploads: the file is the body, the query names the target.
  ResourceUploadItemPtr SignatureImage(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr BoardResource(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr FlowCommentResource(const ClientRequestPtr& request) const;
  ResourceUploadItemPtr PageResource(const ClientRequestPtr& request, const CQVResponseTagPtr& tag) const;
  // A file sent as it is to base_url + url_path, which the caller built.
  ResourceUploadItemPtr GenericFile(const std::string& file, const std::string& url_path,
                                    bool delete_after_success) const;

  // The path itself when a file exists there, else <temp>/<file name> when
  // that exists, else the path unchanged.
  static std::string GetLocalFilePath(const std::string& path, const std::string& temp_folder);
  // The ids of the board's first folder and of its first sub-folders down,
  // joined with ","; false for a folder without sequence and client uuid.
  static bool FolderChain(const Board& board, std::string& chain);

 private:
  // parts: part name and (unresolved) local path; empty paths are left out.
  ResourceUploadItemPtr Multipart(const ClientRequestPtr& request, const std::string& folder,
                                  const std::string& name, const std::string& uuid, const std::string& url_path,
                                  const std::vector<std::pair<std::string, std::string>>& parts) const;
  ResourceUploadItemPtr Raw(const std::string& file, const std::string& url_path, uint16_t kind) const;
  std::string Local(const std::string& path) const { return GetLocalFilePath(path, m_folders.temp); }
  const std::string& BodyFolder() const;

  std::string m_baseUrl;
  Folders m_folders;
};

}  // namespace quorvel::internal_sdk_core

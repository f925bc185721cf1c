// One resource (an uploaded file, a recording ...) of a board: a
// BoardResource of the board's content, or a record of its own for a
// resource the content does not hold (a meeting recording made known only by
// its sequence). It answers its download URL, the local path of its content,
// the file it belongs to, its creator and a PDF export of that file's pages;
// it sends no server request of its own.
//
// Held by CQVBoardResourcePtr; the resource holds its board weakly. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"

class BoardResource;
class CQVBoardActor;
class CQVFile;
class IQVBoardHost;
class QVReply;

class CQVBoardResource : public CQVBoardRecordItem {
 public:
  // The resource of that key among the board's resources.
  CQVBoardResource(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid,
                   std::string owner_id);
  // A resource with a record of its own.
  CQVBoardResource(const std::shared_ptr<IQVBoardHost>& board, const BoardResource& content);
  ~CQVBoardResource() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;
  // "RETRIEVE_LIST" (a resource has no lists) and "RETRIEVE_PROPERTY".
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  // Null when the board or the record is gone.
  const BoardResource* GetBoardResource();
  uint64_t GetTotalPages();
  uint64_t GetConvertedPages();
  std::string GetEmailSubject();
  std::string GetFromEmail();

  // The id of the board that holds the resource at the server: the owner's
  // when one was given, else the board's; empty without either.
  std::string GetOwnerBoardId();
  // The board's file whose original is this resource; null when none.
  std::shared_ptr<CQVFile> GetResourceFile();
  // The actor of the record's creator, registered with the board.
  std::shared_ptr<CQVBoardActor> GetCreator();
  // The download address with the signed-in user's credentials (or the
  // session's), and the board's view token when it has one.
  std::string GetResourceUrl();
  // QV_RESULT_ANSWERED with "path" filled, QV_RESULT_PENDING when the
  // download answers the request later, QV_RESULT_FAILED when nothing can be
  // fetched.
  long GetResourcePath(const std::string& request_id, const std::string& property, std::string& path);
  long GetResourceWithAnnotationPath(const std::string& request_id, const std::string& property, std::string& path);
  // The extension a session video's copy carries: the name's own when it is
  // 1 to 16 letters or digits, else none.
  static std::string VideoExtension(const std::string& name);
  // "/board/{id}/download?d=..&type=pdf&pages=.." for the export of the
  // pages (sequences, in order) under the file name.
  static std::string PdfExportPath(const std::string& board_id, const BoardResource& record,
                                   const std::vector<uint64_t>& pages);

 private:
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  // Through the signed-in user's downloads; the reply waiting under the
  // request id is answered under "property" when the file arrives.
  long Download(const std::string& key, const std::string& url, const std::string& request_id,
                const std::string& property, std::string& path);
  // The local copy of a downloaded session video, named with its extension.
  std::string CopySessionVideo(const std::string& downloaded);

  std::weak_ptr<IQVBoardHost> m_board;
  std::string m_ownerId;
  std::string m_symbolicPath;  // the local copy of a meeting video, once made
  std::unique_ptr<BoardResource> m_ownCopy;
};

using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;

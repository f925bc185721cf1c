// One element of a page: an annotation drawn on it (an SVG fragment with
// optional resources) or, on a signature page, a signature field. It is a
// BoardPageElement of the page's record. The page makes and keeps it; the
// element holds the board, the page and the signature page weakly.
//
// Current view: while the element's own changes wait for the server, or while
// the user signed it locally, reads use an own copy: the page's record with
// every waiting change merged over it, oldest first, then the local signing
// on top. Local signing never joins the offline changes: no server answer
// ends it, only ClearLocalChanges.
//
// Held by CQVPageElementPtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/page/CQVPageDownloads.h"
#include "core/request/QVReply.h"

class BoardPageElement;
class BoardResource;
class CQVBoardActor;
class CQVBoardSignature;
class CQVBoardSignee;
class CQVPage;
class CQVSignaturePage;
class IQVBoardHost;
struct QVPropertyRead;
template <class T>
class QVPropertyTable;

// The kind of an element, from its first "TYPE" tag; the core gives it no
// meaning of its own.
using CQVPageElementType = uint32_t;

class CQVPageElement : public CQVBoardRecordItem,
                       public CQVResourcesMgrDelegateBase,
                       public std::enable_shared_from_this<CQVPageElement> {
 public:
  static constexpr const char* kPairMismatch = "resource name path pair mismatch";

  // The element of that key among the page's elements.
  CQVPageElement(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVPage>& page, uint64_t sequence,
                 std::string client_uuid);
  ~CQVPageElement() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // Its changes wait in the board's queue and store: the board admits them.
  bool AdmitsChange(QVReply& reply) const override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Reserved names are computed; any other name is the current element's field.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  static bool IsReservedProperty(const std::string& name);

  // The element as the model layer sees it: the own copy while changes wait
  // or the element is signed locally, else the page's record; null when the
  // page or the element is gone.
  const BoardPageElement* GetBoardPageElement();
  // Rebuilds the own copy from the page's record, the waiting changes and
  // the local signing.
  void UpdateCurrentObject() override;
  // Follows the record of that key (a push brought or numbered it).
  void OnObjectUpdate(const BoardPageElement& record);
  // The record the server's answer to its creation carried: read while the
  // page has none of the element's key yet (the push comes after the answer).
  void KeepAnsweredRecord(const BoardPageElement& record);

  CQVPageElementType GetSvgTagType();
  // The board actor of the element's creator, made once; null without one.
  std::shared_ptr<CQVBoardActor> GetCreator();
  std::shared_ptr<CQVPage> GetPage() const { return m_page.lock(); }
  bool IsOnSignaturePage() const { return m_onSignaturePage; }

  // ---- Resources ----
  void SetResourceNames(std::vector<std::string> names) { m_resourceNames = std::move(names); }
  void SetResourcePaths(std::vector<std::string> paths) { m_resourcePaths = std::move(paths); }
  void GetResourceNames(std::vector<std::string>& names) const;
  void GetResourcePaths(std::vector<std::string>& paths) const;
  // A resource of the page by name.
  bool HasResource(const std::string& name);
  uint64_t GetResourceSize(const std::string& name);
  std::string GetResourceContentType(const std::string& name);
  // 10000 with the local path when at hand, 10001 while a download runs
  // whose end answers the request waiting under the request id, 10002 when
  // it cannot be had.
  long GetResourcePath(const std::string& name, const std::string& request_id, const std::string& key,
                       std::string& path);
  // The element's own resource (`resource`, else its local `resource_path`).
  bool HasResource();
  uint64_t GetResourceSize();
  std::string GetResourceContentType();
  long GetResourcePath(const std::string& request_id, const std::string& key, std::string& path);

  // ---- Signature fields ----
  // The signee whose fields hold this one; null when none or not a field.
  std::shared_ptr<CQVBoardSignee> GetSigneeOfCurrentElement();
  bool IsAssignedToMe();
  // Submitted by its signee, else signed locally.
  bool IsSigned();
  const std::string& GetSignedSvg() const { return m_signedSvg; }
  std::shared_ptr<CQVSignaturePage> GetSignaturePage() const { return m_signaturePage.lock(); }
  // Drops the local signing and every waiting change of the field.
  void ClearLocalChanges();

 private:
  static const QVPropertyTable<CQVPageElement>& Properties();

  // The uploads of "UPDATE_PAGE_ELEMENT" with resources end here.
  void OnResourceUploadReady(const std::string& key, const std::string& path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  // The end of a queued request of the element: through the page, which
  // settles the changes; when the page is gone, here.
  void CompleteQueued(const ClientResponsePtr& response, const ClientRequestPtr& request,
                      const CQVResponseTagPtr& tag);

  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleResourceNamesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleResourcePathsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleHasResource(const JsonRequestParameters& params, QVReply& reply);
  long HandleResourceSize(const JsonRequestParameters& params, QVReply& reply);
  long HandleResourceContentType(const JsonRequestParameters& params, QVReply& reply);
  long HandleResourcePathRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdatePageElementRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdatePageSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAssignSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnassignSignatureElementWithSigneeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePageSignatureElementLocalUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  // The board and signature an assignment works on; false when either is
  // gone or the page is no signature page, with the failure answered.
  bool LockSigneeOwners(QVReply& reply, std::shared_ptr<IQVBoardHost>& board,
                        std::shared_ptr<CQVBoardSignature>& signature);
  // Sends a signature request of the field; the answer comes to
  // OnClientResponse.
  long SendSignatureRequest(int type, const class Board& change, CQVResponseTagPtr tag, QVReply& reply);

  // Reserved properties.
  CQVVariant GetResourcePathProperty(QVPropertyRead& read);
  CQVVariant GetCreatorProperty();
  CQVVariant GetSigneeProperty();
  CQVVariant GetSignaturePageProperty();

  // The page's resource of that name, or of that sequence; null when none.
  const BoardResource* FindPageResource(const std::string& name);
  const BoardResource* FindPageResource(uint64_t sequence);
  long DownloadResource(const BoardResource& resource, const std::string& server_path, const std::string& request_id,
                        const std::string& key, std::string& path);
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                               const std::string& context) override;

  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVPage> m_page;
  // The page's record with the waiting changes and the local signing; null
  // while there are none.
  std::shared_ptr<const BoardPageElement> m_localElement;
  // The answer's record until a push brings the page's own; null otherwise.
  std::shared_ptr<const BoardPageElement> m_answeredRecord;
  // Names and local paths of the resources of the last local update.
  std::vector<std::string> m_resourceNames;
  std::vector<std::string> m_resourcePaths;
  bool m_signed = false;  // local state of a signature field
  std::weak_ptr<CQVSignaturePage> m_signaturePage;
  std::string m_signedSvg;
  bool m_onSignaturePage = false;
  // The local signing, oldest first: merged after the waiting changes.
  std::vector<std::shared_ptr<const BoardPageElement>> m_localSigning;
  // Reads waiting for a download.
  CQVPageDownloads m_downloads;
};

using CQVPageElementPtr = std::shared_ptr<CQVPageElement>;

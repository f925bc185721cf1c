// One page of an e-signature document: a page in every respect, whose record
// is a BoardPage of its signature (not of the board), whose elements are
// signature fields and whose `file` names the signature. The board signature
// makes and keeps it; the page holds the signature weakly.
//
// A page of a feed copy shows the page as the feed's activity left it,
// merged with the board's current one: it owns that merged record, so it
// still reads when the feed is gone.
//
// Held by CQVSignaturePagePtr. Main thread only.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "core/object/QVContainerObject.h"
#include "core/page/CQVPage.h"

class CQVBoardSignature;
using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;

class CQVSignaturePage : public CQVPage {
 public:
  // The page of that key among the signature's pages; `board_id` is the
  // owning board's id.
  CQVSignaturePage(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<CQVBoardSignature> signature,
                   std::string board_id, uint64_t sequence, std::string client_uuid);
  ~CQVSignaturePage() override;

  const char* GetClassName() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // `file` is the signature's item id; every other name is the page's.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  static bool IsReservedProperty(const std::string& name);

  // The record in the signature's current message, or the feed copy's own.
  const BoardPage* GetServerPage() override;
  // A feed copy's page: reads this record from now on.
  void SetFeedCopyRecord(std::shared_ptr<const BoardPage> record) { m_feedCopy = std::move(record); }

  CQVBoardSignaturePtr GetSignature() const { return m_signature.lock(); }
  // The page's signature fields, in the element map's order (built first).
  void GetSignatureElements(std::list<CQVPageElementPtr>& elements);
  // The signature is deleted: every element leaves the page and the board,
  // reported deleted to the "elements" subscribers.
  void RemoveAllElements();

 protected:
  std::string ResourceServerPath(uint64_t page_sequence, uint64_t resource_sequence) override;

 private:
  void OnResourceUploadReady(const std::string& key, const std::string& path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;

  long HandleCreateSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply);
  long CreateSignatureElements(const std::vector<std::string>& svg_tags, const std::vector<uint64_t>& types,
                               const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUploadSignatureResourceRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRostersList(const JsonRequestParameters& params, QVReply& reply);
  // The change that names the signature and this page.
  BoardPage* NewFieldChange(Board& change, CQVBoardSignature& signature);
  long SendFieldChange(int type, const Board& change, const QVClientParams& params, QVReply& reply);
  void OnFieldAnswer(const ClientResponse& response, const CQVResponseTag& tag);
  // The field the answer of a create names, made from the page's record or,
  // before the push, from the answer's.
  CQVPageElementPtr FieldOfAnswer(const ClientResponse& response);
  void OnUploadSignatureResourceCallback(const ClientResponsePtr& response, const CQVResponseTagPtr& tag);

  std::weak_ptr<CQVBoardSignature> m_signature;
  std::shared_ptr<const BoardPage> m_feedCopy;
};

using CQVSignaturePagePtr = std::shared_ptr<CQVSignaturePage>;

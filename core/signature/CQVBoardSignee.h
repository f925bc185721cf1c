// A signee of an e-signature document: one BoardSignee of its signature, a
// person asked to fill some of the document's signature fields. It sends no
// server request; fields are assigned and signed through the elements and the
// signature. Everything it reports is computed from the signee's record at
// the time of the read.
//
// A signee of a feed copy shows the signee as the feed's activity left it,
// merged with the board's current one: it owns that merged record, so it
// still reads when the feed is gone.
//
// Held by CQVBoardSigneePtr in its signature's signee map and registered in
// the board's item map; holds its board and its signature weakly. Main thread
// only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/request/QVReply.h"

class BoardSignee;
class CQVBoardActor;
class CQVBoardSignature;
class CQVPageElement;
class IQVBoardHost;
template <class T>
class QVPropertyTable;
using CQVPageElementPtr = std::shared_ptr<CQVPageElement>;

class CQVBoardSignee : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardSignee> {
 public:
  // The signee of that sequence, or while it has none of that client uuid, in
  // the signature's current message.
  CQVBoardSignee(std::weak_ptr<IQVBoardHost> board, std::weak_ptr<CQVBoardSignature> signature, uint64_t sequence,
                 std::string client_uuid);
  ~CQVBoardSignee() override;

  const char* GetClassName() override { return "CQVBoardSignee"; }
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVBoardSignee::m_listSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVBoardSignee::m_listSubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  static bool IsReservedProperty(const std::string& name);

  // Null when the signature or the signee is gone.
  const BoardSignee* GetBoardSignee();
  // A feed copy's signee: reads this record from now on.
  void SetFeedCopyRecord(std::shared_ptr<const BoardSignee> record);
  // Made by a feed, or over the message of a feed's copy of the document.
  bool IsFeedCopy() const;

  // The board merged a change of the signee (`change` as sent): a signee
  // the server marks submitted drops the local signing of its fields.
  void OnObjectUpdate(const BoardSignee& change);
  // The live fields of the document whose sequences the signee lists.
  void GetElements(std::list<CQVPageElementPtr>& elements);
  // The fields it submitted, deleted ones included.
  void GetSubmittedElements(std::list<CQVPageElementPtr>& elements);
  // 0 for the placeholder list [0], else the number of live fields.
  int GetElementsCount();
  bool HasElement(uint64_t sequence);
  void GetElementSequences(std::list<uint64_t>& sequences);
  // The actor object of the signee, made once per board (per feed for a
  // feed copy's signee); null without board, signature or record.
  std::shared_ptr<CQVBoardActor> GetActor();

 private:
  static const QVPropertyTable<CQVBoardSignee>& Properties();
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleElementsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubmittedElementsList(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetActorProperty();
  CQVVariant GetElementsCountProperty();
  CQVVariant GetCurrentSignatureProperty();
  // The document's fields whose sequences are among `wanted`.
  void CollectElements(bool submitted, std::list<CQVPageElementPtr>& elements);

  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVBoardSignature> m_signature;
  // "elements", "submitted_elements".
  QVListSubscribers m_listSubscribers;
  bool m_isFeedCopy = false;
  std::shared_ptr<const BoardSignee> m_feedCopy;
};

using CQVBoardSigneePtr = std::shared_ptr<CQVBoardSignee>;

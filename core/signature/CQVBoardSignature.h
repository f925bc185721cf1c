// An e-signature document of a board: one BoardSignature with its signees and
// its pages. The board makes one for every signature of its content; the
// activity feed makes further ones, feed copies, over its own merged copy of
// the signature as the activity left it.
//
// Signee and page objects are built on first need and kept in maps by
// sequence; they find their records anew on every read (a feed copy's own
// a merged copy each), so no object points into a message that a merge or
// the feed replaces.
//
// Held by CQVBoardSignaturePtr; the board (or the feed) keeps it in the board's
// item map, and it holds its board and feed weakly. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/request/QVReply.h"

class Board;
class BoardSignature;
class BoardSignee;
class CQVBoardActor;
class CQVBoardSignee;
class CQVFeed;
class CQVSignaturePage;
class IQVBoardHost;
class IQVSignedInUser;
template <class T>
class QVPropertyTable;
using CQVBoardSigneePtr = std::shared_ptr<CQVBoardSignee>;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVSignaturePagePtr = std::shared_ptr<CQVSignaturePage>;

class CQVBoardSignature : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardSignature> {
 public:
  // The signature of that sequence in the board's content.
  CQVBoardSignature(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence);
  // A feed copy over "snapshot", which the object shares with the feed.
  CQVBoardSignature(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<CQVFeed> feed,
                    std::shared_ptr<const BoardSignature> snapshot);
  ~CQVBoardSignature() override;
  // The activity that made it.
  void ReleaseLinks() override;

  const char* GetClassName() override { return "CQVBoardSignature"; }
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVBoardSignature::m_listSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVBoardSignature::m_listSubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  static bool IsReservedProperty(const std::string& name);

  // The document's current message: the feed copy's own, else the board
  // content's; null when the board or the signature is gone. Valid until the
  // content changes next.
  const BoardSignature* GetBoardSignature();

  // ---- Feed copies ----
  void SetFeedCopy(bool feed_copy) { m_isFeedCopy = feed_copy; }
  bool IsFeedCopy() const { return m_isFeedCopy; }
  CQVFeedPtr GetMakerFeed() const;
  CQVFeedPtr GetFeed() const { return m_feed; }
  void SetFeed(CQVFeedPtr feed) { m_feed = std::move(feed); }

  // ---- Signees and pages (built on first need) ----
  void GetSignees(std::list<CQVBoardSigneePtr>& signees);
  void GetPages(std::list<CQVSignaturePagePtr>& pages);
  // The signed-in user's signee (the view token's user on a view-token
  // board): the first live entry that names the user, else the first
  // deleted one; null when none.
  CQVBoardSigneePtr GetBoardMySignee();
  // The entry of the record that stands for the user: the first live one
  // naming the user's id or e-mail, else the first deleted one; null when
  // none names the user.
  static const BoardSignee* FindMySignee(const BoardSignature& record, const IQVSignedInUser& user);
  // For a feed copy the board's own object of the same sequence, else this.
  std::shared_ptr<CQVBoardSignature> GetOriginalSignature();
  CQVBoardSigneePtr GetSigneeBySequence(uint64_t sequence);
  bool IsElementAssigned(uint64_t element_sequence);
  std::shared_ptr<CQVBoardActor> GetCreator();
  // Ascending by the numeric order number (as atoi reads it), unnumbered
  // last, ties by sequence: a strict weak order whatever the texts are.
  static bool CompareSigneeOrder(const BoardSignee& a, const BoardSignee& b);

  // ---- Board updates ----
  // The board merged a change of the signature (`change` as sent).
  void OnObjectUpdate(const BoardSignature& change);
  // The board deleted the signature: signees and pages leave.
  void OnObjectDelete();
  // A field of the page was signed locally: the page and the signature
  // are reported updated to their list subscribers.
  void NotifySigningUpdate(const CQVSignaturePagePtr& page, std::vector<JsonValuePtr>& events);

 private:
  static const QVPropertyTable<CQVBoardSignature>& Properties();
  void BuildSignees();
  void BuildPages();
  CQVBoardSigneePtr MakeSignee(const BoardSignee& record);
  template <class Records, class Snapshots, class Make>
  void BuildFromFeed(const Records& board_records, const Snapshots& snapshots, int id_type, Make make);
  void MergeSignees(const BoardSignature& change, std::vector<JsonValuePtr>& events);
  void MergePages(const BoardSignature& change, std::vector<JsonValuePtr>& events);

  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSigneeList(const JsonRequestParameters& params, QVReply& reply);
  long HandlePagesList(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetCreatorProperty();
  CQVVariant GetNameProperty();
  CQVVariant GetMySigneeProperty();
  CQVVariant GetConvertedPdfProperty();
  CQVVariant GetOriginalSignatureProperty();

  // Requests.
  long HandleUpdateSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleStartSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleReorderSignees(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateSignee(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteSignees(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetSignee(const JsonRequestParameters& params, QVReply& reply);
  long HandleDecline(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubmit(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetSigning(const JsonRequestParameters& params, QVReply& reply);
  // The change naming this signature under the board's id.
  BoardSignature* NewSignatureChange(Board& change, const std::string& board_id);
  // Sends the change with its parameters; the answer comes to
  // OnClientResponse under a tag of that type.
  long Send(int type, const Board& change, const std::vector<std::pair<int, std::string>>& params,
            const std::string& tag_type, QVReply& reply, CQVResponseTagPtr tag = nullptr);
  // The clean-up before a start succeeded: the start request follows.
  void OnCallbackStartSignature(const CQVResponseTag& tag);
  void AnswerSuccess(const ClientResponse& response, const CQVResponseTag& tag, QVReply& reply);

  std::string m_boardId;
  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVFeed> m_weakFeed;                 // the feed that made a feed copy
  std::shared_ptr<const BoardSignature> m_snapshot;  // a feed copy's message
  bool m_isFeedCopy = false;
  CQVFeedPtr m_feed;  // kept for flows
  // "signee", "pages".
  QVListSubscribers m_listSubscribers;
  std::map<uint64_t, CQVBoardSigneePtr> m_signeemap;
  bool m_isSigneesLoaded = false;
  bool m_isPagesLoaded = false;
  bool m_isSigning = false;  // the user is signing: a local mark only
  std::map<uint64_t, CQVSignaturePagePtr> m_pagemap;
};

using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;

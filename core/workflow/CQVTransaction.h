// A transaction of a board: one BoardTransaction of the board's content, a
// multi-step workflow that the server keeps and the client only mirrors (so
// it hears no server answers of its own). It
// keeps one step object per live step, lists them ("steps"), and tells that
// list's subscribers when a push adds, changes or deletes steps. It sends no
// server request of its own.
//
// The transaction and its steps and logs hold keys, never pointers into the
// content: a merge replaces the board's messages, and each object finds its
// record anew by sequence.
//
// Held by CQVTransactionPtr; the board keeps it in its item map and the
// transaction holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"

class BoardTransaction;
class CQVBoardActor;
class CQVFeed;
class CQVTransactionStep;
class IQVBoardHost;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVTransactionStepPtr = std::shared_ptr<CQVTransactionStep>;

class CQVTransaction : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVTransaction> {
 public:
  // The transaction of that sequence in the board's content.
  CQVTransaction(std::weak_ptr<IQVBoardHost> board, uint64_t sequence);
  ~CQVTransaction() override;
  // The activity that made it.
  void ReleaseLinks() override;

  const char* GetClassName() override { return "CQVTransaction"; }
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVTransaction::m_listSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVTransaction::m_listSubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id,
                         const std::string& item_id, const std::string& name, long& result) override;

  // The transaction's message in the board's current content; null when the
  // board or the message is gone. Valid until the content changes next.
  const BoardTransaction* GetBoardTransaction();

  // A push changed the transaction: the known steps it changes are told as
  // updated ("steps"); called before SetTransaction.
  void OnObjectUpdate(const BoardTransaction& change);
  // The board's content holds the merged message of that key now: steps the
  // server added get objects (told as added), steps it deleted leave the
  // step map and the board (told as deleted).
  void SetTransaction(const BoardTransaction& record);
  // The step object of that sequence; null when there is none.
  CQVTransactionStepPtr GetStep(uint64_t sequence);
  CQVFeedPtr GetFeed() const { return m_feed; }
  void SetFeed(CQVFeedPtr feed) { m_feed = std::move(feed); }
  // The actor object of the creator, made once; null without creator.
  std::shared_ptr<CQVBoardActor> GetCreator();
  // A live step is assigned to the signed-in user.
  bool IsAssignToMe();
  static bool IsReservedProperty(const std::string& name);

 private:
  static const QVPropertyTable<CQVTransaction>& Properties();
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleStepsList(const JsonRequestParameters& params, QVReply& reply);
  void BuildSteps();
  // A step object for the live step of that sequence, registered with the board.
  CQVTransactionStepPtr MakeStep(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence);

  std::weak_ptr<IQVBoardHost> m_board;
  CQVFeedPtr m_feed;                    // the activity that created the transaction
  QVListSubscribers m_listSubscribers;  // of "steps"
  // Live steps by the decimal text of their sequence.
  std::map<std::string, CQVTransactionStepPtr> m_steps;
  bool m_stepsBuilt = false;
};

using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;

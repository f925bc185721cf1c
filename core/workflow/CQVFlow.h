// A flow: the activities of a board gathered around one object of it (its
// base object: a board comment, a page, a position comment, a signature, a
// meeting, a file or a transaction). The server keeps no flows; the flow
// carries a BoardFlow of its own whose only field it sets is its client uuid,
// and its own copy of the Board message that names its base object.
//
// A meeting's flow is named by its board and session (board id + "_" + the
// session's sequence object id of type 28), so the board's meeting merge
// finds it again; every other flow draws a new UUID at each (re)basing.
//
// Held by CQVFlowPtr; the board's flow handler makes and keeps it, and it
// holds its board weakly. Its record is its own, never looked up by key.
// Main thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/feed/IActivityContainer.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/workflow/CQVFlowBaseObjectType.h"

class Board;
class BoardFlow;
class IQVBoardHost;

class CQVFlow : public CQVBoardRecordItem,
                public IActivityContainer,
                public std::enable_shared_from_this<CQVFlow> {
 public:
  // A flow based on "base" (may be null), the object of that sequence. With
  // "base_id_fixed" the base object's id is kept as the flow's base object id
  // even when the board cannot find the object later.
  CQVFlow(const std::shared_ptr<IQVBoardHost>& board, const QVItemObjectPtr& base, uint64_t sequence,
          bool base_id_fixed);
  // A flow based on the object that "base_board" names; the flow keeps a copy.
  CQVFlow(const std::shared_ptr<IQVBoardHost>& board, const Board& base_board);
  ~CQVFlow() override;
  // Its activities, each of which holds it.
  void ReleaseLinks() override;

  const char* GetClassName() override { return "CQVFlow"; }
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVFlow::m_listSubscribers, &CQVFlow::m_flowSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVFlow::m_listSubscribers, &CQVFlow::m_flowSubscribers);
  }
  // The client uuid of the flow of a meeting session of the board: the board
  // id, "_" and the session's sequence id of type 28, so that the board's
  // meeting merge finds the flow again.
  static std::string SessionFlowClientUuid(const std::string& board_id, uint64_t session_sequence);
  // The flow's own BoardFlow: a flow records no offline changes.
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id,
                         const std::string& item_id, const std::string& name, long& result) override;

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  void OnActivityCreate(CQVFeedPtr feed) override;
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  // The activities by time stamp, earliest first.
  std::list<CQVFeedPtr> GetActivityList() override;

  // The item id of the base object; the board and the activities match flows
  // to items by it. Empty while unknown.
  const std::string& GetBaseObjectId() const { return m_baseObjectId; }
  // Sets the base object id and keeps it even when the board cannot find
  // the object.
  void SetBaseObjectId(const std::string& id);
  // Re-bases the flow on the object the message names (the flow keeps a
  // copy); both names do the same.
  void SetBaseObjectBoard(const Board& base_board);
  void CreateBaseObjectBoard(const Board& base_board);
  // The message that names the base object; an empty Board when none.
  const Board& GetBaseObjectBoard() const;
  CQVFlowBaseObjectType GetBaseObjectType() const { return m_baseObjectType; }
  // "comment", "page", ... ; "" for a transaction.
  std::string GetBaseObjectTypeName() const;
  // The base object as the board's item object; null when not found.
  QVItemObjectPtr GetBaseObject();
  bool IsBaseObjectDeleted();
  // The activity that created the base object, once found or set.
  CQVFeedPtr GetBaseObjectFeed();
  void SetBaseObjectFeed(CQVFeedPtr feed) { m_baseObjectFeed = std::move(feed); }
  const BoardFlow& GetBoardFlow() const { return *m_ownFlow; }
  // The activities in key order, or by time stamp when sorted.
  void GetActivities(std::vector<CQVFeedPtr>& feeds, bool sort);
  // An activity of the flow changed in place (or was taken away, which also
  // unregisters it): told to the "activities" subscribers through the
  // caller's responses, subscribed or not.
  void NotifyActivityChanged(const CQVFeedPtr& feed, bool removed, std::vector<JsonValuePtr>& responses);
  // Forgets the activities and the list subscriptions.
  void ResetActivities();
  // "FLOW_DELETED" to the flow's subscribers.
  void OnObjectDelete();
  // A server change of the board, merged already: the change's activities
  // about the base object are added, changed or removed (told while
  // subscribed), and a base object that went away is told "FLOW_DELETED"
  // once. A meeting's flow hears of its session from the board instead.
  void OnBoardChange(const Board& change);
  bool AddSubscriber(const std::string& request_id, const JsonValuePtr& request,
                     const JsonValuePtr& response);
  bool RemoveSubscriber(const std::string& request_id);
  static bool IsReservedProperty(const std::string& name);

 private:
  static const QVPropertyTable<CQVFlow>& Properties();
  // Copies the base board, finds the base object and names the flow.
  void Rebase(const Board& base_board);
  // The board's activities about the base object, made as objects.
  std::vector<CQVFeedPtr> CollectActivities(const std::shared_ptr<IQVBoardHost>& board);
  // Inserted under the key rule; false when the feed has no key.
  bool InsertActivity(const CQVFeedPtr& feed);
  void EraseActivity(const CQVFeedPtr& feed);
  // The update to the "activities" subscribers, while subscribed.
  void NotifyActivities(const CQVObjectUpdateItem<CQVFeedPtr>& update);
  // The sorted live activities; with the base object feed or without.
  std::vector<CQVFeedPtr> LiveActivities();
  std::list<std::string> ActivityIds();
  std::list<std::string> CommentIds();
  int32_t CountComments();
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleActivitiesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentsList(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVBoardHost> m_board;
  std::string m_boardId;
  std::string m_baseObjectId;
  std::string m_clientUuid;  // also the own flow's client_uuid
  CQVFlowBaseObjectType m_baseObjectType = FLOW_BASE_OBJECT_NONE;
  std::unique_ptr<Board> m_baseBoard;    // names the base object; null while unknown
  std::unique_ptr<BoardFlow> m_ownFlow;  // what properties and GetSequence read
  CQVFeedPtr m_baseObjectFeed;           // the activity that created the base object
  bool m_baseObjectIdFixed = false;
  bool m_subscribed = false;  // gates the activity notifications
  bool m_activitiesInitialized = false;
  bool m_baseDeletionTold = false;
  // By the decimal text of the feed's sequence, else its object sequence id.
  std::map<std::string, CQVFeedPtr> m_activities;
  // "activities" and "comments".
  QVListSubscribers m_listSubscribers;
  QVJsonRequestMap m_flowSubscribers;  // of "SUBSCRIBE_BOARD_FLOW"
};

using CQVFlowPtr = std::shared_ptr<CQVFlow>;

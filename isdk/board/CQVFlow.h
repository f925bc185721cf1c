// A flow: the activities of a board gathered around one object of it (its
// base object: a board comment, a page, a position comment, a signature, a
// meeting, a file or a transaction). The server keeps no flows; the flow
// carries a BoardFlow of its own whose only field it sets is its client uuid,
// and a copy of the Board message that names its base object.
//
// Held by CQVFlowPtr; the board's flow handler makes and keeps it, and it
// holds its board weakly. Its record is its own, never looked up by key.
// Main thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"
#include "board/CQVFlowBaseObjectType.h"
#include "board/IActivityContainer.h"

class Board;
class BoardFlow;
class CQVBoard;

class CQVFlow : public CQVBoardRecordItem,
                public IActivityContainer,
                public std::enable_shared_from_this<CQVFlow> {
 public:
  // A flow based on "base" (may be null), the object of that sequence. With
  // "base_id_fixed" the base object's id is kept as the flow's base object id
  // even when the board cannot find the object later.
  CQVFlow(const std::shared_ptr<CQVBoard>& board, const QVItemObjectPtr& base, uint64_t sequence,
          bool base_id_fixed);
  // A flow based on the object that "base_board" names; the flow keeps a copy.
  CQVFlow(const std::shared_ptr<CQVBoard>& board, const Board& base_board);
  ~CQVFlow() override;

  const char* GetClassName() override { return "CQVFlow"; }
  // The flow's own BoardFlow: a flow records no offline changes.
  const google::protobuf::Message* GetRecord() override;

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  void OnActivityCreate(CQVFeedPtr feed) override;
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  std::list<CQVFeedPtr> GetActivityList() override;

  // The item id of the base object; the board and the activities match flows
  // to items by it. Empty while unknown.
  const std::string& GetBaseObjectId() const { return m_baseObjectId; }

 private:
  // Takes the board's id and gives the flow a new client uuid, as every
  // (re)basing on a live board does.
  void StartOn(const std::shared_ptr<CQVBoard>& board);

  std::weak_ptr<CQVBoard> m_board;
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
  // By the decimal text of the feed's sequence, else its object sequence id.
  std::map<std::string, CQVFeedPtr> m_activities;
  QVJsonRequestMap m_activitySubscribers;
  QVJsonRequestMap m_commentSubscribers;
  QVJsonRequestMap m_flowSubscribers;  // of "SUBSCRIBE_BOARD_FLOW"
};

using CQVFlowPtr = std::shared_ptr<CQVFlow>;

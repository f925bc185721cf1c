// A to-do of a board: one BoardTodo of the board's content with its comments,
// references (attachments), resources, reminders and activities. While the
// user's changes wait for the server, the to-do answers from its own copy: the
// server's message with those changes merged over it, oldest first.
//
// Held by CQVTodoPtr; the board keeps it in its item map and it holds its
// board weakly. The board sets its item id when it stores it. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"
#include "net/CQVResourcesMgrDelegateBase.h"
#include "board/IActivityContainer.h"

class BoardTodo;
class CQVBoard;
class CQVBoardResource;
class CQVComment;
class CQVReference;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVReferencePtr = std::shared_ptr<CQVReference>;

class CQVTodo : public CQVBoardRecordItem,
                public CQVResourcesMgrDelegateBase,
                public IActivityContainer,
                public std::enable_shared_from_this<CQVTodo> {
 public:
  // The to-do of that sequence, or while it has none of that client uuid, in
  // the board's content (a to-do made on this client has its content only
  // from its offline changes until the server has it).
  CQVTodo(std::weak_ptr<CQVBoard> board, uint64_t sequence, std::string client_uuid, std::string board_id);
  // The to-do as an activity left it: answers from "snapshot", which it
  // shares with the activity, and builds no comments or references.
  CQVTodo(std::weak_ptr<CQVBoard> board, std::shared_ptr<const BoardTodo> snapshot, std::string board_id);
  ~CQVTodo() override;

  void UpdateCurrentObject() override;
  const char* GetClassName() override { return "CQVTodo"; }
  const google::protobuf::Message* GetRecord() override;

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  void OnActivityCreate(CQVFeedPtr feed) override;
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  // Nothing: only flows act on a batch.
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  std::list<CQVFeedPtr> GetActivityList() override;

  // What the to-do answers from: the snapshot, the own copy while changes
  // wait, else the board content's message; null when there is none. Valid
  // until the content or the offline changes change next.
  const BoardTodo* GetCurrentTodo();
  // Points the to-do at the record of that key (the server numbered it, or a
  // push changed it) and caches the record's order text.
  void SetTodo(const BoardTodo& record);
  // The order text as the to-do last saw it: a push compares the new text
  // with it before re-pointing the to-do.
  const std::string& GetCachedOrderNumber() const { return m_cachedOrderNumber; }

 private:
  // The server's message in the board's content; null for none.
  const BoardTodo* GetServerTodo();

  QVJsonRequestMap m_referenceSubscribers;  // of the list "todo_references"
  QVJsonRequestMap m_activitySubscribers;   // of the list "todo_activities"
  QVJsonRequestMap m_commentSubscribers;    // of the list "todo_comments"
  std::string m_boardId;
  std::unique_ptr<BoardTodo> m_ownCopy;  // set while offline changes wait
  std::shared_ptr<const BoardTodo> m_snapshot;
  CQVFeedPtr m_baseObjectFeed;  // the activity that created the to-do
  std::string m_cachedOrderNumber;
  std::weak_ptr<CQVBoard> m_board;
  uint64_t m_myReminderTime = 0;      // 0: no reminder of the signed-in user
  uint64_t m_myReminderSequence = 0;  // 0: not known
  bool m_commentsBuilt = false;
  bool m_referencesBuilt = false;
  bool m_activitiesBuilt = false;
  bool m_myReminderTimeKnown = false;
  // Children by the decimal text of their sequence, or their client uuid
  // before they have one; text order.
  std::map<std::string, CQVCommentPtr> m_comments;
  std::map<std::string, CQVReferencePtr> m_references;  // deleted ones included
  std::map<std::string, CQVBoardResourcePtr> m_resources;
  std::map<std::string, CQVFeedPtr> m_activities;
  QVJsonRequestMap m_subscribers;  // of "SUBSCRIBE_BOARD_TODO"
  bool m_referencesLinked = false;
};

using CQVTodoPtr = std::shared_ptr<CQVTodo>;

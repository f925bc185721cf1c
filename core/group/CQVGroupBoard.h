// An organisation's public board: a user board with a follow state, two
// requests of its own and three properties of its own; everything else is the
// user board's.
//
// Always held by shared pointer. Main thread only.
#pragma once

#include <memory>

#include "core/useritems/CQVUserBoard.h"

class QVReply;

class CQVGroupBoard : public CQVUserBoard {
 public:
  // An entry of the user's followed organisation boards (User.group_boards).
  CQVGroupBoard(std::weak_ptr<IQVEntryBoard> board, std::weak_ptr<IQVSignedInUser> user, const UserBoard& record);
  // A board of the organisation's Group.boards.
  CQVGroupBoard(std::weak_ptr<IQVEntryBoard> board, const GroupBoard& group_board);

  const char* GetClassName() override { return "CQVGroupBoard"; }
  bool IsOrgPublicBoard() override { return true; }
  bool IsGroupBoard() override { return true; }
  void SetFollow(bool follow) override { m_bFollow = follow; }
  // The follow flag, else whether the signed-in user's followed boards list
  // the entry.
  bool IsFollow() override;

  // Its own two request types, then the user board's.
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // Answers of its own requests; every other answer is the user board's.
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // "is_org_public_board", "is_board_owner", "is_follow", then the user board's.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

 private:
  long HandleUpdateOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFollowOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long Send(QVReply& reply, ClientRequestPtr request, const char* tag_type);

  bool m_bFollow = false;
};

using CQVGroupBoardPtr = std::shared_ptr<CQVGroupBoard>;

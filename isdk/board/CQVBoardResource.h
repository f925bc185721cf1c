// One resource (an uploaded file, a recording ...) of a board: a
// BoardResource of the board's content, or a record of its own for a
// resource the content does not hold (a meeting recording made known only by
// its sequence).
//
// Held by CQVBoardResourcePtr; the resource holds its board weakly. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardResource;
class CQVBoard;

class CQVBoardResource : public CQVBoardRecordItem {
 public:
  // The resource of that key among the board's resources.
  CQVBoardResource(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid,
                   std::string owner_id);
  // A resource with a record of its own.
  CQVBoardResource(const std::shared_ptr<CQVBoard>& board, const BoardResource& content);
  ~CQVBoardResource() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  // Null when the board or the record is gone.
  const BoardResource* GetBoardResource();

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::string m_ownerId;
  std::string m_symbolicPath;  // the local copy of a meeting video, once made
  std::unique_ptr<BoardResource> m_ownCopy;
  std::unique_ptr<BoardResource> m_mergedContent;  // the record with the offline changes
};

using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;

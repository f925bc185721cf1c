// An e-signature document of a board: one BoardSignature with its signees and
// its pages. The board makes one for every signature of its content; the
// activity feed makes further ones, feed copies, over its own merged copy of
// the signature as the activity left it.
//
// Held by CQVBoardSignaturePtr; the board (or the feed) keeps it in the board's
// item map, and it holds its board and feed weakly. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardSignature;
class CQVBoard;
class CQVBoardSignee;
class CQVFeed;
class CQVSignaturePage;
using CQVBoardSigneePtr = std::shared_ptr<CQVBoardSignee>;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVSignaturePagePtr = std::shared_ptr<CQVSignaturePage>;

class CQVBoardSignature : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardSignature> {
 public:
  // Receives the server's answer of a signee request instead of the JSON
  // request that would otherwise wait for it.
  using ResponseHook = std::function<void(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&)>;

  // The signature of that sequence in the board's content.
  CQVBoardSignature(const std::shared_ptr<CQVBoard>& board, uint64_t sequence);
  // A feed copy over "snapshot", which the object shares with the feed.
  CQVBoardSignature(const std::shared_ptr<CQVBoard>& board, std::weak_ptr<CQVFeed> feed,
                    std::shared_ptr<const BoardSignature> snapshot);
  ~CQVBoardSignature() override;

  const char* GetClassName() override { return "CQVBoardSignature"; }
  const google::protobuf::Message* GetRecord() override;

  // The document's current message: the feed copy's own, else the board
  // content's; null when the board or the signature is gone. Valid until the
  // content changes next.
  const BoardSignature* GetBoardSignature();

 private:
  ResponseHook m_createSigneeCallback;
  ResponseHook m_deleteSigneeCallback;
  std::string m_boardId;
  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVFeed> m_weakFeed;                 // the feed that made a feed copy
  std::shared_ptr<const BoardSignature> m_snapshot;  // a feed copy's message
  bool m_isFeedCopy = false;
  CQVFeedPtr m_feed;  // kept for flows
  QVJsonRequestMap m_signeeSubscribers;
  QVJsonRequestMap m_pageSubscribers;
  std::map<uint64_t, CQVBoardSigneePtr> m_signeemap;
  bool m_isSigneesLoaded = false;
  bool m_isPagesLoaded = false;
  bool m_isSigning = false;  // the user is signing: a local mark only
  std::map<uint64_t, CQVSignaturePagePtr> m_pagemap;
};

using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;

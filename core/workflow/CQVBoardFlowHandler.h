// The flows of one board: found by client uuid and by the item they are
// attached to (the base object), with the feeds of each flow, made on demand
// under fixed rules, and the request that finds the flow of an item.
//
// Owned by its board, which it holds weakly. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "core/json/JsonRequestParameters.h"
#include "core/json/JsonValuePtr.h"
#include "core/object/QVItemObject.h"

class CQVFeed;
class CQVFlow;
class IQVBoardHost;
class QVReply;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVFlowPtr = std::shared_ptr<CQVFlow>;

class CQVBoardFlowHandler {
 public:
  explicit CQVBoardFlowHandler(std::weak_ptr<IQVBoardHost> board);
  CQVBoardFlowHandler(const CQVBoardFlowHandler&) = delete;
  CQVBoardFlowHandler& operator=(const CQVBoardFlowHandler&) = delete;

  void Clear();
  // Null for an empty client uuid, an unknown one or a gone board.
  CQVFlowPtr GetFlowByClientUuid(const std::string& client_uuid);
  CQVFlowPtr GetFlowByBaseObjectId(const std::string& object_id);
  // With a client uuid only finds; otherwise the flow of the base, made when
  // missing. None for a base the server does not know yet (unless
  // "created"), a file still converting, or a new flow of a local feed.
  CQVFlowPtr GetOrCreateFlowIfNotExist(const std::string& client_uuid, const QVItemObjectPtr& base,
                                       const CQVFeedPtr& feed, uint64_t sequence, bool created);
  CQVFlowPtr GetOrCreateFlowForItemObject(const QVItemObjectPtr& base);
  // The flow of a meeting session of the board: registered under the board
  // id, "_" and the session's sequence id of type 28.
  CQVFlowPtr GetFlowBySessionSequence(uint64_t session_sequence);
  static std::string SessionFlowClientUuid(const std::string& board_id, uint64_t session_sequence);
  // Registers the flow under the client uuid and as an item of the board; a
  // client uuid registered already keeps its first flow.
  void OnFlowCreated(const std::string& client_uuid, const CQVFlowPtr& flow);
  void OnFlowRemoved(const std::string& client_uuid);
  void AddFlowByBaseObjectId(const std::string& object_id, const CQVFlowPtr& flow);
  void RemoveFlowByBaseObjectId(const std::string& object_id);
  void AddFlowFeed(const std::string& client_uuid, const CQVFeedPtr& feed);
  void RemoveFlowFeed(const std::string& client_uuid, const CQVFeedPtr& feed);
  void GetFlowFeeds(const std::string& client_uuid, std::list<CQVFeedPtr>& out);
  void DeleteFlowFeeds(const std::string& client_uuid);
  void GetFlows(std::list<CQVFlowPtr>& out);

  // "GET_FLOW_FROM_ITEMOBJECT"; every other type is unsupported.
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response);

 private:
  long HandleGetFlowByItemObjectRequest(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVBoardHost> m_board;
  std::unordered_map<std::string, CQVFlowPtr> m_flows;  // by client uuid
  std::unordered_map<std::string, std::set<CQVFeedPtr>> m_flowFeeds;
  std::unordered_map<std::string, CQVFlowPtr> m_flowsByBaseObject;
};

using CQVBoardFlowHandlerPtr = std::shared_ptr<CQVBoardFlowHandler>;

/*
 * Gives categories and memberships a common reading of order numbers and a common answer for their
 * board lists. Order numbers are stored as text and turned into finite floats, so that sorting by
 * them is well defined. The board answer collects the requested properties of each board in the
 * caller's order and hands them over in a single reply.
 */
#include "core/useritems/IBoardCategory.h"

#include <charconv>
#include <cmath>
#include <list>
#include <map>

#include "base/QvTracerClient.h"
#include "core/json/QVJsonUtility.h"
#include "core/reflection/CCacheProto.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVHandlerResult.h"
#include "core/request/QVReply.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

std::string OrderNumberText(const google::protobuf::Message* record) {
  return record ? CCacheProto::GetStringField(*record, "order_number") : std::string();
}

}  // namespace

// Tests the text alone: "abc" counts as having an order number although it reads as 0.
bool IBoardCategory::RecordHasOrderNumber(const google::protobuf::Message* record) {
  return !OrderNumberText(record).empty();
}

float IBoardCategory::RecordOrderNumber(const google::protobuf::Message* record) {
  return OrderNumberOf(OrderNumberText(record));
}

float IBoardCategory::OrderNumberOf(const std::string& text) {
  // Independent of the process locale, which the application sets.
  float number = 0;
  // Parsing stops at the first character that doesn't fit, so "2.5x" gives 2.5. A leading space or
  // plus sign, or a value too large for a float such as "1e99", gives 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && std::isfinite(number) ? number : 0;
}

long IBoardCategory::AnswerBoards(const std::vector<std::shared_ptr<CQVUserBoard>>& boards,
                                  const JsonRequestParameters& params, QVReply& reply) {
  std::list<std::string> names;
  QVJsonUtility::GetProperties(reply.request(), names);
  // The vector carries the order of the boards, since the maps beside it sort by id.
  std::vector<std::string> ids;
  std::map<std::string, QVJsonUtility::PropertyMap> properties;
  std::map<std::string, std::string> board_ids;
  for (const std::shared_ptr<CQVUserBoard>& board : boards) {
    const std::string& id = board->GetId();
    ids.push_back(id);
    board_ids[id] = board->GetInnerBoardId();
    // Creates the board's entry even when no property names were requested.
    QVJsonUtility::PropertyMap& values = properties[id];
    for (const std::string& name : names) {
      // The list is answered now: a value that follows later, or fails, is
      // left out of this answer rather than becoming its result.
      long result = QV_RESULT_ANSWERED;
      values[name] = board->GetProperty(params.request_id, "", id, name, result);
    }
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetBoardPropertiesListResponse(request, response, kBoardsList, "RESPONSE_SUCCESS", ids,
                                                  properties, board_ids);
  });
}

long IBoardCategory::AnswerNoUser(QVReply& reply) {
  QV_SLOG_ERROR("user not logged in.");
  return reply.Fail(QVDetailCode::kInvalidProperty, "user not logged in");
}

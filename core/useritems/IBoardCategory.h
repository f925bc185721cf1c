// What board categories and team or organisation memberships share, so that
// both stand in the signed-in user's one ordered category list.
//
// Implemented as a further base by item classes held by shared pointer; never
// deleted through this interface. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "core/object/QVObject.h"

namespace google::protobuf {
class Message;
}

class CQVUserBoard;
class QVReply;

class IBoardCategory {
 public:
  // Category types.
  static constexpr int32_t kDefaultCategory = 0;
  static constexpr int32_t kUserCategory = 10;
  static constexpr int32_t kTeam = 20;
  static constexpr int32_t kOrganization = 30;

  // The record's order number text is not empty.
  virtual bool HasOrderNumber() = 0;
  // That text as a decimal number; 0 when it is empty or the record is gone.
  virtual float GetOrderNumber() = 0;
  virtual uint64_t GetSequence() = 0;
  virtual std::string GetName() = 0;
  // The item id.
  virtual const std::string& GetId() const = 0;
  virtual int32_t GetCategoryType() = 0;
  // No effect on a membership, whose type follows its group.
  virtual void SetCategoryType(int32_t type) = 0;
  // The same value as GetSequence.
  virtual uint64_t GetCategorySequence() = 0;
  // The signed-in user's boards filed under the category, meetings left out.
  virtual uint64_t GetBoardCount() = 0;
  // A copy of the subscribers of the category's "boards" list.
  virtual QVJsonRequestMap GetSubscribers() = 0;

 protected:
  ~IBoardCategory() = default;

  // The name of the list of a category's boards.
  static constexpr char kBoardsList[] = "boards";

  // Over the record's "order_number" text; false and 0 for a null record.
  static bool RecordHasOrderNumber(const google::protobuf::Message* record);
  // The text read as a decimal number; 0 when it is empty or no number.
  static float RecordOrderNumber(const google::protobuf::Message* record);
  // An order number text as a sort key: the decimal number read without
  // regard to the process locale; 0 when empty, no number or not finite
  // ("nan", "inf"), so that ordering by it is a strict weak ordering.
  static float OrderNumberOf(const std::string& text);

  // The "boards" list: the boards in the order given, each with its inner
  // board id as "board_id" and the requested properties read from it.
  static long AnswerBoards(const std::vector<std::shared_ptr<CQVUserBoard>>& boards,
                           const JsonRequestParameters& params, QVReply& reply);
  // 406 "user not logged in", logged.
  static long AnswerNoUser(QVReply& reply);
};

using IBoardCategoryPtr = std::shared_ptr<IBoardCategory>;

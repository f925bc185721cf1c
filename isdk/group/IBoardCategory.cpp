/*
 * Reads a category's order number, stored as text in its record; a null record counts as having
 * none.
 */
#include "group/IBoardCategory.h"

#include <charconv>

#include "cache/CCacheProto.h"

namespace {

std::string OrderNumberText(const google::protobuf::Message* record) {
  return record ? CCacheProto::GetStringField(*record, "order_number") : std::string();
}

}  // namespace

bool IBoardCategory::RecordHasOrderNumber(const google::protobuf::Message* record) {
  return !OrderNumberText(record).empty();
}

float IBoardCategory::RecordOrderNumber(const google::protobuf::Message* record) {
  // Independent of the process locale, which the application sets.
  const std::string text = OrderNumberText(record);
  // Stays 0 when the text does not start with a number; "12.5x" gives 12.5.
  float number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

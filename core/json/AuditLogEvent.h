// One audit-log event of a board, as its audit-log subscribers are told of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct AuditLogEvent {
  std::string board_id;
  int32_t action_id = 0;
  uint64_t feed_id = 0;  // the sequence of the feed entry
  std::map<std::string, std::string> extra_info;
};

// Names an item either by its id or by its server sequence.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct CQVItemKey {
  explicit CQVItemKey(std::string item_id) : id(std::move(item_id)) {}
  explicit CQVItemKey(uint64_t item_sequence) : sequence(item_sequence) {}

  std::string id;
  uint64_t sequence = 0;
};

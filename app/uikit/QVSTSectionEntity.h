// The header row of one section of a QVSectionTableRows.
#pragma once

#include <cstdint>
#include <memory>

struct QVSTSectionEntity {
  // The header's flat row.
  int64_t index = 0;
  bool isExpand = true;

  static std::shared_ptr<QVSTSectionEntity> sectionEntity() { return std::make_shared<QVSTSectionEntity>(); }
};

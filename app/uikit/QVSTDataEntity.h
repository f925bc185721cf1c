// A data row of a QVSectionTableRows.
#pragma once

#include <any>
#include <memory>

#include "app/uikit/QVSTSectionEntity.h"

struct QVSTDataEntity {
  std::shared_ptr<QVSTSectionEntity> sectionEntity;
  // A slot for the table's users; the table never reads it.
  std::any representedObject;

  static std::shared_ptr<QVSTDataEntity> dataEntity(std::shared_ptr<QVSTSectionEntity> section) {
    auto entity = std::make_shared<QVSTDataEntity>();
    entity->sectionEntity = std::move(section);
    return entity;
  }
};

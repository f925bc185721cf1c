// A to-do of a binder, as its entity: to-do item id and binder id.
#pragma once

#include <string>

#include "entry/QVEntryBase.h"

class QVTodo : public QVEntryBase {
 public:
  QVTodo(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}
};

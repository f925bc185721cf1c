// One list subscription of a list model: the entity whose children it lists,
// its request id, and the children in list order and by item id.
#pragma once

#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

struct QVSubscribeData {
  std::shared_ptr<QVEntryBase> root;
  std::string requestID;
  QVEntityList<QVEntryBase> dataArray;
  QVEntityMap<QVEntryBase> dataMap;
};

// A file of a binder: the file id inside the binder. Its properties and
// operations belong to the file area; the binder models only name files.
#pragma once

#include <string>

#include "entry/QVEntryBase.h"

class QVFile : public QVEntryBase {
 public:
  QVFile(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}
};

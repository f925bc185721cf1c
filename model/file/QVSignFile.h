// A signature document of a binder: the signature id inside the binder. Its
// properties and operations belong to the signature area; the binder models
// only name signature documents.
#pragma once

#include <string>

#include "entry/QVEntryBase.h"

class QVSignFile : public QVEntryBase {
 public:
  QVSignFile(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}
};

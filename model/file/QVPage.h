// A page of a binder: the page id inside the binder. Its properties and
// operations belong to the page area; the binder models only name pages.
#pragma once

#include <string>

#include "entry/QVEntryBase.h"

class QVPage : public QVEntryBase {
 public:
  QVPage(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}
};

// A bot user; nothing beyond the member's reads.
#pragma once

#include "model/member/QVBaseMember.h"

class QVBot : public QVBaseMember {
 public:
  QVBot(std::string itemId, std::string objectId) : QVBaseMember(std::move(itemId), std::move(objectId)) {}
};

// One entry of an audit log, filled by its setters.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "model/entry/QVEntryBase.h"

// Holds the values of one log entry in its own members rather than looking them up by property
// name, so a getter returns what its setter last stored. Until a setter runs, the two numbers are
// 0, the text is empty and the extra info is a JSON null.
class QVAuditLog : public QVEntryBase {
 public:
  QVAuditLog() : QVEntryBase(std::string(), std::string()) {}

  int64_t actionType() const { return actionType_; }
  void setActionType(int64_t actionType) { actionType_ = actionType; }
  const std::string& binderID() const { return binderID_; }
  void setBinderID(std::string binderID) { binderID_ = std::move(binderID); }
  uint64_t feedSequence() const { return feedSequence_; }
  void setFeedSequence(uint64_t feedSequence) { feedSequence_ = feedSequence; }
  const Json::Value& extraInfo() const { return extraInfo_; }
  void setExtraInfo(Json::Value extraInfo) { extraInfo_ = std::move(extraInfo); }

 private:
  int64_t actionType_ = 0;
  std::string binderID_;
  uint64_t feedSequence_ = 0;
  Json::Value extraInfo_;
};

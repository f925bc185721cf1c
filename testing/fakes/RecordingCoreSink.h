// Keeps every answer and event the core hands to the model layer, parsed,
// with the request id it went to, oldest first. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json/QVJsonUtility.h"
#include "core/sdk/IQVISDKCoreSink.h"

namespace qvtest {

// The JSON value of text; null when text is not JSON.
inline Json::Value JsonOf(const std::string& text) {
  Json::Value value;
  QVJsonUtility::ParseJson(text, value);
  return value;
}

struct RecordingCoreSink : IQVISDKCoreSink {
  void OnResponse(const std::string& response, const std::string& request_id) override {
    answers.emplace_back(request_id, JsonOf(response));
  }
  void GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                           uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) override {
    if (recurrence) recurrence(time_zone, start, rrule, period_start, period_end, occurrences);
  }

  // Those that went to request_id.
  std::vector<Json::Value> To(const std::string& request_id) const {
    std::vector<Json::Value> found;
    for (const auto& [id, answer] : answers) {
      if (id == request_id) found.push_back(answer);
    }
    return found;
  }
  // The "data" "state" of each of those.
  std::vector<std::string> States(const std::string& request_id) const {
    std::vector<std::string> states;
    for (const Json::Value& answer : To(request_id)) states.push_back(answer["data"]["state"].asString());
    return states;
  }

  std::vector<std::pair<std::string, Json::Value>> answers;
  // Expands a recurrence rule as the model layer would; none when empty.
  std::function<void(const std::string&, uint64_t, const std::string&, uint64_t, uint64_t, std::set<uint64_t>*)>
      recurrence;
};

}  // namespace qvtest

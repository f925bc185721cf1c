// The one English sentence (through the string table) that tells what a feed
// did, such as "Alice shared a file" or "Alice scheduled Meet: Weekly review";
// the timeline row shows its compact form under the binder's name. Worked out
// afresh at every call from the feed's current values. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class QVFeed;

class QVFeedSentence {
 public:
  // Short names in the compact form, full names otherwise; empty for a type
  // without a sentence.
  static std::string actionDescriptionWithCompact(QVFeed& feed, bool compact);
  // The call text of a call log: "Call", "Call, <length>", "Missed call" ...
  // by status, for the actor being the user or not. A call whose end
  // precedes its start shows no length.
  static std::string callText(uint64_t status, uint64_t startTime, uint64_t endTime, bool byMe);
};

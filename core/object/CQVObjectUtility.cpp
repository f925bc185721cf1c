/*
 * Holds the builders that need no templates. Events are gathered with AddObjectEvent and then go
 * out together, one response per subscriber; an audit-log entry is sent to the subscribers one
 * event at a time.
 */
#include "core/object/CQVObjectUtility.h"

void CQVObjectUtility::AddObjectEvent(const std::string& name, const PropertyMap* properties,
                                      EventList& events) {
  events.emplace_back(name, properties ? *properties : PropertyMap());
}

void CQVObjectUtility::BuildEventResponses(const QVJsonRequestMap& subscribers, const EventList& events,
                                           ResponseList& responses) {
  if (events.empty()) return;
  for (const auto& [request_id, subscriber] : subscribers) {
    // Each subscriber needs its own value: the list stores shared pointers, so a reused one would
    // be overwritten in the next round.
    JsonValuePtr response = NewResponse();
    QVJsonUtility::SetEventResponse(subscriber.first, response, kSuccess, events);
    AppendFilled(response, responses);
  }
}

void CQVObjectUtility::BuildAuditLogResponses(const QVJsonRequestMap& subscribers, const AuditLogEvent& event,
                                              ResponseList& responses) {
  for (const auto& [request_id, subscriber] : subscribers) {
    JsonValuePtr response = NewResponse();
    QVJsonUtility::SetAuditLogResponse(subscriber.first, response, event);
    AppendFilled(response, responses);
  }
}

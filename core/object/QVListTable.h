// "RETRIEVE_LIST" through a table: the list name is the request's
// data.property; each row names the subscriber map that a subscribing request
// of that list joins (empty: the list records no subscription) and the handler
// that answers the list.
//
//  - options.is_subscribe false ends the request id's subscription in every
//    map and answers success; the list name is not read;
//  - an empty name answers 406 "invalid property", a name no row serves 406
//    "unknown property type";
//  - is_subscribe true records the request in the row's map before the
//    handler answers.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/object/QVObject.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"

// The subscriber maps of one object, by name. Main thread only.
class QVListSubscribers {
 public:
  // Adds the request under its request id; an empty map name adds nothing.
  void Subscribe(const std::string& map_name, const JsonValuePtr& request, const JsonValuePtr& response);
  // Removes the request id from every map; false when no map held it.
  bool Unsubscribe(const std::string& request_id);
  // The map of that name (an empty one when none was used yet).
  const QVJsonRequestMap& Of(const std::string& map_name) const;
  // Moves every subscription into `to` (a successor of the same object),
  // leaving none here.
  void MoveTo(QVListSubscribers& to);
  // The subscriptions of all lists.
  size_t size() const;

 private:
  std::map<std::string, QVJsonRequestMap> maps_;
};

namespace qvkit {
inline void MoveSubscribers(QVListSubscribers& from, QVListSubscribers& to) {
  from.MoveTo(to);
}
inline void MoveSubscribers(QVJsonRequestMap& from, QVJsonRequestMap& to) {
  QVObject::MoveJsonRequests(from, to);
}
inline size_t CountSubscribers(const QVListSubscribers& subscribers) {
  return subscribers.size();
}
inline size_t CountSubscribers(const QVJsonRequestMap& subscribers) {
  return subscribers.size();
}
// Subscriber maps by a key of their own (a page's, for example).
inline void MoveSubscribers(std::map<std::string, QVJsonRequestMap>& from,
                            std::map<std::string, QVJsonRequestMap>& to) {
  for (auto& [key, map] : from) MoveSubscribers(map, to[key]);
  from.clear();
}
inline size_t CountSubscribers(const std::map<std::string, QVJsonRequestMap>& subscribers) {
  size_t count = 0;
  for (const auto& [key, map] : subscribers) count += map.size();
  return count;
}

// Moves the subscriber members of `from` to the same members of the
// successor when that is of from's class (a successor of another class takes
// none).
template <class T, class Base, class... Members>
void HandOverSubscribers(T& from, Base& successor, Members T::*... members) {
  if (T* to = dynamic_cast<T*>(&successor)) (MoveSubscribers(from.*members, to->*members), ...);
}
// The subscriptions held in those members of the object.
template <class T, class... Members>
size_t CountSubscribers(const T& object, Members T::*... members) {
  return (size_t{0} + ... + CountSubscribers(object.*members));
}

// data.property of the request; empty when absent.
std::string ListName(const JsonRequestParameters& params);
// options.is_subscribe present and false.
bool EndsSubscription(const JsonRequestParameters& params);
// options.is_subscribe present and true.
bool WantsSubscription(const JsonRequestParameters& params);
}  // namespace qvkit

template <class T>
class QVListTable {
 public:
  using Handler = long (T::*)(const JsonRequestParameters& params, QVReply& reply);
  struct Row {
    const char* list;
    const char* subscriber_map;  // "" when the list records no subscription
    Handler handler;
  };

  QVListTable(std::initializer_list<Row> rows) : rows_(rows) {}

  long Dispatch(T& self, QVListSubscribers& subscribers, const JsonRequestParameters& params,
                QVReply& reply) const {
    if (qvkit::EndsSubscription(params)) {
      subscribers.Unsubscribe(params.request_id);
      return reply.Succeed();
    }
    const std::string name = qvkit::ListName(params);
    if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
    const Row* row = Find(name);
    if (!row) return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
    if (qvkit::WantsSubscription(params)) {
      subscribers.Subscribe(row->subscriber_map, reply.request(), std::make_shared<Json::Value>());
    }
    return (self.*(row->handler))(params, reply);
  }

 private:
  const Row* Find(const std::string& name) const {
    for (const Row& row : rows_) {
      if (name == row.list) return &row;
    }
    return nullptr;
  }

  std::vector<Row> rows_;
};

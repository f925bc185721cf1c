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

#include "base/QVDetailCodes.h"
#include "base/QVObject.h"
#include "base/QVReply.h"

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

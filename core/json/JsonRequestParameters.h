// The parsed record of one request of the core interface, handed by value to
// every request handler.
#pragma once

#include <string>

#include "core/json/JsonValuePtr.h"

struct JsonRequestParameters {
  // A null request leaves every text empty and both documents null.
  explicit JsonRequestParameters(const JsonValuePtr& request);

  std::string request_id;
  std::string type;
  std::string object_id;
  std::string item_id;
  // Copies of the request's "data" and "options": changing them leaves the
  // request alone. Null when the member is absent or null.
  JsonValuePtr data;
  JsonValuePtr options;
};

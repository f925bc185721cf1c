// A JSON document shared between the request dispatcher, the object that
// handles a request and the writer of its answer.
#pragma once

#include <json/value.h>

#include <memory>

using JsonValuePtr = std::shared_ptr<Json::Value>;

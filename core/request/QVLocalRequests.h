// The stored form of a queued request (LocalRequest): the JSON request as
// compact text beside the built ClientRequest, in the offline object of a
// container, oldest first.
#pragma once

#include <map>
#include <string>

#include "core/json/JsonValuePtr.h"

class CacheObject;
class ClientRequest;
class LocalRequest;

namespace qvkit {

// items: LocalRequestItem key -> item id, in key order; may be null.
LocalRequest MakeLocalRequest(const JsonValuePtr& request, const ClientRequest& client_request,
                              const std::map<std::string, std::string>* items);
// The stored JSON request; false when its text is no JSON object.
bool ParseLocalRequest(const LocalRequest& stored, JsonValuePtr& request);
// The index of the first stored request of the request id, -1 when none;
// texts that are no JSON are passed over.
int FindLocalRequest(const CacheObject& offline, const std::string& request_id);

}  // namespace qvkit

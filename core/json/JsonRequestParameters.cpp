/*
 * Fills the request record, taking the texts through QVJsonUtility's readers and copying the two
 * documents.
 */
#include "core/json/JsonRequestParameters.h"

#include "core/json/QVJsonUtility.h"

namespace {

JsonValuePtr CopyOfMember(const JsonValuePtr& request, const char* name) {
  const Json::Value* member = QVJsonUtility::FindMember(*request, name);
  return member ? std::make_shared<Json::Value>(*member) : nullptr;
}

}  // namespace

JsonRequestParameters::JsonRequestParameters(const JsonValuePtr& request) {
  // CopyOfMember dereferences the request, so a null one has to leave before that.
  if (!request) return;
  request_id = QVJsonUtility::GetRequestId(request);
  type = QVJsonUtility::GetRequestType(request);
  object_id = QVJsonUtility::GetObjectId(request);
  item_id = QVJsonUtility::GetItemId(request);
  data = CopyOfMember(request, "data");
  options = CopyOfMember(request, "options");
}

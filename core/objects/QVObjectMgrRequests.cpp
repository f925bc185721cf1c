// Sending server requests through the core's server connection.
#include <utility>

#include "core/json/QVJsonUtility.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVDetailCodes.h"

int QVObjectMgr::SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response,
                                   std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr& tag) {
  // The param is appended after the params the caller already set, and before the connection
  // check, so a request that fails with kNoConnection has been changed too.
  if (QVJsonUtility::IsSuppressFeed(sdk_request)) request->add_params()->set_name(BOARD_REQUEST_SUPPRESS_FEED);
  if (!m_pCore) {
    QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, QVDetailCode::kNoConnection, "network disconnected");
    return QV_RESULT_DISCONNECTED;
  }
  return static_cast<int>(m_pCore->SendClientRequest(request, sdk_request, sdk_response, std::move(delegate), tag));
}

int QVObjectMgr::SendInternalClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                           CQVResponseTagPtr& tag) {
  // SendClientRequest takes both documents by non-const reference, so nulls need named variables.
  // With no document to read an answer from, the caller learns of a failed send from the return
  // value alone.
  JsonValuePtr no_request;
  JsonValuePtr no_response;
  return SendClientRequest(request, no_request, no_response, std::move(delegate), tag);
}

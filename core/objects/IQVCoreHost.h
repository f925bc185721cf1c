// The core as the object manager that it owns sees it: its server connection,
// the signed-in state, the model layer's sink, and the unloading of objects
// that the disk store saved. CQVSDKCore implements it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/cache/ICacheObjectUnloader.h"
#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IQVRecurrenceExpander.h"
#include "core/json/JsonValuePtr.h"
#include "core/object/QVObject.h"

class IQVCoreHost : public IQVRecurrenceExpander, public ICacheObjectUnloader {
 public:
  // Sends one server request of a business object. QV_RESULT_PENDING when the
  // connection took it (the answer reaches delegate with tag);
  // QV_RESULT_FAILED when the connection refused it; QV_RESULT_DISCONNECTED
  // (detail code 3000) without a usable connection. The failures are written
  // into sdk_response when it is not null. A request without a sequence gets a
  // new one first.
  virtual long SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response,
                                 std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr tag) = 0;
  // Hands the request to the current server connection as it stands, without
  // a sequence of its own; nothing while there is no connection.
  virtual void SendOnConnection(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                CQVResponseTagPtr& tag) = 0;
  // The server connection is connected or authenticated.
  virtual bool IsConnectionUp() const = 0;
  // A connection exists, the network is reachable and the connection is up.
  virtual bool IsNetworkValid() = 0;
  virtual bool IsUserOnline() const = 0;
  virtual bool UsesWebSocket() const = 0;
  // Local time minus the clock offset learnt from the server, milliseconds.
  virtual uint64_t GetServerTime() const = 0;
  // Hands an answer or an event to the sink; dropped without one.
  virtual void PostSdkResponse(const std::string& response_json, const std::string& request_id) = 0;
  virtual void SetAnonymousUser(QVObjectPtr user) = 0;
  virtual QVObjectPtr GetAnonymousUser() const = 0;
  // Local log-out: empties the cache root, replaces the object and resource
  // managers and re-creates the connection.
  virtual void Logout() = 0;
  // Re-create the connection: with an access token in its URL, kept for
  // later reconnections; or with a user id and token in its cookie.
  virtual void ReConnect(const std::string& token) = 0;
  virtual void ReConnect(const std::string& user_id, const std::string& token) = 0;
  virtual void OnOrgInvited(const std::string& org_id, const std::string& org_name) = 0;
  // The payload is the answer itself, passed on unchanged.
  virtual void PostAgentNotification(const std::string& payload) = 0;

 protected:
  ~IQVCoreHost() = default;
};

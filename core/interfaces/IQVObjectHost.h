// What business objects read of the object manager beyond posting answers and
// sending requests (QVCoreServices): the signed-in user's id and session, the
// loaded objects, the organisation and the group subscriptions that boards
// keep for their teams; and what the server connections and the resource
// manager tell it of the answers they receive. The look-ups that answer a
// user, group or board object are interfaces of those objects' own folders,
// which the manager implements as well, so that this one names none of their
// classes. Current() is the core's manager, found anew at each call: null
// before it is made, while it is destroyed and after it went. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/QVInstalledLookup.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVObject.h"
#include "core/request/CQVResponseTag.h"

class IQVObjectHost : public QVInstalledLookup<IQVObjectHost> {
 public:
  // Empty while nobody is signed in.
  virtual const std::string& GetCurrentUserId() const = 0;
  // The session id of the login answer; empty without one.
  virtual const std::string& GetSessionId() const = 0;
  virtual bool IsUserOnline() = 0;
  // Local time minus the clock offset learnt from the server, milliseconds.
  virtual uint64_t GetServerTime() = 0;
  // The manager is going: nothing more may be posted to the model.
  virtual bool IsDestroying() const = 0;

  // ---- Loaded objects; null for an empty id or a miss ----
  virtual QVContainerObjectPtr GetObjectById(const std::string& id) = 0;
  // The anonymous (not signed-in) user the core holds; null when none.
  virtual QVObjectPtr GetAnonymousUser() const = 0;
  virtual void SetAnonymousUser(QVObjectPtr user) = 0;

  // ---- The organisation and the team subscriptions ----
  // Empty when the user has none.
  virtual std::string GetOrgId() = 0;
  // The signed-in user has a live (or invited) membership of the group.
  virtual bool IsUserInGroup(const std::string& group_id) = 0;
  // The server subscriptions of groups: without a board id one per group,
  // with one each call sends. Always true.
  virtual bool SubscribeGroup(std::string group_id, std::string board_id, const std::string& request_id) = 0;
  virtual bool UnsubscribeGroup(std::string group_id, std::string board_id) = 0;

  // ---- Subscriptions of the model, copied into out ----
  // The "SUBSCRIBE_BOARD" subscriptions of the board id.
  virtual void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) const = 0;
  // The "SUBSCRIBE_GROUP" subscriptions of the group id.
  virtual void GetGroupSubscribers(const std::string& group_id, QVJsonRequestMap& out) const = 0;

  // ---- Requests the manager answers for a business object ----
  // "GET_MEET_OWNER_USER_CAP" of the signed-in user's own.
  virtual long HandleGetMeetOwnerUserCapRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                JsonValuePtr& response) = 0;

  // ---- From the server connections and the resource manager ----
  // Turns the board activity of a successful answer into audit-log events;
  // called before the answer's delegate hears it.
  virtual void OnClientResponseForAudit(ClientResponsePtr& response, ClientRequestPtr& request,
                                        CQVResponseTagPtr& tag) = 0;
  // Whatever the server sends shows that the application runs again.
  virtual void SetSuspend(bool suspend) = 0;

 protected:
  ~IQVObjectHost() = default;
};

// What the signed-in user needs of the object manager beyond posting answers
// and sending requests (QVCoreServices): the organisation state the manager
// keeps, the subscribers of the user itself, the registry of inner boards,
// the server clock and the resource manager's downloads. The object manager
// installs itself when it sets up a user; tests install a fake. Null while
// nothing is installed: the user then reads no organisation, posts no user
// events and starts no download.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/object/QVObject.h"

class CQVGroup;
class IQVEntryBoard;

class IQVUserHost {
 public:
  // The id of the user's organisation group; empty when the user has none.
  virtual std::string GetOrgId() = 0;
  virtual std::string GetOrgMemberAlias() = 0;
  virtual void SetOrgMemberAlias(const std::string& alias) = 0;
  virtual void SetOrgGroupSequence(uint64_t sequence) = 0;
  // The loaded organisation object, or null.
  virtual std::shared_ptr<CQVGroup> GetOrgGroup() = 0;
  // The organisation subscription has completed.
  virtual bool IsOrgSubscribed() = 0;
  virtual bool IsUserOnline() = 0;
  // Local time minus the clock offset learnt from the server, milliseconds.
  virtual uint64_t GetServerTime() = 0;
  // Copies the subscriptions of the object id into out.
  virtual void GetSubscribers(const std::string& object_id, QVJsonRequestMap& out) = 0;
  // Keeps an inner board under its own id (an older one of that id goes);
  // nothing for null or a loaded board.
  virtual void AddInnerBoard(const std::shared_ptr<IQVEntryBoard>& board) = 0;
  virtual void RemoveInnerBoard(const std::string& id) = 0;
  // The loaded board of that id, or null.
  virtual std::shared_ptr<IQVEntryBoard> GetLoadedBoard(const std::string& id) = 0;
  // The resource manager's download: QV_RESULT_ANSWERED with the path of a
  // usable cached file, QV_RESULT_PENDING when the key's transfer was started
  // or joined (the delegate hears of it by key), QV_RESULT_FAILED when it
  // cannot start.
  virtual long DownloadResource(const std::string& key, const std::string& url, std::string& path,
                                quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) = 0;

  static IQVUserHost* Current() { return current_; }
  // The installed host's organisation group; null without a host or group.
  static std::shared_ptr<CQVGroup> CurrentOrgGroup() { return current_ ? current_->GetOrgGroup() : nullptr; }
  static void Install(IQVUserHost* host) { current_ = host; }

 protected:
  ~IQVUserHost() = default;

 private:
  static inline IQVUserHost* current_ = nullptr;
};

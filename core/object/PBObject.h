// The in-memory holder of one cached server object under its cache key: the
// CacheObject as received with the pushed changes merged into it by revision,
// the object's queued offline requests, the contacts that are online, and the
// flags that tell the disk store what it owes the disk.
//
// `full` says that the object must be written whole: the changes it took since
// the last whole write are not all in its change file. Every change that the
// store does not append to the change file (a snapshot, a token, any direct
// change) sets it; the store clears it again after appending a pushed change
// that was the only such change, and after a whole write.
//
// Shared through PBObjectPtr; main thread only. The delegate is not owned and
// must outlive the holder (or be reset first).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/interfaces/IPBObjectDelegate.h"

class PBObject {
 public:
  explicit PBObject(const std::string& key, IPBObjectDelegate* delegate = nullptr);
  virtual ~PBObject();
  PBObject(const PBObject&) = delete;
  PBObject& operator=(const PBObject&) = delete;

  // Exchanges the argument's content with the held object.
  void SwapObject(CacheObject& object, bool silent);
  void SetObject(const CacheObject& object, bool silent);
  void SetOfflineObject(const CacheObject& object, bool silent);
  // Set to true, each notifies; the store alone clears them.
  void SetChanged(bool changed);
  void SetOfflineChanged(bool changed);
  void SetFull(bool full) { m_bFull = full; }

  // Merges a pushed change part by part (user, group, board, session), each by
  // revision; an update carrying contacts changes the online set only.
  void UpdateObject(const CacheObject& update);
  // For a reader that keeps pointers into the held user's boards: "callback"
  // runs once, before the next change that can alter or free them (a swap, a
  // set, a merged push). A token or the online set leaves the boards as they are.
  void BeforeBoardsChange(std::function<void()> callback);
  bool IsContactOnline(const std::string& id) const { return m_OnlineContacts.count(id) != 0; }

  void AddLocalRequest(const LocalRequest& request);
  // Nothing for an empty list.
  void RemoveFirstLocalRequest();
  // Nothing for an index outside the list.
  void RemoveLocalRequestAt(int index);

  // Makes the cached user's tokens exactly [token].
  void SetUserToken(const std::string& token);

  // The held object's encoding without the user's boards: with the boards'
  // encoding appended as user parts (see PBObjectMgr), it parses back into the
  // held object. The object is left as it was.
  bool SerializeWithoutUserBoards(std::string* bytes);

  const std::string& GetKey() const { return m_strKey; }
  const CacheObject& GetObject() const { return m_Object; }
  const CacheObject& GetOfflineObject() const { return m_OfflineObject; }
  bool IsChanged() const { return m_bChanged; }
  bool IsOfflineChanged() const { return m_bOfflineChanged; }
  bool IsFull() const { return m_bFull; }
  bool IsSipRegistered() const { return m_bSipRegistered; }
  // Counts the changes of the held object. A reader that keeps a copy derived
  // from the object notes the count, and later asks whether the object has
  // since changed at most by one merged push (UpdateObject): then the copy
  // needs only what that push named.
  uint64_t GetGeneration() const { return m_Generation; }
  bool AtMostOneMergeSince(uint64_t generation) const {
    return m_Generation == generation || (m_Generation == generation + 1 && m_LastMergeGeneration == m_Generation);
  }

 private:
  // Runs and forgets the callbacks of BeforeBoardsChange.
  void WillChangeBoards();
  // A change the change file will not describe.
  void MarkChanged();
  void Notify();
  void UpdatePresence(const Contacts& contacts);

  std::set<std::string> m_OnlineContacts;
  bool m_bSipRegistered = false;
  std::string m_strKey;
  CacheObject m_Object;
  CacheObject m_OfflineObject;
  IPBObjectDelegate* m_pDelegate;
  bool m_bChanged = false;
  bool m_bOfflineChanged = false;
  bool m_bFull = false;
  uint64_t m_Generation = 0;
  uint64_t m_LastMergeGeneration = 0;
  std::vector<std::function<void()>> m_BeforeBoardsChange;
};

using PBObjectPtr = std::shared_ptr<PBObject>;

// The core's disk cache: the signed-in user's cached server objects as PBObject
// holders, loaded on first use, written back whole through a temporary file or
// cheaply by appending pushed changes to a per-object change file, with each
// object's queued offline requests, plus the files beside the user folders
// (last user, pending log-out, per-e-mail copy of the user, cache version).
//
// Layout under the data folder (Data) and the user folder (User = Data/<uid>):
//   Data/lastuser.pb, Data/pendinglogout.pb, Data/<email>.pb  one User each
//   Data/isdk_conf.pb                                         an IsdkConfig
//   User/<key>.pb          the full CacheObject
//   User/<key>.latest.pb   appended changes (see PBChangeFile)
//   User/offline/<key>.pb  a CacheObject holding the queued `local_requests`
//   User/Resources/, User/tmp/   the resource manager's
// Every file holds the plain protobuf encoding of its message. Folders are
// 0700 and files 0600: the cache holds tokens and request texts.
//
// Keys, the user folder and e-mail addresses become file names only when they
// are one path component (no "/", "..", NUL); e-mail names are lower-cased.
// A key never ends in ".latest": its file would be another key's change file.
// Until SetUserFolder names a valid folder, every operation on the user folder
// fails without touching the disk.
//
// Created with new and freed with Release. Main thread only; holders and the
// unloader are used on it too. The unloader is not owned and may be null.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>

#include "boarddef.pb.h"
#include "core/cache/ICacheObjectUnloader.h"
#include "core/cache/PBChangeFile.h"
#include "core/interfaces/IPBObjectDelegate.h"
#include "core/object/PBObject.h"
#include "core/thread/QvAppThread.h"

class PBObjectMgr : public IPBObjectDelegate, public QvAppThread {
 public:
  // The deferred form of the replace step of a full save: the record's source
  // file replaces its target.
  static constexpr unsigned int kReplaceFileMessage = 1130;
  struct ReplaceFileRecord {
    std::string target;
    std::string source;
  };
  // A change file above this size is folded into the full file at the next save.
  static constexpr uint64_t kMaxChangeFileBytes = 204800;
  // The log-out made offline, kept until the server has heard of it: no
  // clearing of the cache removes it.
  static constexpr char kPendingLogoutFile[] = "pendinglogout.pb";

  PBObjectMgr(const std::string& data_folder, ICacheObjectUnloader* core);

  // The signed-in user's folder: the user id. Also removes temporary files
  // that an interrupted save left in it. At a switch from another user the
  // holders of that user are saved into its folder and dropped.
  void SetUserFolder(const std::string& name);
  // Creates Data/<user id> with "Resources", "tmp" and "offline" where missing
  // (PrivateFiles::makeFolder: new ones 0700, one that was there keeps its
  // mode); false when one is missing or open to others.
  bool InitUserFolder(const CacheObject& object);

  // ---- Holders ----
  // The loaded holder, else one loaded from disk with its changes replayed up
  // to the first one that does not follow the revision reached, else null.
  PBObjectPtr GetPBObjectByKey(const std::string& key);
  void AddPBObject(const std::string& key, const PBObjectPtr& holder);
  // The holders in memory by key, for the checks that nothing waits.
  const std::map<std::string, PBObjectPtr>& GetLoadedObjects() const { return m_Objects; }
  // A complete snapshot of the server object. The second form takes the
  // object's content instead of copying it (a login answer holds thousands of
  // boards); the argument is left with what the holder held.
  void FullObjectUpdate(const std::string& key, const CacheObject& object);
  void FullObjectUpdate(const std::string& key, CacheObject&& object);
  // A change pushed for a loaded or stored object: merged, then appended to its
  // change file, or the holder is written whole when the change file does not
  // describe it. False when the object is unknown or the write failed (the
  // holder then stays changed and is written whole later).
  bool PartialObjectUpdate(const std::string& key, const CacheObject& object);
  // Writes what the holder still owes the disk and forgets it; a holder whose
  // write failed stays loaded, changed and queued for the next save.
  void UnloadObject(const std::string& id);
  // What a save does with a holder that a write in slices is writing.
  enum class SlicedWrites {
    kWriteNow,  // writes it whole now, and the write in slices is dropped
    kLeave,     // leaves it changed to that write, whose last slice saves it
  };
  // Writes every changed holder; false when a write failed (that holder stays
  // changed).
  bool SaveAllChangedObjectsToDisk(SlicedWrites sliced = SlicedWrites::kWriteNow);
  // The keys of the stored offline request files.
  bool GetOfflinePBObjects(std::list<std::string>& keys);
  // The stored requests of a key as their sender has them now: written as
  // the key's offline file (none: the file goes), and given to a holder of
  // the key loaded meanwhile, so that the file and memory never hold two
  // different lists. A holder whose write failed stays changed, for the next
  // save. False when the write failed.
  bool SaveOfflineRequests(const std::string& key, const CacheObject& offline);
  void OnPBObjectChanged(PBObject* holder) override;

  // ---- Single files of the user folder ----
  bool LoadObjectFromDisk(const std::string& key, CacheObject& object, bool offline);
  bool SaveObjectToDisk(const std::string& key, const CacheObject& object, bool offline);
  // Writes the loaded holder of the key as SaveObjectToDisk writes its object,
  // the user's boards a slice at a time on later turns of the main loop, so
  // that no turn takes long however many boards there are (at once where no
  // main loop takes tasks). The boards at `filtered` (indexes) are written as
  // filter entries. The last slice saves the holder as a whole write does. The
  // write is dropped, the old file kept, when the holder changes or leaves, or
  // is written whole, before the last slice: it then stays changed, and the
  // next save writes it. A second write of the key replaces the first.
  void SaveObjectToDiskInSlices(const std::string& key, const std::set<int>& filtered = {});
  // User/key.pb, or the changes of User/key.latest.pb as `object_changes`.
  bool LoadCacheObject(const std::string& key, CacheObject& object, bool latest);
  // Writes the object under its own key, or appends it as a change record.
  bool SaveCacheObject(const CacheObject& object, bool latest);
  bool SafeSaveCacheObjectToDisk(const std::string& key, const CacheObject& object);
  // key.pb, or key.latest.pb when latest and not full. False (name unchanged)
  // for an object without a usable key.
  bool GetCacheObjectFileName(const CacheObject& object, bool latest, std::string& name, bool full);
  bool RemoveLatestCacheFile(const std::string& key);
  // The id of the first present part of user, board, group, web application,
  // partner, session (its board id); the revision of that part.
  static std::string GetCacheObjectKey(const CacheObject& object);
  static uint64_t GetCacheObjectRevision(const CacheObject& object);

  // ---- Files beside the user folders ----
  bool SaveLastUser(const User& user);
  // SaveLastUser once the user's cache file (Data/<id>/<id>.pb) is on disk:
  // at once when it is, else when the store first writes that file whole
  // (the last slice of a write in slices, or a whole write). Until then the
  // earlier record stays, so that an offline start never finds a last user
  // whose object is not on disk. A later record replaces a waiting one;
  // ClearLastUser drops it. False when a write failed.
  bool SaveLastUserOnceCached(const User& user);
  // Accepts only a user with an id and a first token.
  bool LoadLastUserFromDisk(User& user);
  // A holder of the last user (the record that waits for its cache file, when
  // one does), not among the loaded holders; null when none.
  PBObjectPtr GetLastUser();
  bool ClearLastUser();
  bool SaveLastLogoutToDisk(const User& user);
  bool LoadLastLogoutFromDisk(User& user);
  bool ClearLastLogout();
  bool SaveUserByEmailToDisk(const std::string& email, const User& user);
  bool LoadUserByEmailFromDisk(const std::string& email, User& user);
  bool GetIsdkVersion(std::string& version);
  bool SetIsdkVersion(const std::string& version);
  // Removes the cache files of the data folder and of the user folders; keeps
  // "lastuser.pb", the pending log-out, the offline request files and
  // Resources/ and tmp/.
  bool ClearAllCacheData();

 protected:
  ~PBObjectMgr() override = default;
  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override;

 private:
  // Saves the holders of the current user folder and forgets all of them.
  void LeaveUserFolder();
  bool HasUserFolder() const { return !m_strDataFolder.empty() && !m_strUserFolder.empty(); }
  // A path in the user folder (the folder itself for an empty name).
  std::string UserPath(const std::string& name) const;
  // User/[offline/]key + ending; false without a user folder or for a key
  // that is no safe file name.
  bool KeyPath(const std::string& key, const char* ending, bool offline, std::string& path) const;
  std::string DataPath(const std::string& name) const { return m_strDataFolder + "/" + name; }
  // Data/<lower-cased email>.pb; empty when the address makes no safe name.
  std::string EmailPath(const std::string& email) const;
  bool WriteDataFile(const std::string& name, const google::protobuf::MessageLite& message);
  // Removes a regular file of the data folder; `what` names the caller in the log.
  bool RemoveDataFile(const std::string& name, const char* what);
  // Removes what interrupted saves left behind in the folder.
  static void RemoveTemporaryFiles(const std::string& folder);
  // Removes the files that an earlier run left in the user folder's "tmp"
  // (copies made for uploads, files shown from there), but for those that a
  // stored offline request names: it is sent again from them. Its folders
  // stay. Once per user folder and run: later, the files there are this
  // run's.
  void RemoveLeftTemporaryFiles();
  // Writes a changed holder whole unless its change file describes it; false
  // when that write failed (the holder then stays changed).
  bool SaveChangedObject(const PBObjectPtr& holder);
  // Writes the holder over its full file and removes its change file, which
  // the full file then covers.
  bool WriteWhole(const PBObjectPtr& holder);
  // The holder of the key, made where none is, that a snapshot replaces;
  // null for an unsafe key.
  PBObjectPtr FullHolder(const std::string& key);
  struct SlicedWrite;
  // Writes slices of the write until it is done or a turn's time is up; then
  // posts the rest.
  void WriteSlices(const std::shared_ptr<SlicedWrite>& write);
  // Whether a write in slices is writing what the holder holds now.
  bool IsWrittenInSlices(const PBObjectPtr& holder) const;
  // Writes or removes the offline request file; `removed` tells which.
  bool SaveOfflineObject(const PBObjectPtr& holder, bool* removed);
  // The key's full file of the user folder was just written whole: a last
  // user that waited for it is written.
  void OnWrittenWhole(const std::string& key);

  std::string m_strDataFolder;
  std::string m_strUserFolder;
  // The user folders whose "tmp" this run has cleared.
  std::set<std::string> m_clearedTemporaryFolders;
  ICacheObjectUnloader* m_pCore;
  std::map<std::string, PBObjectPtr> m_Objects;
  std::unordered_map<std::string, PBObjectPtr> m_ChangedObjects;
  // The write in slices of each key that one runs for.
  std::unordered_map<std::string, std::shared_ptr<SlicedWrite>> m_SlicedWrites;
  PBChangeFile m_ChangeFile;
  // The last user that waits for its cache file; null when none.
  std::unique_ptr<User> m_WaitingLastUser;
};

/*
 * Keeps one user's cached protobuf objects in memory and on disk, loading a holder on first
 * request and replaying its appended changes onto it. A snapshot marks a holder full, a pushed
 * change is merged and then appended or written whole, and a save or unload settles what the disk
 * still lacks; the full flag decides between these paths. Loaded holders sit in one map and
 * changed ones are queued in a second that shares them. Per-user files can be read or written once
 * SetUserFolder has named a valid folder, while the files beside the user folders need the data
 * folder alone.
 */
#include "core/cache/PBObjectMgr.h"

#include <boost/filesystem.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "base/QvTracerClient.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/cache/PBMessageFile.h"
#include "core/cache/QVStoredRequestFiles.h"
#include "core/reflection/CCacheProto.h"
#include "core/util/CCacheUtil.h"
#include "platform/PrivateFiles.h"

namespace {

namespace fs = boost::filesystem;

const char kLastUser[] = "lastuser.pb";
const char* const kPendingLogout = PBObjectMgr::kPendingLogoutFile;
const char kIsdkConfig[] = "isdk_conf.pb";
const char kOffline[] = "offline";
const char kTemporary[] = "tmp";
// Names of the data folder's own files, which no e-mail copy may take.
const char* const kReservedNames[] = {"lastuser", "pendinglogout", "isdk_conf"};

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first: for a text shorter than the ending the subtraction would wrap
  // around and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A key names its files key.pb and key.latest.pb: it must be one path
// component, and no key may name another key's change file ("x.latest").
bool IsSafeKey(const std::string& key) {
  return CCacheDiskUtil::IsSafePathComponent(key) && !EndsWith(key, ".latest");
}

// The subtraction is unsigned, so start must be an earlier reading of the same clock. The result
// goes into log lines and decides nothing.
unsigned long long MillisSince(uint64_t start) {
  return CCacheUtil::GetCurrentTimeMillis() - start;
}

// Reads a message file. A missing file is no error of the store; a file that
// is there but cannot be used is logged with `failed`, a text ending "path=".
bool ReadMessageFile(const std::string& path, google::protobuf::MessageLite* message, const char* failed) {
  switch (PBMessageFile::Read(path, message)) {
    case PBMessageFile::ReadResult::kOk:
      return true;
    case PBMessageFile::ReadResult::kMissing:
      break;
    case PBMessageFile::ReadResult::kNotRegular:
      QV_LOG_ERROR("not a regular file, path=%s", path.c_str());
      break;
    case PBMessageFile::ReadResult::kOpenFailed:
    case PBMessageFile::ReadResult::kParseFailed:
      QV_LOG_ERROR("%s%s", failed, path.c_str());
      break;
  }
  // Each failure ends here with an empty message, so a half-parsed file never reaches the caller
  // as partial content.
  message->Clear();
  return false;
}

// A last user an offline start can sign in: an id and a first token.
bool IsUsableLastUser(const User& user) {
  // The size test guards tokens(0), which may be read only when the list holds an entry.
  return !user.id().empty() && user.tokens_size() > 0 && !user.tokens(0).empty();
}

// Whether a pushed change follows the revision reached: a change that is not
// newer is taken as already there; a newer one must name that revision as
// its previous one when it names one.
bool Follows(const CacheObject& change, uint64_t reached) {
  // With revision 7 reached, a change of revision 7 passes as already there, 8 naming 7 as its
  // previous one passes, and 9 naming 8 fails because 8 was never seen. A 9 that names no previous
  // revision passes, since nothing shows a gap.
  return PBObjectMgr::GetCacheObjectRevision(change) <= reached || !change.has_previous_revision() ||
         change.previous_revision() == reached;
}

// The key part of a cache object: its id and revision.
std::pair<std::string, uint64_t> KeyPart(const CacheObject& object) {
  if (object.has_user()) return {object.user().id(), object.user().revision()};
  if (object.has_board()) return {object.board().id(), object.board().revision()};
  if (object.has_group()) return {object.group().id(), object.group().revision()};
  if (object.has_webapp()) return {object.webapp().id(), object.webapp().revision()};
  if (object.has_partner()) return {object.partner().id(), object.partner().revision()};
  if (object.has_session()) return {object.session().board_id(), object.session().revision()};
  return {};
}

}  // namespace

PBObjectMgr::PBObjectMgr(const std::string& data_folder, ICacheObjectUnloader* core)
    : m_strDataFolder(data_folder), m_pCore(core) {
  // Problems with the folder are logged and do not stop construction: Create still runs
  // afterwards. The status query reports through the error code, so the catch is there for what
  // the clean-up of temporary files may throw.
  try {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(m_strDataFolder, ec);
    if (!fs::exists(status))
      QV_LOG_ERROR("FATAL ERROR: the data folder [%s] dose not exists", data_folder.c_str());
    if (ec) {
      QV_LOG_ERROR("FATAL ERROR: the data folder [%s] has insufficient read/write privilege",
                   data_folder.c_str());
    }
    if (fs::is_directory(status)) RemoveTemporaryFiles(m_strDataFolder);
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("PBObjectMgr use boost file system error exception: %s", e.what());
  }
  Create();
}

long PBObjectMgr::MainThreadHelperProc(unsigned int message, long, long lparam) {
  // Whoever posts this message hands over a heap-allocated record as lparam. The unique_ptr takes
  // ownership and frees it after the replacement, so the sender must not use or delete it
  // afterwards. Other messages, and a null record, are ignored.
  if (message == kReplaceFileMessage && lparam != 0) {
    std::unique_ptr<ReplaceFileRecord> record(reinterpret_cast<ReplaceFileRecord*>(lparam));
    CCacheDiskUtil::ReplaceFile(record->source, record->target);
  }
  return 0;
}

void PBObjectMgr::SetUserFolder(const std::string& name) {
  // Leaving comes before the folder name is touched, because the save inside it builds its paths
  // from the old name. Naming the same folder again keeps the loaded holders. A different name
  // drops the old user's holders even when the new name then proves invalid.
  if (!m_strUserFolder.empty() && name != m_strUserFolder) LeaveUserFolder();
  m_ChangeFile.ForgetAll();
  // The name is emptied before the new one is checked, so an invalid name leaves no user folder at
  // all rather than the previous user's.
  m_strUserFolder.clear();
  if (!CCacheDiskUtil::IsSafePathComponent(name)) {
    QV_LOG_ERROR("invalid user folder [%s]", name.c_str());
    return;
  }
  m_strUserFolder = name;
  if (!HasUserFolder()) return;
  RemoveTemporaryFiles(UserPath(""));
  RemoveTemporaryFiles(UserPath(kOffline));
  // The insert succeeds only for a folder not seen before in this run. Switching from user A to B
  // and back to A therefore clears the tmp folder of A once, and files this run has put there
  // since are left alone.
  if (m_clearedTemporaryFolders.insert(name).second) RemoveLeftTemporaryFiles();
}

void PBObjectMgr::LeaveUserFolder() {
  // The default mode writes everything now, so holders that a write in slices is still working on
  // are written whole too, while the paths still lead to the old user's folder.
  if (!SaveAllChangedObjectsToDisk()) {
    QV_LOG_ERROR("objects of user folder [%s] not all written", m_strUserFolder.c_str());
  }
  // Whatever is left belongs to the previous user: kept, it would be found
  // and written as the next user's.
  m_ChangedObjects.clear();
  m_Objects.clear();
}

bool PBObjectMgr::InitUserFolder(const CacheObject& object) {
  const std::string& id = object.user().id();
  if (m_strDataFolder.empty() || !CCacheDiskUtil::IsSafePathComponent(id)) return false;
  bool created = true;
  try {
    const fs::path user = fs::path(m_strDataFolder) / id;
    // The user folder stands first in the list because the others lie inside it. One failure does
    // not end the loop: the remaining folders are still tried, and the result is false if a single
    // one failed.
    for (const fs::path& folder : {user, user / "Resources", user / kTemporary, user / kOffline}) {
      if (!PrivateFiles::makeFolder(folder.string())) {
        QV_LOG_ERROR("create directory [%s] failed, reason [%s]", folder.c_str(), std::strerror(errno));
        created = false;
      }
    }
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("InitUserFolder use boost file system error exception: %s", e.what());
    return false;
  }
  return created;
}

// ---- Holders ----

PBObjectPtr PBObjectMgr::GetPBObjectByKey(const std::string& key) {
  QV_LOG_INFO("key=%s", key.c_str());
  if (key.empty()) return nullptr;
  auto loaded = m_Objects.find(key);
  if (loaded != m_Objects.end()) return loaded->second;
  CacheObject object;
  if (!LoadObjectFromDisk(key, object, false)) {
    QV_LOG_INFO("object with key [%s] not loaded from disk.", key.c_str());
    return nullptr;
  }
  QV_LOG_INFO("object with key [%s] loaded from disk", key.c_str());
  CacheObject changes;
  if (LoadCacheObject(key, changes, true)) {
    for (const CacheObjectChange& change : changes.object_changes()) {
      // Behind a change that does not follow lies a gap: what comes after it
      // would bring a revision without what the gap held.
      if (!Follows(change.object_change(), GetCacheObjectRevision(object))) {
        QV_LOG_WARN("change file of [%s] ends at a gap after revision %llu", key.c_str(),
                    static_cast<unsigned long long>(GetCacheObjectRevision(object)));
        break;
      }
      CCacheProto::MergeRevisionedData(&change.object_change(), &object);
    }
  }
  auto holder = std::make_shared<PBObject>(key, this);
  // The holder enters the map before it is filled, because OnPBObjectChanged queues a holder only
  // when the map has that same holder under its key.
  m_Objects[key] = holder;
  // The true passed here and for the offline object goes with content that has just come from
  // disk; the snapshot paths pass false, as their content is not stored yet.
  holder->SwapObject(object, true);
  CacheObject offline;
  if (LoadObjectFromDisk(key, offline, true)) holder->SetOfflineObject(offline, true);
  return holder;
}

void PBObjectMgr::AddPBObject(const std::string& key, const PBObjectPtr& holder) {
  if (!key.empty() && holder) m_Objects[key] = holder;
}

void PBObjectMgr::FullObjectUpdate(const std::string& key, const CacheObject& object) {
  if (PBObjectPtr holder = FullHolder(key)) holder->SetObject(object, false);
}

void PBObjectMgr::FullObjectUpdate(const std::string& key, CacheObject&& object) {
  if (PBObjectPtr holder = FullHolder(key)) holder->SwapObject(object, false);
}

// A stored object is loaded first, so a snapshot replaces the content of an existing holder and
// those who already share that holder see the new state. The full flag says that the change file
// no longer describes the holder: until a whole write clears it, the next pushed change is not
// appended and the next save writes key.pb.
PBObjectPtr PBObjectMgr::FullHolder(const std::string& key) {
  if (!IsSafeKey(key)) {
    QV_LOG_ERROR("invalid object key [%s]", key.c_str());
    return nullptr;
  }
  PBObjectPtr holder = GetPBObjectByKey(key);
  if (!holder) {
    holder = std::make_shared<PBObject>(key, this);
    m_Objects[key] = holder;
  }
  holder->SetFull(true);
  return holder;
}

bool PBObjectMgr::PartialObjectUpdate(const std::string& key, const CacheObject& object) {
  PBObjectPtr holder = GetPBObjectByKey(key);
  if (!holder) {
    QV_LOG_ERROR("object not found, key= %s", key.c_str());
    return false;
  }
  // The change file takes the change only when it describes everything else
  // the holder took and a reload will replay the change after it. Appended
  // behind what memory alone holds (a snapshot, a failed append, a change of
  // another key's file) or behind a revision it does not follow, it would
  // come back after a crash as the newest revision with a hole before it.
  const bool appendable = !holder->IsFull() && GetCacheObjectKey(object) == key &&
                          Follows(object, GetCacheObjectRevision(holder->GetObject()));
  holder->UpdateObject(object);
  const unsigned long long revision = GetCacheObjectRevision(object);
  if (revision == 0) return true;  // presence only: nothing to write
  bool saved = false;
  if (!appendable) {
    saved = WriteWhole(holder);
  } else if (SaveCacheObject(object, true)) {
    saved = true;
    // A session part is never appended: the holder then owes a whole write.
    holder->SetFull(object.has_session());
  } else {
    // After a failed append memory holds a change that the change file lacks. Marking the holder
    // full makes the next save or unload write it whole instead of relying on that file.
    holder->SetFull(true);
  }
  if (saved) {
    QV_LOG_INFO("receive subscription data and saved, id:[%s], revision:[%llu]", key.c_str(), revision);
  } else {
    QV_LOG_ERROR("saving subscrption data to disk failed!!, id:[%s], revision:[%llu]", key.c_str(), revision);
  }
  return saved;
}

void PBObjectMgr::UnloadObject(const std::string& id) {
  if (id.empty()) return;
  QV_LOG_INFO("object id=%s", id.c_str());
  auto changed = m_ChangedObjects.find(id);
  if (changed != m_ChangedObjects.end()) {
    PBObjectPtr holder = changed->second;
    // A holder whose write failed stays loaded, changed and queued: forgetting
    // it would lose what only memory holds.
    bool written = true;
    // A changed holder that is not full needs no write here: its changes are taken to be in the
    // change file already, so clearing the flag is enough.
    if (holder && holder->IsChanged() && holder->IsFull()) written = WriteWhole(holder);
    if (holder && written && holder->IsChanged()) holder->SetChanged(false);
    if (holder && holder->IsOfflineChanged()) {
      if (SaveObjectToDisk(id, holder->GetOfflineObject(), true)) {
        holder->SetOfflineChanged(false);
      } else {
        written = false;
      }
    }
    if (!written) {
      QV_LOG_ERROR("object id=%s not written, kept loaded", id.c_str());
      return;
    }
    // Reached only when nothing is owed any more. The queue entry goes together with the loaded
    // one, otherwise a later save would still find the forgotten holder.
    m_ChangedObjects.erase(id);
  }
  m_Objects.erase(id);
}

bool PBObjectMgr::SaveAllChangedObjectsToDisk(SlicedWrites sliced) {
  QV_LOG_INFO("save changed objects");
  if (!HasUserFolder()) return false;
  QV_LOG_INFO("saving all changed objects, count = %d", static_cast<int>(m_ChangedObjects.size()));
  // Unloading changes the maps, and holders may report new changes meanwhile.
  std::unordered_map<std::string, PBObjectPtr> pending;
  // After the swap the queue is empty and the loop walks a local map, which also keeps each holder
  // alive if the unloader drops it from the loaded ones.
  pending.swap(m_ChangedObjects);
  bool all_saved = true;
  for (const auto& [key, holder] : pending) {
    if (!holder) continue;
    const bool changed = holder->IsChanged();
    const bool offline_changed = holder->IsOfflineChanged();
    const bool left = changed && sliced == SlicedWrites::kLeave && IsWrittenInSlices(holder);
    bool saved = !changed || left || SaveChangedObject(holder);
    bool removed = false;
    // The offline call stands before the && so that it runs even when the main object failed; in
    // the other order a failed object would also keep its queued requests from being written.
    if (offline_changed) saved = SaveOfflineObject(holder, &removed) && saved;
    if (!saved || left) {
      // Kept for the next save or the unload, or for the last slice of its
      // write; the holder stays changed.
      if (m_Objects.count(key) != 0) m_ChangedObjects[key] = holder;
      all_saved = all_saved && saved;
      continue;
    }
    // The unloader hears of a key only when everything the holder owed is done. Holders left to a
    // write in slices or with a failed write have already gone on to the next round, and a key
    // whose offline list had run empty is not reported.
    if ((changed || offline_changed) && !removed && m_pCore) m_pCore->UnloadObject(key);
  }
  return all_saved;
}

bool PBObjectMgr::SaveChangedObject(const PBObjectPtr& holder) {
  const std::string& key = holder->GetKey();
  // A holder that is not full has every change since its last whole write in
  // its change file; the file is folded in once it has grown large.
  bool whole = holder->IsFull();
  // The limit itself does not trigger a whole write: a change file of 204800 bytes is kept and one
  // of 204801 bytes is folded in. Small updates thus cost one append each, while the replay at the
  // next load stays bounded.
  if (!whole) whole = CCacheDiskUtil::GetFileLength(UserPath(key + ".latest.pb")) > kMaxChangeFileBytes;
  if (whole && !WriteWhole(holder)) return false;
  holder->SetChanged(false);
  return true;
}

bool PBObjectMgr::WriteWhole(const PBObjectPtr& holder) {
  // The full file is replaced before the change file is removed. In the other order a failed write
  // would leave the old full file without the changes that bring it up to date. On failure nothing
  // else is touched, so the full flag and the change file stay as they were.
  if (!SafeSaveCacheObjectToDisk(holder->GetKey(), holder->GetObject())) return false;
  // What a write in slices would still write is written.
  m_SlicedWrites.erase(holder->GetKey());
  RemoveLatestCacheFile(holder->GetKey());
  holder->SetFull(false);
  return true;
}

bool PBObjectMgr::SaveOfflineObject(const PBObjectPtr& holder, bool* removed) {
  const std::string& key = holder->GetKey();
  if (!IsSafeKey(key)) return false;
  const std::string path = UserPath(std::string(kOffline) + "/" + key + ".pb");
  QV_LOG_INFO("save offline requests object to disk begin, path=%s", path.c_str());
  if (holder->GetOfflineObject().local_requests_size() == 0) {
    // The holder stays offline-changed, as the store has always left it.
    *removed = true;
    try {
      if (fs::exists(path)) fs::remove(path);
    } catch (const fs::filesystem_error& e) {
      QV_LOG_WARN("SaveAllChangedObjectsToDisk use boost file system error exception: %s", e.what());
    }
    return true;
  }
  if (!PBMessageFile::Write(path, holder->GetOfflineObject())) return false;
  QV_LOG_INFO("save offline requests object to disk end, path=%s", path.c_str());
  holder->SetOfflineChanged(false);
  return true;
}

// Keys are appended to the caller's list, which is not emptied first. The ending is cut off, so
// "b1.pb" gives "b1"; a file named just ".pb" is skipped because it would give an empty key. When
// listing fails part way, the keys found so far remain in the list.
bool PBObjectMgr::GetOfflinePBObjects(std::list<std::string>& keys) {
  if (!HasUserFolder()) return false;
  const std::string folder = UserPath(kOffline);
  try {
    if (!fs::exists(folder)) {
      QV_LOG_WARN("FATAL ERROR: the offline data folder [%s] dose not exists", folder.c_str());
      return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (fs::is_directory(entry.status())) continue;
      const std::string name = entry.path().filename().string();
      if (name.size() > 3 && EndsWith(name, ".pb")) keys.push_back(name.substr(0, name.size() - 3));
    }
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("PBObjectMgr use boost file system error exception: %s", e.what());
    return false;
  }
  return true;
}

bool PBObjectMgr::SaveOfflineRequests(const std::string& key, const CacheObject& offline) {
  const bool written = SaveObjectToDisk(key, offline, true);
  auto loaded = m_Objects.find(key);
  if (loaded != m_Objects.end() && loaded->second) {
    // The result of the write is passed on, so the holder learns whether the disk already has this
    // list. The offline flag is cleared only after a successful write; otherwise a later save has
    // to try again.
    loaded->second->SetOfflineObject(offline, written);
    if (written) loaded->second->SetOfflineChanged(false);
  }
  return written;
}

void PBObjectMgr::OnPBObjectChanged(PBObject* holder) {
  if (!holder) return;
  // Comparing pointers and not just keys shuts out holders that share a key without being the
  // loaded one. The holder made by GetLastUser, for instance, reports to this object too but is
  // not in the map, so its changes are never queued for a write.
  auto loaded = m_Objects.find(holder->GetKey());
  if (loaded != m_Objects.end() && loaded->second.get() == holder)
    m_ChangedObjects[loaded->first] = loaded->second;
}

// ---- Single files of the user folder ----

std::string PBObjectMgr::UserPath(const std::string& name) const {
  std::string folder = m_strDataFolder + "/" + m_strUserFolder;
  return name.empty() ? folder : folder + "/" + name;
}

bool PBObjectMgr::KeyPath(const std::string& key, const char* ending, bool offline, std::string& path) const {
  if (!HasUserFolder()) return false;
  if (!IsSafeKey(key)) {
    QV_LOG_ERROR("invalid object key [%s]", key.c_str());
    return false;
  }
  // For the key "b1" and the ending ".pb" this gives offline/b1.pb in the user folder when offline
  // is set, and b1.pb directly in it otherwise. The path is assigned only on success.
  path = UserPath((offline ? std::string(kOffline) + "/" : std::string()) + key + ending);
  return true;
}

bool PBObjectMgr::LoadObjectFromDisk(const std::string& key, CacheObject& object, bool offline) {
  std::string path;
  if (!KeyPath(key, ".pb", offline, path)) return false;
  const uint64_t start = CCacheUtil::GetCurrentTimeMillis();
  if (!ReadMessageFile(path, &object, "can't load object from disk, path=")) return false;
  if (!offline) QV_LOG_INFO("LoadObjectFromDisk: [%s], take [%llu] ms", key.c_str(), MillisSince(start));
  return true;
}

bool PBObjectMgr::SaveObjectToDisk(const std::string& key, const CacheObject& object, bool offline) {
  // Live boards are never stored, and the answer is true so that callers do not keep them queued
  // as failed writes. This comes before the folder test, so it holds without a user folder too.
  if (object.board().islive()) {
    QV_LOG_INFO("do not save meet object: %s", key.c_str());
    return true;
  }
  if (!HasUserFolder()) return false;
  if (!offline) return SafeSaveCacheObjectToDisk(key, object);
  std::string path;
  if (!KeyPath(key, ".pb", true, path)) return false;
  // An empty request list is stored as the absence of the file. Removing a file that is not there
  // counts as success, so saving an empty list twice does no harm.
  if (object.local_requests_size() != 0) return PBMessageFile::Write(path, object);
  try {
    if (fs::exists(path)) fs::remove(path);
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("SaveObjectToDisk use boost file system error exception: %s", e.what());
    return false;
  }
  return true;
}

bool PBObjectMgr::LoadCacheObject(const std::string& key, CacheObject& object, bool latest) {
  if (key.empty()) {
    QV_LOG_ERROR("empty object key");
    return false;
  }
  std::string path;
  if (!KeyPath(key, latest ? ".latest.pb" : ".pb", false, path)) return false;
  if (!latest) return ReadMessageFile(path, &object, "can't load object from disk, path=");
  object.Clear();
  return m_ChangeFile.Read(path, &object);
}

bool PBObjectMgr::SaveCacheObject(const CacheObject& object, bool latest) {
  const std::string& board_id = object.board().id();
  // A pushed change may carry just the fields that changed and so lack the live mark. The loaded
  // holder of the same board is therefore asked as well, or changes of a running meeting would be
  // appended to a change file.
  auto holder = object.has_board() ? m_Objects.find(board_id) : m_Objects.end();
  if (object.has_session() || object.board().islive() ||
      (holder != m_Objects.end() && holder->second && holder->second->GetObject().board().islive())) {
    QV_LOG_INFO("do not save meet object: %s", board_id.c_str());
    return true;
  }
  std::string name;
  if (!HasUserFolder() || !GetCacheObjectFileName(object, latest, name, false)) return false;
  if (latest) return m_ChangeFile.Append(UserPath(name), object);
  return PBMessageFile::Write(UserPath(name), object);
}

bool PBObjectMgr::SafeSaveCacheObjectToDisk(const std::string& key, const CacheObject& object) {
  if (m_strDataFolder.empty()) {
    QV_LOG_ERROR("FATAL ERROR: App data folder is empty!");
    return false;
  }
  std::string path;
  if (!KeyPath(key, ".pb", false, path)) return false;
  if (object.board().islive()) {
    QV_LOG_INFO("do not save meet object: %s", key.c_str());
    return true;
  }
  const uint64_t start = CCacheUtil::GetCurrentTimeMillis();
  const bool saved = PBMessageFile::Write(path, object);
  QV_LOG_INFO("save object to disk with key [%s], success [%d], take [%llu] ms", key.c_str(), saved,
              MillisSince(start));
  // Every successful whole write through this method passes here, which gives a waiting last user
  // its chance. The skipped live boards returned earlier and do not count as written.
  if (saved) OnWrittenWhole(key);
  return saved;
}

void PBObjectMgr::OnWrittenWhole(const std::string& key) {
  // The file waited for is the user's own object in the user's own folder, so the key, the waiting
  // id and the folder name must all agree. The same id written as a contact in another user's
  // folder does not release the record.
  if (!m_WaitingLastUser || key != m_WaitingLastUser->id() || key != m_strUserFolder) return;
  // The record is moved out of the member first, so it no longer counts as waiting while it is
  // being saved.
  const std::unique_ptr<User> user = std::move(m_WaitingLastUser);
  if (!SaveLastUser(*user)) QV_LOG_ERROR("last user not written");
}

bool PBObjectMgr::GetCacheObjectFileName(const CacheObject& object, bool latest, std::string& name,
                                         bool full) {
  const std::string key = GetCacheObjectKey(object);
  if (!IsSafeKey(key)) {
    QV_LOG_ERROR("invalid cache object");
    return false;
  }
  name = key + (latest && !full ? ".latest.pb" : ".pb");
  return true;
}

bool PBObjectMgr::RemoveLatestCacheFile(const std::string& key) {
  std::string path;
  if (!KeyPath(key, ".latest.pb", false, path)) return false;
  // The change file helper must drop what it keeps for this path before the file goes, or a later
  // append could build on a file that no longer exists.
  m_ChangeFile.Forget(path);
  return CCacheDiskUtil::RemoveFile(path) >= CCacheDiskUtil::kSuccess;
}

std::string PBObjectMgr::GetCacheObjectKey(const CacheObject& object) {
  return KeyPart(object).first;
}

uint64_t PBObjectMgr::GetCacheObjectRevision(const CacheObject& object) {
  return KeyPart(object).second;
}

void PBObjectMgr::RemoveTemporaryFiles(const std::string& folder) {
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code ignored;
    // Both tests are needed: the name must be one that the message file writer gives its temporary
    // files, and the entry must be a regular file, so folders and finished files stay.
    if (PBMessageFile::IsTemporaryName(it->path().filename().string()) && fs::is_regular_file(it->status())) {
      fs::remove(it->path(), ignored);
    }
  }
}

void PBObjectMgr::RemoveLeftTemporaryFiles() {
  std::set<std::string> stored;
  std::list<std::string> keys;
  GetOfflinePBObjects(keys);
  for (const std::string& key : keys) {
    CacheObject offline;
    if (!LoadObjectFromDisk(key, offline, true)) {
      // What it names is not known: nothing may go.
      QV_LOG_ERROR("stored requests of [%s] unreadable, temporary files kept", key.c_str());
      return;
    }
    QVStoredRequestFiles::AddNames(offline, stored);
  }
  // The paths are collected first and removed afterwards, so the folder does not change under the
  // iterator.
  std::vector<fs::path> left;
  boost::system::error_code ec;
  for (fs::directory_iterator it(UserPath(kTemporary), ec), end; !ec && it != end; it.increment(ec)) {
    // The link's own status is used, not its target's: a symbolic link to a folder counts as a
    // file here, and removing it takes away the link and leaves the folder it points to.
    if (fs::is_directory(it->symlink_status())) continue;
    if (stored.count(it->path().filename().string()) == 0) left.push_back(it->path());
  }
  size_t removed = 0;
  for (const fs::path& path : left) {
    boost::system::error_code ignored;
    if (fs::remove(path, ignored)) ++removed;
  }
  if (removed > 0)
    QV_LOG_INFO("removed %zu files an earlier run left in [%s]", removed, UserPath(kTemporary).c_str());
}

// ---- Files beside the user folders ----

bool PBObjectMgr::WriteDataFile(const std::string& name, const google::protobuf::MessageLite& message) {
  return !m_strDataFolder.empty() && PBMessageFile::Write(DataPath(name), message);
}

std::string PBObjectMgr::EmailPath(const std::string& email) const {
  std::string name = email;
  // Lower-casing comes before the reserved names are compared, so "LastUser" is refused just like
  // "lastuser", which would otherwise overwrite lastuser.pb. The cast to unsigned char is required
  // because tolower is undefined for negative values, which bytes of non-ASCII text can have.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!CCacheDiskUtil::IsSafePathComponent(name)) return std::string();
  for (const char* reserved : kReservedNames) {
    if (name == reserved) return std::string();
  }
  return DataPath(name + ".pb");
}

bool PBObjectMgr::RemoveDataFile(const std::string& name, const char* what) {
  if (m_strDataFolder.empty()) return false;
  try {
    const fs::path path = DataPath(name);
    // A file that does not exist, or a path that is no regular file, counts as cleared and gives
    // true without touching the disk.
    return !fs::is_regular_file(path) || fs::remove(path);
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("%s use boost file system error exception: %s", what, e.what());
    return false;
  }
}

bool PBObjectMgr::SaveLastUser(const User& user) {
  // The result speaks for lastuser.pb alone. The per-e-mail copy is an extra, so a user without an
  // e-mail address still counts as saved.
  if (!WriteDataFile(kLastUser, user)) return false;
  SaveUserByEmailToDisk(user.email(), user);
  return true;
}

bool PBObjectMgr::SaveLastUserOnceCached(const User& user) {
  m_WaitingLastUser.reset();
  const std::string& id = user.id();
  boost::system::error_code ec;
  if (!m_strDataFolder.empty() && CCacheDiskUtil::IsSafePathComponent(id) &&
      fs::is_regular_file(DataPath(id + "/" + id + ".pb"), ec)) {
    return SaveLastUser(user);
  }
  QV_LOG_INFO("last user waits for its cache file");
  m_WaitingLastUser = std::make_unique<User>(user);
  return true;
}

bool PBObjectMgr::LoadLastUserFromDisk(User& user) {
  QV_LOG_INFO("Start to load");
  if (m_strDataFolder.empty()) return false;
  const std::string path = DataPath(kLastUser);
  // The file is read directly rather than through ReadMessageFile, since here a missing file is
  // logged as an error too.
  const PBMessageFile::ReadResult result = PBMessageFile::Read(path, &user);
  if (result == PBMessageFile::ReadResult::kMissing || result == PBMessageFile::ReadResult::kNotRegular) {
    QV_LOG_ERROR("can't load last user from disk, path=%s", path.c_str());
  } else if (result != PBMessageFile::ReadResult::kOk) {
    QV_LOG_ERROR("open load last user from disk, path=%s", path.c_str());
  }
  const bool loaded = result == PBMessageFile::ReadResult::kOk;
  QV_LOG_INFO("Finish to load, successful = [%d]", loaded);
  if (loaded && IsUsableLastUser(user)) return true;
  if (loaded) QV_LOG_ERROR("incorrect last user object content");
  user.Clear();
  return false;
}

PBObjectPtr PBObjectMgr::GetLastUser() {
  User user;
  // A waiting record is newer than the one on disk and therefore goes first. If it is unusable the
  // answer is null, not the older user from the file.
  if (m_WaitingLastUser) {
    if (!IsUsableLastUser(*m_WaitingLastUser)) return nullptr;
    user = *m_WaitingLastUser;
  } else if (!LoadLastUserFromDisk(user)) {
    return nullptr;
  }
  // The holder takes the id before the swap below, which leaves the local user empty.
  auto holder = std::make_shared<PBObject>(user.id(), this);
  CacheObject object;
  object.mutable_user()->Swap(&user);
  holder->SwapObject(object, false);
  return holder;
}

bool PBObjectMgr::ClearLastUser() {
  // Without this reset, the next whole write of that user's object would bring the cleared last
  // user back.
  m_WaitingLastUser.reset();
  return RemoveDataFile(kLastUser, "ClearLastUser");
}

bool PBObjectMgr::SaveLastLogoutToDisk(const User& user) {
  return WriteDataFile(kPendingLogout, user);
}

bool PBObjectMgr::LoadLastLogoutFromDisk(User& user) {
  QV_LOG_INFO("Start to load");
  // A missing file gives false without an error in the log, the normal case when no log-out is
  // pending.
  const bool loaded = !m_strDataFolder.empty() && ReadMessageFile(DataPath(kPendingLogout), &user,
                                                                  "open load last logout from disk, path=");
  QV_LOG_INFO("Finish to load");
  return loaded;
}

bool PBObjectMgr::ClearLastLogout() {
  return RemoveDataFile(kPendingLogout, "ClearLastLogout");
}

bool PBObjectMgr::SaveUserByEmailToDisk(const std::string& email, const User& user) {
  // The id is required as well as the address, so a copy that could not tell which user it belongs
  // to is never written.
  if (m_strDataFolder.empty() || email.empty() || user.id().empty()) return false;
  const std::string path = EmailPath(email);
  if (path.empty()) {
    QV_LOG_ERROR("e-mail address makes no file name");
    return false;
  }
  return PBMessageFile::Write(path, user);
}

bool PBObjectMgr::LoadUserByEmailFromDisk(const std::string& email, User& user) {
  QV_LOG_INFO("Start to LoadUserByEmailFromDisk");
  const std::string path = m_strDataFolder.empty() ? std::string() : EmailPath(email);
  const bool loaded =
      !path.empty() && ReadMessageFile(path, &user, "LoadUserByEmailFromDisk from disk failed, path=");
  QV_LOG_INFO("Finish to LoadUserByEmailFromDisk");
  return loaded;
}

bool PBObjectMgr::GetIsdkVersion(std::string& version) {
  IsdkConfig config;
  if (m_strDataFolder.empty() ||
      !ReadMessageFile(DataPath(kIsdkConfig), &config, "GetIsdkVersion from disk failed, path=")) {
    return false;
  }
  version = config.version();
  return true;
}

bool PBObjectMgr::SetIsdkVersion(const std::string& version) {
  IsdkConfig config;
  config.set_version(version);
  return WriteDataFile(kIsdkConfig, config);
}

// Goes through the data folder and one level of subfolders. Files in User/offline lie one level
// deeper and are never reached, while per-e-mail copies and isdk_conf.pb are removed along with
// the cached objects. Holders in memory are not touched, and failed removals are logged without
// changing the result.
bool PBObjectMgr::ClearAllCacheData() {
  QV_LOG_WARN("==========ClearAllCacheData==========");
  // The change files are about to be deleted, so the helper must forget them first, as in
  // RemoveLatestCacheFile.
  m_ChangeFile.ForgetAll();
  boost::system::error_code ec;
  if (m_strDataFolder.empty() || !fs::is_directory(m_strDataFolder, ec)) return true;
  // Names, not whole paths, are tested: the data folder's own path may hold ".pb".
  auto is_cache_file = [](const fs::path& path) {
    return path.filename().string().find(".pb") != std::string::npos;
  };
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(m_strDataFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::is_directory(it->status())) {
      const std::string name = it->path().filename().string();
      if (is_cache_file(it->path()) && name.find(kLastUser) == std::string::npos && name != kPendingLogout)
        doomed.push_back(it->path());
      continue;
    }
    boost::system::error_code inner_ec;
    // The inner walk has its own error code, so an unreadable user folder is logged and skipped
    // while the outer walk goes on to the next one.
    for (fs::directory_iterator inner(it->path(), inner_ec), inner_end; !inner_ec && inner != inner_end;
         inner.increment(inner_ec)) {
      if (is_cache_file(inner->path())) doomed.push_back(inner->path());
    }
    if (inner_ec) QV_LOG_WARN("ClearAllCacheData exception: %s", inner_ec.message().c_str());
  }
  if (ec) QV_LOG_WARN("ClearAllCacheData exception: %s", ec.message().c_str());
  for (const fs::path& path : doomed) {
    QV_LOG_INFO("remove %s", path.c_str());
    boost::system::error_code remove_ec;
    // The names were matched without regard to type, so this test is what keeps a folder with
    // ".pb" in its name from being removed.
    if (fs::is_regular_file(path, remove_ec)) fs::remove(path, remove_ec);
    if (remove_ec) QV_LOG_WARN("ClearAllCacheData exception: %s", remove_ec.message().c_str());
  }
  return true;
}

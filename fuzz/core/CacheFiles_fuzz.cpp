// The disk cache as a start of the core reads it, after damage: a cache that
// a signed-in core left (the version, the last user, a pending log-out, the
// copy of the user by e-mail, the user and his binders, a binder's appended
// changes, its stored offline requests, the resource index with one file),
// some of its files then replaced, cut, changed, removed or swapped, and a
// core started on it, which signs the last user in offline and loads the
// binders. Input: records of a file byte (its index among the cache's files,
// in name order), an operation byte, a two-byte length (little end first) and
// that many bytes of payload. Operations (low three bits):
//   0  the file's content becomes the payload
//   1  the file is cut to the payload's first byte in 256ths of its length
//   2  bytes change: each pair of payload bytes is an offset (in 256ths) and
//      a value to XOR there
//   3  the payload is appended
//   4  the file is removed
//   5  the file becomes a folder
//   6  the file becomes a copy of another (the payload's first byte)
//   7  an interrupted save of the file is left beside it, the payload its content
//
// Promises: the start never crashes, whatever it finds, and keeps what was
// not damaged: the last user signs in again while "lastuser.pb" is whole;
// the user's own cache keeps his binders while the version, the last user
// and the user's files are whole; the second binder is read back as it was
// while the version and that binder's files are whole; the cached resource
// is found without a download while the index and the file are whole; and
// no whole file of the user's folder goes (but the appended changes, which a
// save folds into the whole file, and the offline requests, which are handed
// on) unless the version is damaged (a cache of unknown version is emptied
// but for the last user, the offline requests and the resources). After the
// start the version file holds the current version.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "core/cache/PBMessageFile.h"
#include "core/resource/CResourcesMgr.h"
#include "core/resource/ResourceCacheIndex.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/core/FuzzedCore.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUserId[] = "U0000000000000000000001";
constexpr char kSecondBinder[] = "B0000000000000000000002";
// The cover of the first binder, cached: "cover", named by its MD5.
constexpr char kCoverKey[] = "41d0e299ca1abeb2094852da042165c7";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The cache's files by their paths inside the cache folder, in name order.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& root) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  }
  return files;
}

// A cache as a signed-in core leaves it, with what a start reads besides.
Snapshot MakeCache() {
  const fs::path root = qvtest::TestCachePath();
  {
    qvfuzz::FuzzedCore core;
    // A pushed change of the first binder, appended to its change file.
    ClientResponse push;
    push.set_code(RESPONSE_SUBSCRIPTION_DATA);
    Board* board = push.mutable_object()->mutable_board();
    board->set_id("B0000000000000000000001");
    board->set_revision(10);
    BoardTodo* todo = board->add_todos();
    todo->set_name("Grease the axle");
    todo->set_sequence(52);
    todo->set_revision(10);
    core.Receive(push);
    core.Finish();
  }
  PBObjectMgr* store = new PBObjectMgr(root.string(), nullptr);
  store->SetUserFolder(kUserId);
  // Changes made offline, stored with the binder until the server has them.
  CacheObject offline;
  offline.mutable_board()->set_id("B0000000000000000000001");
  for (const char* request : {
           R"({"type":"BOARD_CREATE_TAG","object_id":"B0000000000000000000001","request_id":"off1",)"
           R"("data":{"tags":[{"key":"k","value":"v"}]}})",
           R"({"type":"UPDATE_BOARD","object_id":"B0000000000000000000001","request_id":"off2",)"
           R"("data":{"name":"Engine room"}})"}) {
    LocalRequest* stored = offline.add_local_requests();
    stored->set_request(request);
    stored->mutable_client_request()->set_type(BOARD_REQUEST_UPDATE);
    stored->mutable_client_request()->mutable_object()->mutable_board()->set_id("B0000000000000000000001");
  }
  store->SaveObjectToDisk("B0000000000000000000001", offline, true);
  User user;
  store->LoadLastUserFromDisk(user);
  store->SaveUserByEmailToDisk("ada@example.test", user);
  User other;
  other.set_id("U0000000000000000000009");
  other.add_tokens("tok9");
  store->SaveLastLogoutToDisk(other);
  store->Stop();
  store->Release();
  const fs::path resources = root / kUserId / "Resources";
  fs::create_directories(resources);
  WriteFile(resources / kCoverKey, "cover");
  ResourceCacheIndex index;
  index.Load((resources / "resources.pb").string());
  auto item = std::make_shared<ResourceItem>();
  item->set_hash(kCoverKey);
  item->set_content_length(5);
  index.Add(item);
  index.Save(true);
  return Take(root);
}

// The names of the files the input damaged, and of those it made folders.
struct Damaged {
  std::set<std::string> touched;
  std::set<std::string> folders;
};

Damaged Damage(const fs::path& root, const Snapshot& cache, const uint8_t* data, size_t size) {
  Damaged damaged;
  std::set<std::string>& touched = damaged.touched;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : cache) names.push_back(name);
  for (size_t at = 0; at + 4 <= size;) {
    const std::string& name = names[data[at] % names.size()];
    const unsigned op = data[at + 1];
    const size_t length = std::min<size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
    const std::string payload(reinterpret_cast<const char*>(data + at + 4), length);
    at += 4 + length;
    const fs::path path = root / name;
    std::error_code error;
    const std::string bytes = fs::is_regular_file(path, error) ? ReadFile(path) : std::string();
    const auto share = [&bytes](char byte) { return bytes.size() * static_cast<uint8_t>(byte) / 256; };
    // An interrupted save leaves the file itself whole.
    if ((op & 7) != 7) touched.insert(name);
    switch (op & 7) {
      case 0:
        WriteFile(path, payload);
        break;
      case 1:
        WriteFile(path, bytes.substr(0, payload.empty() ? 0 : share(payload[0])));
        break;
      case 2: {
        std::string changed = bytes;
        for (size_t i = 0; i + 1 < payload.size() && !changed.empty(); i += 2) {
          changed[std::min(share(payload[i]), changed.size() - 1)] ^= payload[i + 1];
        }
        WriteFile(path, changed);
        break;
      }
      case 3:
        WriteFile(path, bytes + payload);
        break;
      case 4:
        fs::remove_all(path, error);
        break;
      case 5:
        fs::remove_all(path, error);
        fs::create_directories(path / "inner", error);
        damaged.folders.insert(name);
        break;
      case 6:
        WriteFile(path, cache.at(names[(payload.empty() ? 0 : static_cast<uint8_t>(payload[0])) % names.size()]));
        break;
      default: {
        // An interrupted save names its temporary file so (PBMessageFile.h).
        std::string stem = path.string();
        if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".pb") == 0) stem.resize(stem.size() - 3);
        WriteFile(stem + "_1700000000000.pb.tmp", payload);
        break;
      }
    }
  }
  return damaged;
}

bool Whole(const std::set<std::string>& touched, std::initializer_list<std::string> names) {
  return std::none_of(names.begin(), names.end(), [&touched](const std::string& name) { return touched.count(name); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Snapshot cache = MakeCache();
  const fs::path root = qvtest::TestCachePath();
  std::error_code error;
  fs::remove_all(root, error);
  for (const auto& [name, bytes] : cache) {
    fs::create_directories((root / name).parent_path());
    WriteFile(root / name, bytes);
  }
  const auto [touched, folders] = Damage(root, cache, data, size);
  const std::string user = std::string(kUserId) + "/";
  const bool version = Whole(touched, {"isdk_conf.pb"});
  const bool last_user = Whole(touched, {"lastuser.pb"});
  // A user's file that is a folder cannot be repaired: the user is signed in
  // without his object.
  const bool user_object = folders.count(user + kUserId + ".pb") == 0;

  qvfuzz::FuzzedCore core(qvfuzz::FuzzedCore::Start::kFromCache);
  core.Ask(R"({"type":"SUBSCRIBE_BOARD","object_id":"$2"})");
  QVObjectMgr& manager = core.Host().Manager();
  if (last_user) QV_FUZZ_CHECK(manager.GetCurrentUserId() == kUserId, "the last user signs in again");
  if (last_user && version && Whole(touched, {user + kUserId + ".pb", user + kUserId + ".latest.pb"})) {
    PBObjectPtr holder = manager.GetPBObjectMgr()->GetPBObjectByKey(kUserId);
    QV_FUZZ_CHECK(holder && holder->GetObject().user().boards_size() == 3, "the user keeps his binders");
  }
  if (last_user && version && Whole(touched, {user + kSecondBinder + ".pb", user + kSecondBinder + ".latest.pb"})) {
    PBObjectPtr holder = manager.GetPBObjectMgr()->GetPBObjectByKey(kSecondBinder);
    QV_FUZZ_CHECK(holder && holder->GetObject().board().name() == "Travel", "the second binder is read back");
  }
  if (last_user && user_object && Whole(touched, {user + "Resources/resources.pb", user + "Resources/" + kCoverKey})) {
    std::string path;
    auto* resources = quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance();
    QV_FUZZ_CHECK(resources && resources->GetResourceFromCache(kCoverKey, path) == QV_RESULT_ANSWERED && !path.empty(),
                  "the cached resource is found");
  }
  core.Finish();
  if (!folders.count("isdk_conf.pb")) {
    IsdkConfig stored;
    QV_FUZZ_CHECK(PBMessageFile::Read((root / "isdk_conf.pb").string(), &stored) == PBMessageFile::ReadResult::kOk &&
                      stored.version() == QVObjectMgr::kIsdkVersion,
                  "the version file holds the current version");
  }
  // What the start read stays on disk, but for the changes a save folds into
  // the whole file and the offline requests the start hands on.
  for (const auto& [name, bytes] : cache) {
    const bool folded = name.find(".latest.pb") != std::string::npos || name.find("/offline/") != std::string::npos;
    if (!version || folded || touched.count(name) || name.rfind(user, 0) != 0) continue;
    if (!fs::exists(root / name)) std::fprintf(stderr, "gone: %s\n", name.c_str());
    QV_FUZZ_CHECK(fs::exists(root / name), "the rest of the cache is kept");
  }
  return 0;
}

#include "core/cache/PBObjectMgr.h"

#include <sys/stat.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/cache/PBMessageFile.h"
#include "core/json/QVJsonUtility.h"
#include "platform/PlainMainLoop.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeCacheObjectUnloader.h"

namespace {

namespace fs = boost::filesystem;

template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// protoc's text form of a file as the named message of the schema.
std::string Decode(const std::string& path, const std::string& type) {
  const std::string schema = QV_SOURCE_DIR "/proto";
  qvtest::ToolResult result = qvtest::RunTool(
      "protoc --decode=" + type + " -I " + qvtest::ShellQuote(schema) + " boarddef.proto", ReadAll(path));
  EXPECT_EQ(result.status, 0) << path;
  return result.output;
}

// Every path below the folder, relative, folders with a trailing "/", with
// its permission bits.
std::map<std::string, unsigned> Tree(const std::string& root) {
  std::map<std::string, unsigned> tree;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    struct stat st;
    EXPECT_EQ(stat(it->path().c_str(), &st), 0);
    std::string name = it->path().string().substr(root.size() + 1);
    if (S_ISDIR(st.st_mode)) name += "/";
    tree[name] = st.st_mode & 07777;
  }
  return tree;
}

User SignedInUser() {
  return Parse<User>(R"(id: "u1" email: "Ann@Example.COM" name: "Ann" tokens: "token-1" revision: 3)");
}

CacheObject UserObject() {
  CacheObject object;
  *object.mutable_user() = SignedInUser();
  return object;
}

CacheObject BoardObject(uint64_t revision, const std::string& extra = "") {
  return Parse<CacheObject>("board { id: \"b1\" name: \"plan\" revision: " + std::to_string(revision) + " " +
                            extra + " } revision: " + std::to_string(revision));
}

// A pushed change adding page `sequence` to b1 at revision `revision`.
CacheObject PageChange(uint64_t revision, uint64_t sequence) {
  const std::string r = std::to_string(revision);
  return Parse<CacheObject>("revision: " + r + " previous_revision: " + std::to_string(revision - 1) +
                            " board { id: \"b1\" revision: " + r + " pages { sequence: " +
                            std::to_string(sequence) + " revision: " + r + " name: \"p\" } }");
}

struct Release {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};

class PBObjectMgrTest : public testing::Test {
 protected:
  PBObjectMgrTest() { Open(); }

  void Open() {
    store_.reset(new PBObjectMgr(data_, &unloader_));
    unloader_.store = store_.get();
  }
  // A store as the object manager sets it up for the signed-in user.
  void SignIn() {
    ASSERT_TRUE(store_->InitUserFolder(UserObject()));
    store_->SetUserFolder("u1");
  }
  std::string User(const std::string& name) const { return data_ + "/u1/" + name; }

  std::string data_ = qvtest::MakeTempDir("PBObjectMgr");
  qvtest::FakeCacheObjectUnloader unloader_;
  std::unique_ptr<PBObjectMgr, Release> store_;
};

// The data folder and a user's folders that were there keep their modes:
// used while others may not write them, and a folder others may write is
// refused (the store says so), never narrowed.
TEST_F(PBObjectMgrTest, FoldersThatWereThereKeepTheirModes) {
  for (const char* folder : {"/u1/Resources", "/u1/tmp"}) fs::create_directories(data_ + folder);
  const std::pair<const char*, mode_t> modes[] = {
      {"", 0750}, {"/u1", 0750}, {"/u1/Resources", 0755}, {"/u1/tmp", 0770}};
  for (const auto& [folder, mode] : modes) ASSERT_EQ(chmod((data_ + folder).c_str(), mode), 0) << folder;
  store_.reset();
  Open();
  EXPECT_FALSE(store_->InitUserFolder(UserObject()));
  struct stat st;
  ASSERT_EQ(stat(data_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(Tree(data_),
            (std::map<std::string, unsigned>{
                {"u1/", 0750}, {"u1/Resources/", 0755}, {"u1/offline/", 0700}, {"u1/tmp/", 0770}}));
}

TEST_F(PBObjectMgrTest, OnDiskLayout) {
  ASSERT_TRUE(store_->SetIsdkVersion("5.2.0"));
  SignIn();
  ASSERT_TRUE(store_->SaveLastUser(SignedInUser()));
  ASSERT_TRUE(store_->SaveLastLogoutToDisk(SignedInUser()));
  store_->FullObjectUpdate("u1", UserObject());
  store_->FullObjectUpdate("b1", BoardObject(4));
  LocalRequest request;
  request.set_request(R"({"request_id":"r1","type":"CREATE_TODO"})");
  request.mutable_client_request()->set_sequence("seq-1");
  store_->GetPBObjectByKey("b1")->AddLocalRequest(request);
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  store_->PartialObjectUpdate("b1", PageChange(5, 1));

  const unsigned folder = 0700;
  const unsigned file = 0600;
  EXPECT_EQ(Tree(data_), (std::map<std::string, unsigned>{{"ann@example.com.pb", file},
                                                          {"isdk_conf.pb", file},
                                                          {"lastuser.pb", file},
                                                          {"pendinglogout.pb", file},
                                                          {"u1/", folder},
                                                          {"u1/Resources/", folder},
                                                          {"u1/b1.latest.pb", file},
                                                          {"u1/b1.pb", file},
                                                          {"u1/offline/", folder},
                                                          {"u1/offline/b1.pb", file},
                                                          {"u1/tmp/", folder},
                                                          {"u1/u1.pb", file}}));
  // The data folder is the caller's: it keeps the mode it was made with.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(data_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask);

  EXPECT_EQ(Decode(data_ + "/isdk_conf.pb", "IsdkConfig"), "version: \"5.2.0\"\n");
  const std::string user_text =
      "id: \"u1\"\nname: \"Ann\"\nemail: \"Ann@Example.COM\"\ntokens: \"token-1\"\nrevision: 3\n";
  for (const char* name : {"lastuser.pb", "pendinglogout.pb", "ann@example.com.pb"}) {
    EXPECT_EQ(Decode(data_ + "/" + name, "User"), user_text) << name;
  }
  EXPECT_EQ(Decode(User("u1.pb"), "CacheObject"),
            "user {\n  id: \"u1\"\n  name: \"Ann\"\n  email: \"Ann@Example.COM\"\n  tokens: \"token-1\"\n"
            "  revision: 3\n}\n");
  EXPECT_EQ(Decode(User("b1.pb"), "CacheObject"),
            "board {\n  id: \"b1\"\n  revision: 4\n  name: \"plan\"\n}\nrevision: 4\n");
  EXPECT_EQ(Decode(User("b1.latest.pb"), "CacheObject"),
            "object_changes {\n  object_change {\n    board {\n      id: \"b1\"\n      revision: 5\n"
            "      pages {\n        sequence: 1\n        revision: 5\n        name: \"p\"\n      }\n    }\n"
            "    revision: 5\n    previous_revision: 4\n  }\n}\n");
  EXPECT_EQ(
      Decode(User("offline/b1.pb"), "CacheObject"),
      "local_requests {\n  request: \"{\\\"request_id\\\":\\\"r1\\\",\\\"type\\\":\\\"CREATE_TODO\\\"}\"\n"
      "  client_request {\n    sequence: \"seq-1\"\n  }\n}\n");
}

TEST_F(PBObjectMgrTest, VersionRecord) {
  std::string version = "unchanged";
  EXPECT_FALSE(store_->GetIsdkVersion(version));
  EXPECT_EQ(version, "unchanged");
  ASSERT_TRUE(store_->SetIsdkVersion("5.2.0"));
  ASSERT_TRUE(store_->GetIsdkVersion(version));
  EXPECT_EQ(version, "5.2.0");
  // Field 20 of IsdkConfig, five bytes: nothing else in the file.
  EXPECT_EQ(ReadAll(data_ + "/isdk_conf.pb"), std::string("\xA2\x01\x05"
                                                          "5.2.0"));

  fs::remove(data_ + "/isdk_conf.pb");
  fs::create_directory(data_ + "/isdk_conf.pb");
  EXPECT_FALSE(store_->GetIsdkVersion(version));
  fs::remove(data_ + "/isdk_conf.pb");
  WriteAll(data_ + "/isdk_conf.pb",
           "\xA2\x01\x09"
           "5.2");  // cut short
  EXPECT_FALSE(store_->GetIsdkVersion(version));
}

TEST_F(PBObjectMgrTest, LastUser) {
  PBObjectMgr& store = *store_;
  ::User user;
  EXPECT_FALSE(store.LoadLastUserFromDisk(user));
  EXPECT_EQ(store.GetLastUser(), nullptr);
  EXPECT_TRUE(store.ClearLastUser());

  ASSERT_TRUE(store.SaveLastUser(SignedInUser()));
  ASSERT_TRUE(store.LoadLastUserFromDisk(user));
  EXPECT_EQ(user.id(), "u1");
  PBObjectPtr holder = store.GetLastUser();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetKey(), "u1");
  EXPECT_EQ(holder->GetObject().user().tokens(0), "token-1");
  // Not among the loaded holders: nothing of it is ever saved.
  EXPECT_EQ(store.GetPBObjectByKey("u1"), nullptr);

  // The e-mail copy is stored and found under the lower-cased address.
  ASSERT_TRUE(store.LoadUserByEmailFromDisk("ann@EXAMPLE.com", user));
  EXPECT_EQ(user.id(), "u1");

  for (const char* tokens : {"", "tokens: \"\""}) {
    SCOPED_TRACE(tokens);
    ASSERT_TRUE(store.SaveLastUser(Parse<::User>(std::string("id: \"u2\" ") + tokens)));
    EXPECT_FALSE(store.LoadLastUserFromDisk(user));
  }
  EXPECT_TRUE(store.ClearLastUser());
  EXPECT_FALSE(fs::exists(data_ + "/lastuser.pb"));
}

TEST_F(PBObjectMgrTest, EmailCopiesNeverTakeAnotherFilesName) {
  PBObjectMgr& store = *store_;
  ASSERT_TRUE(store.SaveLastUser(SignedInUser()));
  const std::string last_user = ReadAll(data_ + "/lastuser.pb");
  ::User other = Parse<::User>(R"(id: "intruder" tokens: "t")");
  for (const char* email : {"", "LastUser", "pendinglogout", "ISDK_CONF", "a/b", "..", "x..y", "../u1/u1"}) {
    SCOPED_TRACE(email);
    EXPECT_FALSE(store.SaveUserByEmailToDisk(email, other));
  }
  EXPECT_EQ(ReadAll(data_ + "/lastuser.pb"), last_user);
  EXPECT_FALSE(fs::exists(data_ + "/pendinglogout.pb"));

  // The last user is saved even when its address makes no file name.
  other.set_email("lastuser");
  EXPECT_TRUE(store.SaveLastUser(other));
  ::User loaded;
  EXPECT_FALSE(store.LoadUserByEmailFromDisk("lastuser", loaded));
  EXPECT_FALSE(store.SaveUserByEmailToDisk("x@y", Parse<::User>("email: \"x@y\"")));  // no id
}

TEST_F(PBObjectMgrTest, PendingLogout) {
  ::User user;
  EXPECT_FALSE(store_->LoadLastLogoutFromDisk(user));
  ASSERT_TRUE(store_->SaveLastLogoutToDisk(SignedInUser()));
  ASSERT_TRUE(store_->LoadLastLogoutFromDisk(user));
  EXPECT_EQ(user.tokens(0), "token-1");
  EXPECT_TRUE(store_->ClearLastLogout());
  EXPECT_FALSE(store_->LoadLastLogoutFromDisk(user));
  EXPECT_TRUE(store_->ClearLastLogout());
}

TEST_F(PBObjectMgrTest, UserFolderOperationsFailBeforeSetUserFolder) {
  PBObjectMgr& store = *store_;
  CacheObject object = BoardObject(1);
  WriteAll(data_ + "/b1.pb", BoardObject(9).SerializeAsString());
  std::list<std::string> keys;
  EXPECT_FALSE(store.SaveCacheObject(object, false));
  EXPECT_FALSE(store.SaveCacheObject(object, true));
  EXPECT_FALSE(store.LoadCacheObject("b1", object, false));
  EXPECT_FALSE(store.LoadCacheObject("b1", object, true));
  EXPECT_FALSE(store.RemoveLatestCacheFile("b1"));
  EXPECT_FALSE(store.GetOfflinePBObjects(keys));
  EXPECT_FALSE(store.LoadObjectFromDisk("b1", object, false));
  EXPECT_FALSE(store.SaveObjectToDisk("b1", object, false));
  EXPECT_FALSE(store.SafeSaveCacheObjectToDisk("b1", object));
  EXPECT_FALSE(store.SaveAllChangedObjectsToDisk());
  EXPECT_EQ(store.GetPBObjectByKey("b1"), nullptr);
  EXPECT_EQ(Tree(data_).size(), 1u);  // b1.pb alone

  store.SetUserFolder("../elsewhere");
  EXPECT_FALSE(store.SaveCacheObject(object, false));
  EXPECT_FALSE(store.InitUserFolder(Parse<CacheObject>(R"(user { id: "../x" })")));
}

TEST_F(PBObjectMgrTest, KeysThatAreNoFileNameAreRefused) {
  SignIn();
  EXPECT_FALSE(
      store_->SaveCacheObject(Parse<CacheObject>(R"(board { id: "../../evil" revision: 1 })"), false));
  EXPECT_FALSE(store_->SaveCacheObject(Parse<CacheObject>(R"(board { id: "a/b" revision: 1 })"), true));
  EXPECT_EQ(store_->GetPBObjectByKey(".."), nullptr);
  store_->FullObjectUpdate("../x", BoardObject(1));
  EXPECT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_FALSE(fs::exists(data_ + "/evil.pb"));
  EXPECT_FALSE(fs::exists(data_ + "/x.pb"));
}

TEST_F(PBObjectMgrTest, ChangesAreReplayedInOrderOverTheFullObject) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(4)));
  CacheObject stale = PageChange(4, 9);  // not newer than the full object
  for (const CacheObject& change : {PageChange(5, 2), stale, PageChange(6, 1)}) {
    ASSERT_TRUE(store_->SaveCacheObject(change, true));
  }
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  const Board& board = holder->GetObject().board();
  EXPECT_EQ(board.revision(), 6u);
  ASSERT_EQ(board.pages_size(), 2);
  EXPECT_EQ(board.pages(0).sequence(), 1u);
  EXPECT_EQ(board.pages(1).sequence(), 2u);
  EXPECT_FALSE(holder->IsChanged());
  EXPECT_EQ(store_->GetPBObjectByKey("b1"), holder);

  // A change file that does not parse is ignored.
  store_->UnloadObject("b1");
  WriteAll(User("b1.latest.pb"), "garbage");
  holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetObject().board().revision(), 4u);
}

// Board b1 at a revision with pages, each at the revision that brought it.
CacheObject BoardWithPages(uint64_t revision, const std::vector<uint64_t>& pages) {
  CacheObject object = BoardObject(revision);
  for (uint64_t page : pages) *object.mutable_board()->add_pages() = PageChange(page, page).board().pages(0);
  return object;
}

// Changes that only memory holds (a snapshot kept until the next save, a
// change whose append failed) must reach the disk before any change appended
// behind them: a restart would otherwise bring back the newest revision
// without them.
TEST_F(PBObjectMgrTest, NoChangeIsAppendedBehindChangesOnlyMemoryHolds) {
  const struct {
    const char* name;
    std::function<void(PBObjectMgr&)> change3;
    uint64_t previous4 = 3;
  } cases[] = {
      {"snapshot",
       [](PBObjectMgr& store) {
         store.FullObjectUpdate("b1", BoardWithPages(3, {2, 3}));
       }},
      {"failed append",
       [this](PBObjectMgr& store) {
         // The change file is out of reach for one append.
         fs::rename(User("b1.latest.pb"), User("away"));
         fs::create_directory(User("b1.latest.pb"));
         EXPECT_FALSE(store.PartialObjectUpdate("b1", PageChange(3, 3)));
         PBObjectPtr holder = store.GetPBObjectByKey("b1");
         EXPECT_TRUE(holder->IsChanged());
         EXPECT_TRUE(holder->IsFull());
         fs::remove(User("b1.latest.pb"));
         fs::rename(User("away"), User("b1.latest.pb"));
       }},
      // The server skipped a revision: a change the reload would not replay.
      {"change not following the held revision",
       [](PBObjectMgr& store) { EXPECT_TRUE(store.PartialObjectUpdate("b1", PageChange(3, 3))); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_ + "/u1");
    Open();
    SignIn();
    ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
    EXPECT_TRUE(store_->PartialObjectUpdate("b1", PageChange(2, 2)));
    c.change3(*store_);
    CacheObject change4 = PageChange(4, 4);
    change4.set_previous_revision(c.previous4);
    EXPECT_TRUE(store_->PartialObjectUpdate("b1", change4));
    Open();  // as after a kill: nothing more is written
    SignIn();
    PBObjectPtr holder = store_->GetPBObjectByKey("b1");
    ASSERT_NE(holder, nullptr);
    const Board& board = holder->GetObject().board();
    EXPECT_EQ(board.revision(), 4u);
    std::vector<uint64_t> pages;
    for (const BoardPage& page : board.pages()) pages.push_back(page.sequence());
    EXPECT_EQ(pages, (std::vector<uint64_t>{2, 3, 4}));
  }
}

// Records behind one that does not follow the revision reached are not there.
TEST_F(PBObjectMgrTest, ReloadStopsAtTheFirstChangeThatDoesNotFollow) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  for (uint64_t revision : {2, 4, 5})
    ASSERT_TRUE(store_->SaveCacheObject(PageChange(revision, revision), true));
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetObject().board().revision(), 2u);
  EXPECT_EQ(holder->GetObject().board().pages_size(), 1);
}

// At a switch of user the previous user's holders are saved into their own
// folder and dropped: nothing of them is found or written under the next user.
TEST_F(PBObjectMgrTest, SwitchingUserSavesAndDropsThePreviousUsersObjects) {
  SignIn();
  store_->FullObjectUpdate("u1", UserObject());
  store_->FullObjectUpdate("b1", BoardObject(1));
  PBObjectPtr board = store_->GetPBObjectByKey("b1");
  LocalRequest request;
  request.set_request(R"({"type":"CREATE_TODO","token":"token-1"})");
  board->AddLocalRequest(request);

  ASSERT_TRUE(store_->InitUserFolder(Parse<CacheObject>(R"(user { id: "u2" })")));
  store_->SetUserFolder("u2");
  EXPECT_EQ(store_->GetPBObjectByKey("b1"), nullptr);
  EXPECT_EQ(store_->GetPBObjectByKey("u1"), nullptr);
  board->SetUserToken("late change of user 1");
  EXPECT_TRUE(store_->SaveAllChangedObjectsToDisk());
  store_->UnloadObject("b1");
  EXPECT_EQ(Tree(data_ + "/u2"),
            (std::map<std::string, unsigned>{{"Resources/", 0700}, {"offline/", 0700}, {"tmp/", 0700}}));

  store_->SetUserFolder("u1");
  ASSERT_NE(store_->GetPBObjectByKey("u1"), nullptr);
  EXPECT_EQ(store_->GetPBObjectByKey("u1")->GetObject().user().tokens(0), "token-1");
  ASSERT_NE(store_->GetPBObjectByKey("b1"), nullptr);
  EXPECT_EQ(store_->GetPBObjectByKey("b1")->GetOfflineObject().local_requests_size(), 1);
}

// "b1.latest.pb" is the change file of b1: no key may name it as its own file.
TEST_F(PBObjectMgrTest, KeyThatNamesAnotherKeysFileIsRefused) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  ASSERT_TRUE(store_->PartialObjectUpdate("b1", PageChange(2, 1)));
  const std::string changes = ReadAll(User("b1.latest.pb"));

  EXPECT_EQ(store_->GetPBObjectByKey("b1.latest"), nullptr);
  const CacheObject other = Parse<CacheObject>(R"(board { id: "b1.latest" name: "other" revision: 1 })");
  EXPECT_FALSE(store_->SaveCacheObject(other, false));
  EXPECT_FALSE(store_->SaveObjectToDisk("b1.latest", other, false));
  store_->FullObjectUpdate("b1.latest", other);
  store_->SaveAllChangedObjectsToDisk();
  EXPECT_EQ(ReadAll(User("b1.latest.pb")), changes);
}

TEST_F(PBObjectMgrTest, HolderNeedsItsFullFile) {
  SignIn();
  CacheObject offline;
  offline.add_local_requests()->set_request("{}");
  ASSERT_TRUE(store_->SaveObjectToDisk("b1", offline, true));
  EXPECT_EQ(store_->GetPBObjectByKey("b1"), nullptr);
  std::list<std::string> keys;
  ASSERT_TRUE(store_->GetOfflinePBObjects(keys));
  EXPECT_EQ(keys, std::list<std::string>{"b1"});

  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetOfflineObject().local_requests_size(), 1);
  EXPECT_FALSE(holder->IsOfflineChanged());
}

TEST_F(PBObjectMgrTest, PresenceAndMeetingsAreNeverWritten) {
  SignIn();
  store_->FullObjectUpdate("b1", BoardObject(1));
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  const std::string full = ReadAll(User("b1.pb"));

  store_->PartialObjectUpdate("b1", Parse<CacheObject>(R"(contacts { contacts { id: "c" online: true } })"));
  EXPECT_FALSE(fs::exists(User("b1.latest.pb")));
  EXPECT_TRUE(store_->GetPBObjectByKey("b1")->IsContactOnline("c"));

  EXPECT_TRUE(
      store_->SaveCacheObject(Parse<CacheObject>(R"(board { id: "m1" islive: true revision: 2 })"), false));
  EXPECT_TRUE(store_->SaveCacheObject(Parse<CacheObject>(R"(session { board_id: "m2" revision: 2 })"), true));
  EXPECT_TRUE(
      store_->SafeSaveCacheObjectToDisk("m3", Parse<CacheObject>(R"(board { id: "m3" islive: true })")));
  // The loaded holder of b1 now holds a live board: nothing of b1 is written.
  store_->FullObjectUpdate("b1", Parse<CacheObject>(R"(board { id: "b1" islive: true revision: 3 })"));
  EXPECT_TRUE(store_->SaveCacheObject(PageChange(4, 1), true));
  EXPECT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_EQ(ReadAll(User("b1.pb")), full);
  for (const char* name : {"m1.pb", "m2.latest.pb", "m3.pb", "b1.latest.pb"})
    EXPECT_FALSE(fs::exists(User(name)));
}

TEST_F(PBObjectMgrTest, SaveFoldsLargeChangeFilesOnly) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  const std::string full = ReadAll(User("b1.pb"));
  store_->PartialObjectUpdate("b1", PageChange(2, 1));
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  EXPECT_TRUE(holder->IsChanged());
  EXPECT_FALSE(holder->IsFull());
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  // The small change file describes the change: nothing written.
  EXPECT_EQ(ReadAll(User("b1.pb")), full);
  EXPECT_TRUE(fs::exists(User("b1.latest.pb")));
  EXPECT_FALSE(holder->IsChanged());
  EXPECT_EQ(unloader_.requested, std::vector<std::string>{"b1"});

  // Past 204,800 bytes it is folded into the full file and removed.
  for (uint64_t revision = 3; fs::file_size(User("b1.latest.pb")) <= PBObjectMgr::kMaxChangeFileBytes;
       ++revision) {
    store_->PartialObjectUpdate("b1", PageChange(revision, revision));
  }
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_FALSE(fs::exists(User("b1.latest.pb")));
  CacheObject saved;
  ASSERT_TRUE(store_->LoadObjectFromDisk("b1", saved, false));
  EXPECT_GT(saved.board().pages_size(), 100);
}

TEST_F(PBObjectMgrTest, ChangesOutsideTheChangeFileAreWrittenWhole) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("u1", UserObject()));
  ASSERT_TRUE(
      store_->SaveCacheObject(Parse<CacheObject>(R"(user { id: "u1" revision: 4 } revision: 4)"), true));
  PBObjectPtr holder = store_->GetPBObjectByKey("u1");
  ASSERT_NE(holder, nullptr);
  // A token never reaches the change file: the next save writes the holder.
  holder->SetUserToken("token-2");
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  CacheObject saved;
  ASSERT_TRUE(store_->LoadObjectFromDisk("u1", saved, false));
  EXPECT_EQ(saved.user().tokens(0), "token-2");
  EXPECT_FALSE(fs::exists(User("u1.latest.pb")));

  // A snapshot over a small full file is written at the next save as well.
  store_->FullObjectUpdate("u1", Parse<CacheObject>(R"(user { id: "u1" name: "Snapshot" revision: 9 })"));
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  ASSERT_TRUE(store_->LoadObjectFromDisk("u1", saved, false));
  EXPECT_EQ(saved.user().name(), "Snapshot");
}

TEST_F(PBObjectMgrTest, FailedWholeWriteIsRetried) {
  SignIn();
  store_->FullObjectUpdate("b1", BoardObject(1));
  fs::create_directory(User("b1.pb"));  // the rename over it fails
  EXPECT_FALSE(store_->SaveAllChangedObjectsToDisk());
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->IsChanged());
  EXPECT_TRUE(unloader_.requested.empty());
  for (const auto& [name, mode] : Tree(data_ + "/u1"))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  fs::remove(User("b1.pb"));
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  CacheObject saved;
  EXPECT_TRUE(store_->LoadObjectFromDisk("b1", saved, false));
  EXPECT_EQ(unloader_.requested, std::vector<std::string>{"b1"});
}

TEST_F(PBObjectMgrTest, UnloadWritesWhatTheHolderOwes) {
  SignIn();
  store_->FullObjectUpdate("b1", BoardObject(2));
  LocalRequest request;
  request.set_request("{}");
  store_->GetPBObjectByKey("b1")->AddLocalRequest(request);
  store_->UnloadObject("b1");
  CacheObject saved;
  ASSERT_TRUE(store_->LoadObjectFromDisk("b1", saved, false));
  EXPECT_EQ(saved.board().revision(), 2u);
  ASSERT_TRUE(store_->LoadObjectFromDisk("b1", saved, true));
  EXPECT_EQ(saved.local_requests_size(), 1);
}

TEST_F(PBObjectMgrTest, FailedWriteAtUnloadKeepsTheHolder) {
  SignIn();
  store_->FullObjectUpdate("b1", BoardObject(2));
  LocalRequest request;
  request.set_request("{}");
  store_->GetPBObjectByKey("b1")->AddLocalRequest(request);
  // The renames over them fail.
  for (const char* name : {"b1.pb", "offline/b1.pb"}) fs::create_directory(User(name));
  store_->UnloadObject("b1");
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->IsChanged());
  EXPECT_TRUE(holder->IsFull());
  EXPECT_TRUE(holder->IsOfflineChanged());
  EXPECT_EQ(holder->GetOfflineObject().local_requests_size(), 1);

  for (const char* name : {"b1.pb", "offline/b1.pb"}) fs::remove(User(name));
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  CacheObject saved;
  ASSERT_TRUE(store_->LoadObjectFromDisk("b1", saved, false));
  EXPECT_EQ(saved.board().revision(), 2u);
  ASSERT_TRUE(store_->LoadObjectFromDisk("b1", saved, true));
  EXPECT_EQ(saved.local_requests_size(), 1);
}

TEST_F(PBObjectMgrTest, ChangeFiledUnderAnotherKeyIsWrittenWhole) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  store_->PartialObjectUpdate("b1", PageChange(2, 1));
  // Its own key is the user's: the record goes to u1.latest.pb, not to b1's.
  CacheObject change = PageChange(3, 7);
  change.mutable_user()->set_id("u1");
  change.mutable_user()->set_revision(3);
  store_->PartialObjectUpdate("b1", change);
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_EQ(unloader_.requested, std::vector<std::string>{"b1"});
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->GetObject().board().pages_size(), 2);
  EXPECT_EQ(holder->GetObject().board().pages(1).sequence(), 7u);
}

TEST_F(PBObjectMgrTest, OfflineFileOfAnEmptyQueueIsRemoved) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  PBObjectPtr holder = store_->GetPBObjectByKey("b1");
  LocalRequest request;
  request.set_request("{}");
  holder->AddLocalRequest(request);
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_TRUE(fs::exists(User("offline/b1.pb")));
  holder = store_->GetPBObjectByKey("b1");  // unloaded after the save
  holder->RemoveFirstLocalRequest();
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  EXPECT_FALSE(fs::exists(User("offline/b1.pb")));
  EXPECT_TRUE(holder->IsOfflineChanged());
}

TEST_F(PBObjectMgrTest, TemporaryFilesAreNeverListedAndAreSweptAtSignIn) {
  SignIn();
  for (const char* name : {"b1_1.pb.tmp", "offline/b1_1.pb.tmp", "offline/b2.pb"}) WriteAll(User(name), "x");
  fs::create_directory(User("offline/folder.pb"));
  std::list<std::string> keys;
  ASSERT_TRUE(store_->GetOfflinePBObjects(keys));
  EXPECT_EQ(keys, std::list<std::string>{"b2"});

  store_->SetUserFolder("u1");
  EXPECT_FALSE(fs::exists(User("b1_1.pb.tmp")));
  EXPECT_FALSE(fs::exists(User("offline/b1_1.pb.tmp")));
  EXPECT_TRUE(fs::exists(User("offline/b2.pb")));
}

// What an earlier run left in "tmp" goes at the next run's start, but for the
// copy a stored request is still to send and the folders there; files of the
// run itself stay when the folder is set again.
TEST_F(PBObjectMgrTest, TheTemporaryFilesOfAnEarlierRunGoAtStartButThoseAStoredRequestSends) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  LocalRequest request;
  request.set_request(R"({"data":{"path":")" + User("tmp/5F0A-stored.mov") + R"("}})");
  store_->GetPBObjectByKey("b1")->AddLocalRequest(request);
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  for (const char* name : {"tmp/5F0A-stored.mov", "tmp/9C1B-left.png", "tmp/9C1B-left.jpg"})
    WriteAll(User(name), "x");
  fs::create_directory(User("tmp/agent-previews"));
  WriteAll(User("tmp/agent-previews/shown.png"), "x");

  store_.reset();
  Open();
  store_->SetUserFolder("u1");
  EXPECT_TRUE(fs::exists(User("tmp/5F0A-stored.mov")));
  EXPECT_FALSE(fs::exists(User("tmp/9C1B-left.png")));
  EXPECT_FALSE(fs::exists(User("tmp/9C1B-left.jpg")));
  EXPECT_TRUE(fs::exists(User("tmp/agent-previews/shown.png")));

  WriteAll(User("tmp/7D2C-this-run.png"), "x");
  store_->SetUserFolder("u1");
  EXPECT_TRUE(fs::exists(User("tmp/7D2C-this-run.png")));
}

// A copy is kept by the name a stored request gives it, in its JSON (as the
// store writes it: letters beyond ASCII escaped) or in its built request;
// a name that only holds, or is held in, a stored one goes.
TEST_F(PBObjectMgrTest, TheStartKeepsTheCopiesStoredRequestsNameByTheirWholeName) {
  SignIn();
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"6B2E91D0-5C4A-4F7E-9C1D-2A3B4C5D6E7F.текст", true},  // the upload's copy, named in the JSON
      {"Protokoll 12.03. für Team", true},                   // a page's copy, named in the built request
      {"отчёт.текст", true},                                 // a JSON path outside the folder, by its name
      {"6B2E91D0-5C4A-4F7E-9C1D-2A3B4C5D6E7F", false},       // part of a stored name
      {"Team", false},
      {"7D2C.png", false},                                   // named nowhere
  };
  Json::Value data;
  data["path"] = User(std::string("tmp/") + cases[0].name);
  data["paths"].append("/home/ann/Documents/отчёт.текст");
  Json::Value request;
  request["type"] = "UPLOAD_ORIGINAL_FILE";
  request["data"] = data;
  LocalRequest stored;
  stored.set_request(QVJsonUtility::WriteJson(request));
  ASSERT_EQ(stored.request().find("текст"), std::string::npos) << "the stored text escapes the letters";
  stored.mutable_client_request()->mutable_object()->mutable_board()->add_pages()->set_vector_path(
      "/home/ann/Protokoll 12.03. für Team");
  store_->GetPBObjectByKey("b1")->AddLocalRequest(stored);
  ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
  for (const Case& c : cases) WriteAll(User(std::string("tmp/") + c.name), "x");

  store_.reset();
  Open();
  store_->SetUserFolder("u1");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(User(std::string("tmp/") + c.name)), c.kept) << c.name;

  // Stored requests that cannot be read may name anything: all stays.
  WriteAll(User("offline/b2.pb"), "not a message");
  WriteAll(User("tmp/7D2C.png"), "x");
  store_.reset();
  Open();
  store_->SetUserFolder("u1");
  EXPECT_TRUE(fs::exists(User("tmp/7D2C.png")));
}

TEST_F(PBObjectMgrTest, PostedReplaceMovesTheSourceOverTheTarget) {
  auto loop = std::make_shared<PlainMainLoop>();
  MainLoop::Install(loop);
  WriteAll(data_ + "/source.pb.tmp", "new");
  WriteAll(data_ + "/target.pb", "old");
  auto record = std::make_unique<PBObjectMgr::ReplaceFileRecord>();
  record->target = data_ + "/target.pb";
  record->source = data_ + "/source.pb.tmp";
  ASSERT_TRUE(store_->PostMessage(PBObjectMgr::kReplaceFileMessage, 0, std::move(record)));
  loop->Post([&loop] { loop->Quit(); });
  loop->Run();
  MainLoop::Install(nullptr);
  EXPECT_EQ(ReadAll(data_ + "/target.pb"), "new");
  EXPECT_FALSE(fs::exists(data_ + "/source.pb.tmp"));
}

TEST_F(PBObjectMgrTest, ClearAllCacheData) {
  SignIn();
  ASSERT_TRUE(store_->SetIsdkVersion("5.2.0"));
  ASSERT_TRUE(store_->SaveLastUser(SignedInUser()));
  ASSERT_TRUE(store_->SaveLastLogoutToDisk(SignedInUser()));
  ASSERT_TRUE(store_->SafeSaveCacheObjectToDisk("b1", BoardObject(1)));
  ASSERT_TRUE(store_->SaveCacheObject(PageChange(2, 1), true));
  CacheObject offline;
  offline.add_local_requests()->set_request("{}");
  ASSERT_TRUE(store_->SaveObjectToDisk("b1", offline, true));
  WriteAll(User("b1_5.pb.tmp"), "x");
  WriteAll(User("Resources/image.pb"), "x");
  WriteAll(User("tmp/upload.pb"), "x");
  WriteAll(data_ + "/resources.pb", "x");
  WriteAll(data_ + "/notes.txt", "x");

  ASSERT_TRUE(store_->ClearAllCacheData());
  std::set<std::string> files;
  for (const auto& [name, mode] : Tree(data_)) {
    if (name.back() != '/') files.insert(name);
  }
  // The pending log-out has not reached the server yet: it stays.
  EXPECT_EQ(files, (std::set<std::string>{"lastuser.pb", "notes.txt", "pendinglogout.pb", "u1/Resources/image.pb",
                                          "u1/offline/b1.pb", "u1/tmp/upload.pb"}));
}

}  // namespace

namespace {

// A user object of `boards` boards of `members` members each.
CacheObject UserWithBoards(int boards, int members) {
  CacheObject object = UserObject();
  for (int b = 0; b < boards; ++b) {
    UserBoard* entry = object.mutable_user()->add_boards();
    entry->set_sequence(b + 1);
    entry->mutable_board()->set_id("b" + std::to_string(b));
    entry->mutable_board()->set_name("binder " + std::to_string(b));
    for (int m = 0; m < members; ++m) {
      BoardUser* member = entry->mutable_board()->add_users();
      member->set_sequence(m + 1);
      member->mutable_user()->set_id("member-" + std::to_string(m));
      member->mutable_user()->set_email("member-" + std::to_string(m) + "@example.test");
    }
  }
  return object;
}

// Runs the loop's tasks posted so far (a slice posts the next one after them).
void RunPostedTasks(PlainMainLoop& loop) {
  loop.Post([&loop] { loop.Quit(); });
  loop.Run();
}

class PBObjectMgrSlicedWriteTest : public PBObjectMgrTest {
 protected:
  PBObjectMgrSlicedWriteTest() { MainLoop::Install(loop_); }
  ~PBObjectMgrSlicedWriteTest() override { MainLoop::Install(nullptr); }

  // Whether the user folder holds files that an unfinished write left.
  bool TemporaryFilesIn(const std::string& folder) const {
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
      if (PBMessageFile::IsTemporaryName(it->path().filename().string())) return true;
    }
    return false;
  }
  bool FileHolds(const std::string& path, const CacheObject& expected) const {
    CacheObject read;
    return PBMessageFile::Read(path, &read) == PBMessageFile::ReadResult::kOk &&
           google::protobuf::util::MessageDifferencer::Equals(read, expected);
  }

  std::shared_ptr<PlainMainLoop> loop_ = std::make_shared<PlainMainLoop>();
};

// The parts read back as the object, by protoc: the boards follow the rest
// of the user as further user parts, in order.
TEST_F(PBObjectMgrSlicedWriteTest, FileDecodesAsTheObject) {
  SignIn();
  const CacheObject object = UserWithBoards(3, 2);
  store_->FullObjectUpdate("u1", object);
  store_->SaveObjectToDiskInSlices("u1");
  while (!fs::exists(User("u1.pb"))) RunPostedTasks(*loop_);
  std::string text;
  google::protobuf::TextFormat::PrintToString(object, &text);
  EXPECT_EQ(Decode(User("u1.pb"), "CacheObject"), text);
  // Saved, as by a whole write.
  EXPECT_FALSE(store_->GetPBObjectByKey("u1")->IsChanged());
  EXPECT_FALSE(store_->GetPBObjectByKey("u1")->IsFull());
}

// The boards named as filtered are written as filter entries, the others as
// they are; the holder keeps its boards as they are.
TEST_F(PBObjectMgrSlicedWriteTest, FilteredBoardsAreWrittenAsFilterEntries) {
  SignIn();
  const CacheObject object = UserWithBoards(4, 1);
  store_->FullObjectUpdate("u1", object);
  store_->SaveObjectToDiskInSlices("u1", {1, 3});
  while (!fs::exists(User("u1.pb"))) RunPostedTasks(*loop_);
  CacheObject expected = object;
  expected.mutable_user()->mutable_boards(1)->set_is_filter(true);
  expected.mutable_user()->mutable_boards(3)->set_is_filter(true);
  EXPECT_TRUE(FileHolds(User("u1.pb"), expected));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(store_->GetPBObjectByKey("u1")->GetObject(), object));
}

// A save that leaves the holder to its write in slices writes nothing of it:
// the last slice does, once, and the holder is then saved. A save that
// writes now writes it whole at once, and the slices write nothing more.
TEST_F(PBObjectMgrSlicedWriteTest, ASaveLeavesTheHolderToItsWriteOrWritesItNow) {
  for (const auto sliced : {PBObjectMgr::SlicedWrites::kLeave, PBObjectMgr::SlicedWrites::kWriteNow}) {
    const bool leave = sliced == PBObjectMgr::SlicedWrites::kLeave;
    SCOPED_TRACE(leave ? "leave" : "write now");
    Open();
    SignIn();
    const CacheObject object = UserWithBoards(5000, 40);
    store_->FullObjectUpdate("u1", object);
    store_->SaveObjectToDiskInSlices("u1");
    ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk(sliced));
    ASSERT_NE(fs::exists(User("u1.pb")), leave);
    struct stat written {};
    if (!leave) {
      ASSERT_EQ(stat(User("u1.pb").c_str(), &written), 0);
    }
    for (int turn = 0; turn < 200 && !(leave && fs::exists(User("u1.pb"))); ++turn) RunPostedTasks(*loop_);
    EXPECT_TRUE(FileHolds(User("u1.pb"), object));
    if (!leave) {
      // Far more turns than the slices take: still the file of the save.
      for (int turn = 0; turn < 200; ++turn) RunPostedTasks(*loop_);
      struct stat now {};
      ASSERT_EQ(stat(User("u1.pb").c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, written.st_ino);
    }
    EXPECT_FALSE(TemporaryFilesIn(data_ + "/u1"));
    EXPECT_FALSE(store_->GetPBObjectByKey("u1")->IsChanged());
  }
}

// Thousands of boards with members take more than one turn; what the other
// turns do in between is no part of the file, which reads back whole.
TEST_F(PBObjectMgrSlicedWriteTest, ThousandsOfBoardsAreWrittenOverSeveralTurns) {
  SignIn();
  const CacheObject object = UserWithBoards(5000, 40);
  store_->FullObjectUpdate("u1", object);
  store_->FullObjectUpdate("b1", BoardObject(1));
  store_->SaveObjectToDiskInSlices("u1");
  EXPECT_FALSE(fs::exists(User("u1.pb")));
  int turns = 1;
  for (; !fs::exists(User("u1.pb")) && turns < 100000; ++turns) {
    // Another holder changed meanwhile.
    store_->FullObjectUpdate("b1", BoardObject(turns + 1));
    RunPostedTasks(*loop_);
  }
  EXPECT_GT(turns, 1);
  EXPECT_TRUE(FileHolds(User("u1.pb"), object));
  EXPECT_FALSE(TemporaryFilesIn(data_ + "/u1"));
}

// A change, or a sign-in of another user, before the last slice drops the
// write: the file keeps what it held, and the next save writes what the
// holder holds then (the switch writes the first user's holder at once).
TEST_F(PBObjectMgrSlicedWriteTest, ChangeOrAnotherUserBeforeTheLastSliceDropsTheWrite) {
  const struct {
    const char* name;
    std::function<void(PBObjectMgr&)> meanwhile;
  } cases[] = {
      {"change", [](PBObjectMgr& store) { store.GetPBObjectByKey("u1")->SetUserToken("token-2"); }},
      {"snapshot", [](PBObjectMgr& store) { store.FullObjectUpdate("u1", UserObject()); }},
      {"another user",
       [](PBObjectMgr& store) {
         ASSERT_TRUE(store.InitUserFolder(Parse<CacheObject>(R"(user { id: "u2" })")));
         store.SetUserFolder("u2");
         store.FullObjectUpdate("u2", Parse<CacheObject>(R"(user { id: "u2" })"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    SignIn();
    const CacheObject before = UserWithBoards(2, 1);
    store_->FullObjectUpdate("u1", before);
    ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
    store_->FullObjectUpdate("u1", UserWithBoards(5000, 40));
    store_->SaveObjectToDiskInSlices("u1");
    c.meanwhile(*store_);
    // What the holder of u1 held when the last slice was due, if any.
    const PBObjectPtr holder = store_->GetPBObjectByKey("u1");
    const CacheObject now = holder ? holder->GetObject() : CacheObject();
    // Far more turns than the slices would take.
    for (int turn = 0; turn < 200; ++turn) RunPostedTasks(*loop_);
    EXPECT_FALSE(TemporaryFilesIn(data_ + "/u1"));
    if (std::string(c.name) == "another user") {
      EXPECT_TRUE(FileHolds(User("u1.pb"), UserWithBoards(5000, 40)));
      EXPECT_FALSE(fs::exists(data_ + "/u2/u1.pb"));
      continue;
    }
    EXPECT_TRUE(FileHolds(User("u1.pb"), before));
    ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
    EXPECT_TRUE(FileHolds(User("u1.pb"), now));
  }
}

// The last user is named only once its object is on disk: a record given
// while the user's first write runs in slices waits for the last slice (the
// earlier record stays until then, though the store already answers with the
// new one), one given over an earlier whole file is written at once, and one
// cleared meanwhile is never written.
TEST_F(PBObjectMgrSlicedWriteTest, TheLastUserWaitsForItsObjectOnDisk) {
  const struct {
    const char* name;
    bool whole_before;     // u1 has a whole file from an earlier write
    bool cleared;          // the last user is cleared before the last slice
    const char* on_disk;   // the last user's id before the last slice; "": none
    const char* answered;  // GetLastUser's then, and the file's after the last slice
  } cases[] = {
      {"first write", false, false, "u0", "u1"},
      {"earlier whole file", true, false, "u1", "u1"},
      {"cleared meanwhile", false, true, "", ""},
  };
  const auto last_user_on_disk = [this] {
    ::User user;
    return PBMessageFile::Read(data_ + "/lastuser.pb", &user) == PBMessageFile::ReadResult::kOk
               ? user.id()
               : std::string();
  };
  const CacheObject object = UserWithBoards(5000, 40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data_ = qvtest::MakeTempDir("PBObjectMgrLastUser");
    Open();
    SignIn();
    ASSERT_TRUE(store_->SaveLastUser(Parse<::User>(R"(id: "u0" tokens: "token-0")")));
    if (c.whole_before) {
      store_->FullObjectUpdate("u1", UserWithBoards(2, 1));
      ASSERT_TRUE(store_->SaveAllChangedObjectsToDisk());
    }
    store_->FullObjectUpdate("u1", object);
    store_->SaveObjectToDiskInSlices("u1");
    ASSERT_TRUE(TemporaryFilesIn(data_ + "/u1")) << "written in one turn: too few boards to test";
    ASSERT_TRUE(store_->SaveLastUserOnceCached(SignedInUser()));
    if (c.cleared) {
      ASSERT_TRUE(store_->ClearLastUser());
    }
    EXPECT_EQ(last_user_on_disk(), c.on_disk);
    const PBObjectPtr answered = store_->GetLastUser();
    EXPECT_EQ(answered ? answered->GetObject().user().id() : std::string(), c.answered);
    for (int turn = 0; turn < 100000 && TemporaryFilesIn(data_ + "/u1"); ++turn) RunPostedTasks(*loop_);
    ASSERT_TRUE(FileHolds(User("u1.pb"), object));
    EXPECT_EQ(last_user_on_disk(), c.answered);
  }
}

// Without a main loop to take the slices, the file is written at once.
TEST_F(PBObjectMgrTest, WriteInSlicesWithoutAMainLoopIsDoneAtOnce) {
  SignIn();
  const CacheObject object = UserWithBoards(5000, 10);
  store_->FullObjectUpdate("u1", object);
  store_->SaveObjectToDiskInSlices("u1");
  CacheObject read;
  ASSERT_EQ(PBMessageFile::Read(User("u1.pb"), &read), PBMessageFile::ReadResult::kOk);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(read, object));
}

}  // namespace

// The current view of an object and the folder path of a new item, checked on
// small boards written in protobuf text format.
#include "core/object/QVContentKit.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/object/QVRecordItem.h"

namespace {

// T appears only in the return type, so callers have to name it. A text that does not parse is
// reported together with its content, and whatever was read is still returned.
template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

// Wraps the parsed change in a shared pointer, the form in which the merge takes its list.
std::shared_ptr<CacheObject> Change(const std::string& text) {
  return std::make_shared<CacheObject>(Parse<CacheObject>(text));
}

TEST(ContentKit, OfflineChangesMergeOverTheServerDataOldestFirst) {
  const CacheObject server = Parse<CacheObject>(R"(
      board { name: "server" revision: 7
              folders { sequence: 1 name: "a" revision: 7 }
              folders { sequence: 2 name: "b" revision: 7 } })");
  // The changes carry no revision, yet must win over server data at revision 7. The first finds
  // its folder by sequence 2. The second has a client uuid that no folder has, so its folder is
  // appended.
  const std::vector<std::shared_ptr<CacheObject>> changes = {
      Change(R"(board { name: "first" folders { sequence: 2 name: "renamed" } })"),
      Change(R"(board { name: "second" folders { client_uuid: "new" name: "c" } })"),
  };
  CacheObject current;
  qvkit::MergeOfflineChanges(server, changes, &current);
  // Both changes set the name, and the later one wins because it is merged last.
  EXPECT_EQ(current.board().name(), "second");
  ASSERT_EQ(current.board().folders_size(), 3);
  EXPECT_EQ(current.board().folders(0).name(), "a");
  EXPECT_EQ(current.board().folders(1).name(), "renamed");
  EXPECT_EQ(current.board().folders(2).client_uuid(), "new");

  // Without changes the view is the server data itself.
  qvkit::MergeOfflineChanges(server, {}, &current);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(current, server));
}

TEST(ContentKit, FolderPathNestsOneFolderPerLevelAndReturnsTheInnermost) {
  struct Case {
    std::vector<uint64_t> chain;
    std::string expected;
  };
  const Case cases[] = {
      {{5}, "folders { sequence: 5 }"},
      {{1, 2, 3}, "folders { sequence: 1 folders { sequence: 2 folders { sequence: 3 } } }"},
  };
  for (const Case& c : cases) {
    Board board;
    BoardFolder* innermost = qvkit::BuildFolderPath(c.chain, &board);
    ASSERT_NE(innermost, nullptr);
    // The returned folder carries the last number of the chain, so a caller can add its file there
    // without walking down the path.
    EXPECT_EQ(innermost->sequence(), c.chain.back());
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(board, Parse<Board>(c.expected)))
        << board.ShortDebugString();
  }
  Board board;
  EXPECT_EQ(qvkit::BuildFolderPath({}, &board), nullptr);
  // An empty chain must leave the board untouched, not add a folder without a sequence.
  EXPECT_EQ(board.folders_size(), 0);
  EXPECT_EQ(qvkit::BuildFolderPath({1}, nullptr), nullptr);
}

// An item that finds its record in a board it does not own, by sequence.
class FolderItem : public QVRecordItem {
 public:
  // Keeps a plain pointer, so the board must outlive the item.
  FolderItem(const Board* board, uint64_t sequence) : board_(board), sequence_(sequence) {}
  const google::protobuf::Message* GetRecord() override {
    // Searches anew at each call. A remembered folder pointer could dangle once the board's
    // content is replaced, as the test below does.
    for (const BoardFolder& folder : board_->folders()) {
      if (folder.sequence() == sequence_) return &folder;
    }
    // Null tells the base class that the record is gone.
    return nullptr;
  }
  const char* GetClassName() override { return "FolderItem"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr, bool) override {}
  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  void UpdateCurrentObject() override {}
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}

 private:
  const Board* board_;
  uint64_t sequence_;
};

TEST(ContentKit, RecordItemsReadTheirKeysFromTheCurrentRecord) {
  Board board = Parse<Board>(R"(folders { sequence: 4 revision: 9 client_uuid: "u4" })");
  FolderItem item(&board, 4);
  // None of these values was given to the item except the sequence it searches by; the base class
  // reads them from the record.
  EXPECT_EQ(item.GetSequence(), 4u);
  EXPECT_EQ(item.GetRevision(), 9u);
  EXPECT_EQ(item.GetClientUuid(), "u4");
  // A merge replaces the content: the item reads the new record, not the old.
  board = Parse<Board>(R"(folders { sequence: 4 revision: 10 client_uuid: "u4" })");
  EXPECT_EQ(item.GetRevision(), 10u);
  board.Clear();
  // The item was built with sequence 4 but reports 0, because the key is read from the record and
  // no record is left. The client uuid is empty for the same reason.
  EXPECT_EQ(item.GetSequence(), 0u);
  EXPECT_EQ(item.GetClientUuid(), "");
}

}  // namespace

// The paths of the raw uploads: which object the query names, for requests
// shaped as the board's objects build them.
#include "core/resource/ResourceUploadBuilder.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using quorvel::internal_sdk_core::ResourceUploadBuilder;

// The expected URLs in both tables are this base followed by the path of the case. The builder
// just composes the URL, so the host is never contacted.
constexpr char kBase[] = "https://files.example";

class ResourceUploadBuilderTest : public testing::Test {
 protected:
  // The builder refuses an upload whose file does not exist, so a real file is written. The space
  // in its name makes the escaping visible: "voice reply.m4a" has to appear as "voice%20reply.m4a"
  // in the URL.
  void SetUp() override {
    folder_ = std::string(std::getenv("QV_TEST_HOME"));
    std::filesystem::create_directories(folder_);
    media_ = folder_ + "/voice reply.m4a";
    std::ofstream(media_) << "voice";
  }
  // The request whose object's board is `board` (text form, "%" stands for
  // the media file) with the given parameters.
  ClientRequestPtr Request(std::string board, const std::vector<std::pair<ClientRequestParameter, std::string>>& params) {
    // The search starts at the beginning again after each replacement, so the media path must not
    // contain a "%" itself, or the loop would not end.
    for (size_t at = board.find('%'); at != std::string::npos; at = board.find('%')) board.replace(at, 1, media_);
    auto request = std::make_shared<ClientRequest>();
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns the request.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(board, request->mutable_object()->mutable_board()))
        << board;
    for (const auto& [name, value] : params) {
      ClientParam* param = request->add_params();
      param->set_name(name);
      param->set_string_value(value);
    }
    return request;
  }
  // The temporary folder does not exist, so the fallback of GetLocalFilePath finds nothing there:
  // an item's file must be the very path the request named.
  ResourceUploadBuilder builder_{kBase, {"/nowhere/temp", ""}};
  std::string folder_;
  std::string media_;
};

// Each row is a board with one comment, and its path shows what the reply points at. In the first
// row the file in folder 40 gives "file/41" and "folder=40"; the page group in the second has no
// folder, yet the empty "folder=" stays. The file in the third row has no client uuid, and its
// sequence 5 is still expected.
TEST_F(ResourceUploadBuilderTest, AFlowCommentRepliesToTheObjectItNames) {
  const std::vector<std::pair<ClientRequestParameter, std::string>> type = {
      {RESOURCE_REQUEST_RESOURCE_TYPE, "flow_comment_resource"}};
  struct Case {
    const char* board;
    const char* path;  // empty: refused
  } cases[] = {
      // A file inside a folder: the comment request nests it under the folder.
      {R"(id: "B1" folders { sequence: 40 files { sequence: 41 client_uuid: "F" } }
          comments { client_uuid: "C1" resource_path: "%" resource_length: 3 original_page_group: "F" })",
       "/board/B1/reply/file/41/voice%20reply.m4a?folder=40&media_length=3&client_uuid=C1"},
      {R"(id: "B1" page_groups { sequence: 7 client_uuid: "F" }
          comments { client_uuid: "C1" resource_path: "%" resource_length: 3 original_page_group: "F" text: "a b" })",
       "/board/B1/reply/file/7/voice%20reply.m4a?folder=&media_length=3&text=a%20b&client_uuid=C1"},
      {R"(id: "B1" folders { sequence: 12 folders { client_uuid: "ABC" files { sequence: 5 } } }
          comments { client_uuid: "C1" resource_path: "%" original_page_group: "F" })",
       "/board/B1/reply/file/5/voice%20reply.m4a?folder=12,ABC&media_length=0&client_uuid=C1"},
      // A signature wins over a session, whatever comes first in the message.
      {R"(id: "B1" comments { client_uuid: "C1" resource_path: "%" resource_length: 9
          original_session: 3 original_signature: 8 })",
       "/board/B1/reply/signature/8/voice%20reply.m4a?media_length=9&client_uuid=C1"},
      {R"(id: "B1" comments { client_uuid: "C1" resource_path: "%" original_transaction: 4 })",
       "/board/B1/reply/transaction/4/voice%20reply.m4a?media_length=0&client_uuid=C1"},
      // The replied-to file is not in the request, or a folder has no id.
      {R"(id: "B1" comments { client_uuid: "C1" resource_path: "%" original_page_group: "F" })", ""},
      {R"(id: "B1" folders { files { sequence: 5 } }
          comments { client_uuid: "C1" resource_path: "%" original_page_group: "F" })", ""},
      {R"(id: "B1" comments { client_uuid: "C1" resource_path: "/nowhere/gone.m4a" original_comment: 2 })", ""},
  };
  for (const Case& c : cases) {
    auto item = builder_.FlowCommentResource(Request(c.board, type));
    // The refused rows have no item to look at, so they end here.
    if (!*c.path) {
      EXPECT_EQ(item, nullptr) << c.board;
      continue;
    }
    // ASSERT ends the test on a null item, which the next lines would dereference.
    ASSERT_NE(item, nullptr) << c.board;
    EXPECT_EQ(item->url, std::string(kBase) + c.path);
    // The file stays the plain local path; escaping belongs to the URL alone.
    EXPECT_EQ(item->file, media_);
  }
}

TEST_F(ResourceUploadBuilderTest, ABoardResourceGoesWhereItsTypeAndBoardSay) {
  using Params = std::vector<std::pair<ClientRequestParameter, std::string>>;
  struct Case {
    const char* board;
    Params params;
    const char* path;
  } cases[] = {
      {R"(id: "B1" resources { name: "a.png" client_uuid: "R" path: "%" width: 640 height: 480 })",
       {{RESOURCE_REQUEST_RESOURCE_TYPE, "cover"}},
       "/board/upload?id=B1&type=cover&client_uuid=R&name=a.png&width=640&height=480"},
      {R"(id: "B1" resources { name: "a.png" client_uuid: "R" path: "%" })",
       {{RESOURCE_REQUEST_RESOURCE_TYPE, "original"}, {BOARD_REQUEST_SUPPRESS_FEED, ""}},
       "/board/B1/a.png?type=original&newfile=R&name=a.png&nofeed"},
      {R"(id: "B1" folders { sequence: 12 folders { client_uuid: "ABC" } }
          resources { name: "a.png" client_uuid: "R" path: "%" })",
       {{RESOURCE_REQUEST_RESOURCE_TYPE, "original"}},
       "/board/B1/a.png?type=original&newfile=R&name=a.png&destfolder=12,ABC"},
      {R"(id: "B1" todos { sequence: 6 } resources { name: "a.png" client_uuid: "R" path: "%" })",
       {{RESOURCE_REQUEST_RESOURCE_TYPE, "original"}, {BOARD_REQUEST_SUPPRESS_FEED, ""}},
       "/board/B1/todo/6/a.png?type=original&client_uuid=R&ref="},
  };
  for (const Case& c : cases) {
    auto item = builder_.BoardResource(Request(c.board, c.params));
    ASSERT_NE(item, nullptr) << c.board;
    EXPECT_EQ(item->url, std::string(kBase) + c.path);
  }
}

}  // namespace

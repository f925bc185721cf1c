#include "core/objects/CQVEmptyContainerObject.h"

#include <gtest/gtest.h>

#include <functional>

#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/request/QVClientFailure.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeContainer.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

struct ReleaseStore {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};

LocalRequest Stored(const std::string& id, const std::string& type = "UPDATE_BOARD") {
  LocalRequest stored;
  stored.set_request(R"({"request_id":")" + id + R"(","type":")" + type + R"("})");
  stored.mutable_client_request()->set_type(BOARD_REQUEST_UPDATE);
  stored.mutable_client_request()->set_sequence("seq-" + id);
  return stored;
}

class PlaceholderTest : public testing::Test {
 protected:
  PlaceholderTest() {
    CacheObject user;
    user.mutable_user()->set_id("u1");
    EXPECT_TRUE(store_->InitUserFolder(user));
    store_->SetUserFolder("u1");
  }

  // A placeholder as the object manager makes it after login: from what the
  // offline file of B1 holds.
  std::shared_ptr<CQVEmptyContainerObject> SendFromFile() {
    auto placeholder = std::make_shared<CQVEmptyContainerObject>(
        "B1", store_.get(), [this](const std::string& id) { finished_.push_back(id); });
    CacheObject offline;
    EXPECT_TRUE(store_->LoadObjectFromDisk("B1", offline, true));
    placeholder->SendOfflineRequests(offline);
    return placeholder;
  }
  void Write(const std::vector<LocalRequest>& requests) {
    CacheObject offline;
    for (const LocalRequest& request : requests) *offline.add_local_requests() = request;
    ASSERT_TRUE(store_->SaveObjectToDisk("B1", offline, true));
  }
  // The sequences the file holds.
  std::vector<std::string> InFile() {
    CacheObject offline;
    std::vector<std::string> sequences;
    if (!store_->LoadObjectFromDisk("B1", offline, true)) return sequences;
    for (const LocalRequest& request : offline.local_requests()) {
      sequences.push_back(request.client_request().sequence());
    }
    return sequences;
  }
  std::vector<std::string> SentSequences() const {
    std::vector<std::string> sequences;
    for (const auto& sent : fake_.sent()) sequences.push_back(sent.request->sequence());
    return sequences;
  }
  void Answer(std::size_t index, const std::string& code) {
    fake_.Respond(index, "code: " + code + " sequence: \"" + fake_.sent()[index].request->sequence() + "\"");
  }
  // The failure this client makes of an exchange that timed out or was lost.
  void FailHere(std::size_t index) {
    const auto& sent = fake_.sent()[index];
    ClientResponsePtr response = qvkit::MakeClientFailure(sent.request->sequence());
    ClientRequestPtr request = sent.request;
    CQVResponseTagPtr tag = sent.tag;
    if (auto delegate = sent.delegate.lock()) delegate->OnClientResponse(response, request, tag);
  }

  std::string data_ = qvtest::MakeTempDir("Placeholder");
  std::unique_ptr<PBObjectMgr, ReleaseStore> store_{new PBObjectMgr(data_, nullptr)};
  qvtest::FakeObjectMgr fake_;
  std::vector<std::string> finished_;
};

TEST_F(PlaceholderTest, SendsEachStoredRequestOnceInOrderAndClearsTheFileAsAnswersCome) {
  Write({Stored("a"), Stored("b")});
  auto placeholder = SendFromFile();
  EXPECT_EQ(SentSequences(), std::vector<std::string>{"seq-a"});
  // An error answer is an answer: the server had the request.
  Answer(0, "RESPONSE_ERROR_INVALID_REQUEST");
  EXPECT_EQ(InFile(), std::vector<std::string>{"seq-b"});
  EXPECT_EQ(SentSequences(), (std::vector<std::string>{"seq-a", "seq-b"}));
  EXPECT_TRUE(finished_.empty());
  Answer(1, "RESPONSE_SUCCESS");
  EXPECT_TRUE(InFile().empty());
  EXPECT_EQ(finished_, std::vector<std::string>{"B1"});
}

TEST_F(PlaceholderTest, ARequestTheServerNeverHadStaysForTheNextConnection) {
  struct Case {
    const char* name;
    // first: the index of the placeholder's first sent request.
    std::function<void(std::size_t first)> lose;
  } cases[] = {
      {"lost connection", [this](std::size_t) { fake_.Disconnect(); }},
      {"refused by the connection",
       [this](std::size_t first) {
         fake_.send_result = QV_RESULT_FAILED;
         Answer(first, "RESPONSE_SUCCESS");  // "a" is answered, "b" refused on this client
       }},
      {"failed on this client", [this](std::size_t first) { FailHere(first); }},
      {"answered, then the next failed on this client",
       [this](std::size_t first) {
         Answer(first, "RESPONSE_SUCCESS");
         FailHere(first + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.send_result = QV_RESULT_PENDING;
    Write({Stored("a"), Stored("b")});
    const std::size_t first = fake_.sent().size();
    auto placeholder = SendFromFile();
    c.lose(first);
    const std::vector<std::string> left = InFile();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), "seq-b");
    EXPECT_EQ(placeholder->GetRequestQueue().size(), left.size());
    EXPECT_FALSE(placeholder->GetRequestQueue().InFlight());
    EXPECT_TRUE(finished_.empty());

    // The next login's placeholder sends what the file still holds.
    fake_.send_result = QV_RESULT_PENDING;
    placeholder.reset();
    const std::size_t sent_before = fake_.sent().size();
    auto next = SendFromFile();
    ASSERT_EQ(fake_.sent().size(), sent_before + 1);
    EXPECT_EQ(fake_.sent().back().request->sequence(), left.front());
  }
}

// A holder of the key left in memory (the binder unloaded with the rest of a
// signed-out user's objects) keeps no list of its own beside the file: each
// answer trims both, so that the object opened on that holder afterwards
// replays only what is still unanswered.
TEST_F(PlaceholderTest, AnswersTrimTheListOfAHolderLoadedInMemoryAsTheyTrimTheFile) {
  Write({Stored("a"), Stored("b")});
  CacheObject cached;
  cached.mutable_board()->set_id("B1");
  ASSERT_TRUE(store_->SaveObjectToDisk("B1", cached, false));
  const PBObjectPtr loaded = store_->GetPBObjectByKey("B1");
  ASSERT_NE(loaded, nullptr);
  const auto held = [&] {
    std::vector<std::string> sequences;
    for (const LocalRequest& request : loaded->GetOfflineObject().local_requests()) {
      sequences.push_back(request.client_request().sequence());
    }
    return sequences;
  };
  ASSERT_EQ(held(), (std::vector<std::string>{"seq-a", "seq-b"}));
  auto placeholder = SendFromFile();
  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(InFile(), std::vector<std::string>{"seq-b"});
  EXPECT_EQ(held(), std::vector<std::string>{"seq-b"});
  EXPECT_FALSE(loaded->IsOfflineChanged()) << "written already";
  Answer(1, "RESPONSE_SUCCESS");
  EXPECT_TRUE(InFile().empty());
  EXPECT_TRUE(held().empty());
}

// Sending again resumes where the placeholder stopped and never sends what is
// still on its way.
TEST_F(PlaceholderTest, ResumingSendsOnlyWhatIsNotInFlight) {
  Write({Stored("a"), Stored("b")});
  auto placeholder = SendFromFile();
  placeholder->ResumeSending();
  EXPECT_EQ(SentSequences(), std::vector<std::string>{"seq-a"});
  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(SentSequences(), (std::vector<std::string>{"seq-a", "seq-b"}));
  FailHere(1);
  EXPECT_EQ(InFile(), std::vector<std::string>{"seq-b"});
  placeholder->ResumeSending();
  placeholder->ResumeSending();
  EXPECT_EQ(SentSequences(), (std::vector<std::string>{"seq-a", "seq-b", "seq-b"}));
  Answer(2, "RESPONSE_SUCCESS");
  EXPECT_TRUE(InFile().empty());
  EXPECT_EQ(finished_, std::vector<std::string>{"B1"});
}

// Uploads: a stall or a cancel failed on this client and keeps the request;
// a start the transport refused is a failure of the request, which leaves
// the file so that the next one goes.
TEST_F(PlaceholderTest, AnUploadKeepsItsRequestUnlessItWasRefused) {
  struct Case {
    const char* name;
    ClientResponsePtr response;
    bool kept;
  };
  auto refused = std::make_shared<ClientResponse>();
  refused->set_code(RESPONSE_ERROR_FAILED);
  const Case cases[] = {
      {"stalled or cancelled", qvkit::MakeClientFailure("seq-f"), true},
      {"refused at the start", refused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished_.clear();
    LocalRequest file = Stored("f", "CREATE_FILE");
    file.mutable_client_request()->add_params()->set_name(BOARD_REQUEST_CREATE_NEW_FILE);
    Write({file});
    const std::size_t first = fake_.uploads().size();
    auto placeholder = SendFromFile();
    ASSERT_EQ(fake_.uploads().size(), first + 1);
    const auto upload = fake_.uploads()[first];
    placeholder->OnResourceUploadError("", 0, 0, "", upload.request, c.response, upload.tag);
    EXPECT_EQ(InFile().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(finished_.empty(), c.kept);
  }
}

TEST_F(PlaceholderTest, AStoredNewFileGoesAsThePageUploadAndUnparsableTextsAreSkipped) {
  LocalRequest file = Stored("f", "CREATE_FILE");
  file.mutable_client_request()->add_params()->set_name(BOARD_REQUEST_CREATE_NEW_FILE);
  LocalRequest broken = Stored("x");
  broken.set_request("{broken");
  Write({broken, file});
  auto placeholder = SendFromFile();
  ASSERT_EQ(fake_.uploads().size(), 1u);
  EXPECT_EQ(fake_.uploads()[0].route, QVUploadRoute::kPage);
  EXPECT_EQ(fake_.uploads()[0].tag->request_type, "UPLOAD_FILE");
  EXPECT_EQ(fake_.uploads()[0].request->sequence(), "seq-f");
  // The upload's outcome ends it like a server answer.
  placeholder->OnResourceUploadReady("", "", fake_.uploads()[0].request, std::make_shared<ClientResponse>(),
                                     fake_.uploads()[0].tag);
  EXPECT_EQ(finished_, std::vector<std::string>{"B1"});
}

// The object was opened and has replayed the stored requests into its own
// queue: the placeholder hands over. The request it has in flight is not
// sent again; its answer reaches the opened object, which then sends the
// rest itself. The placeholder is released at once, and writes nothing to
// the file (the opened object stores what is left).
TEST_F(PlaceholderTest, HandsItsRequestInFlightToTheOpenedObjectAndWritesNothing) {
  for (bool in_flight : {true, false}) {
    SCOPED_TRACE(in_flight ? "in flight" : "kept after a lost connection");
    Write({Stored("a"), Stored("b")});
    const size_t sent_before = fake_.sent().size();
    auto placeholder = SendFromFile();
    if (!in_flight) FailHere(sent_before);
    auto opened = std::make_shared<qvtest::FakeContainer>();
    opened->SetSubscribing(true);
    for (const char* id : {"a", "b"}) {
      fake_.Call(*opened, std::string(R"({"request_id":")") + id + R"(","type":"RENAME_BOARD","data":{"name":")" +
                              id + "\"}}");
    }
    opened->SetSubscribing(false);
    std::vector<std::string> released;
    placeholder->HandOver(*opened, [&](const std::string& id) { released.push_back(id); });
    EXPECT_EQ(released, std::vector<std::string>{"B1"});
    opened->SendNextRequestFromQueue();
    placeholder->ResumeSending();
    if (in_flight) {
      ASSERT_EQ(fake_.sent().size(), sent_before + 1) << "the request in flight went again";
      Answer(sent_before, "RESPONSE_SUCCESS");
      EXPECT_EQ(opened->codes, std::vector<int>{RESPONSE_SUCCESS});
    }
    // The opened object sends what follows, each once.
    const size_t next = fake_.sent().size() - 1;
    EXPECT_EQ(fake_.sent()[next].request->object().board().name(), in_flight ? "b" : "a");
    EXPECT_EQ(fake_.sent().size(), sent_before + 2);
    EXPECT_EQ(InFile(), (std::vector<std::string>{"seq-a", "seq-b"}));
    EXPECT_TRUE(finished_.empty());
  }
}

}  // namespace

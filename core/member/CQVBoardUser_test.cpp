// A board's members: the values they answer (names, kinds, identity,
// pictures) for a signed-in user with contacts, and the two member requests
// as the server receives them.
#include "core/member/CQVBoardUser.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/user/CQVUser.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

const char kMe[] = R"(user { id: "U1" email: "ada@example.test" first_name: "Ada" last_name: "Lovelace"
  facebook_id: "fb-ada" revision: 3 tokens: "tok"
  resources { sequence: 41 hash: "MYHASH" }
  picture: 41
  contacts { sequence: 30 has_push_notification: true user { id: "U6" name: "Cora Contact" first_name: "Cora" last_name: "C"
             groups { group { id: "O9" type: GROUP_TYPE_ORG } status: GROUP_MEMBER }
             resources { sequence: 9 } picture2x: 9 } }
  contacts { sequence: 31 is_deleted: true user { id: "U7" name: "Deleted Contact" } }
  contacts { sequence: 32 user { id: "U8" email: "eve@example.test" } } })";

const char kBoard[] = R"(id: "B1" thumbnail: 50 resources { sequence: 50 hash: "HC" }
  users { sequence: 1 type: BOARD_OWNER user { id: "U1" first_name: "Ada" } }
  users { sequence: 2 type: BOARD_READ_WRITE status: BOARD_INVITED
          user { id: "U2" name: "Bob B" email: "bob@example.test" phone_number: "555" title: "Dr" } }
  users { sequence: 3 user { id: "U3" is_deleted: true email: "gone@example.test" phone_number: "1"
                             title: "T" facebook_id: "fb3" } }
  users { sequence: 4 group { id: "T1" type: GROUP_TYPE_TEAM name: "Team One" } }
  users { sequence: 6 user { id: "U6" } }
  users { sequence: 7 user { type: USER_TYPE_SERVICE name: "svc" first_name: "Service" } }
  users { sequence: 8 user { email: "ada@example.test" } }
  users { sequence: 9 user { facebook_id: "fb-other" } }
  users { sequence: 10 user { id: "U10" first_name: "Only" } }
  users { sequence: 11 user { id: "U11" last_name: "Last" email: "l@example.test" } }
  users { sequence: 12 user { id: "U12" picture2x: 7 picture4x: 9 resources { sequence: 7 hash: "H7" }
                              resources { sequence: 9 } } }
  users { sequence: 13 user { type: USER_TYPE_SERVICE name: "svc" picture_url: "/images/robot/12abc" } }
  users { sequence: 14 user { type: USER_TYPE_SERVICE name: "svc x" picture_url: "/a/b/c/d" } }
  users { sequence: 15 user { type: USER_TYPE_SERVICE name: "../x" } }
  users { sequence: 16 user { id: "U7" } })";

// A signed-in user with contacts (cached, signed in offline) and a board.
class BoardMembers : public ::testing::Test {
 protected:
  BoardMembers() : core_(kMe), board_(MakeTestBoard(kBoard)) {}
  CQVBoardUserPtr Member(uint64_t sequence) { return std::make_shared<CQVBoardUser>(board_, sequence, ""); }
  CQVVariant Read(uint64_t sequence, const std::string& name, long* result = nullptr) {
    long ignored = QV_RESULT_ANSWERED;
    return Member(sequence)->GetProperty("r1", "B1", "", name, result ? *result : ignored);
  }

  qvtest::ManagerOnFakeConnection core_;
  CQVBoardPtr board_;
};

TEST_F(BoardMembers, NamesAndKindsFollowTheRecordTheContactAndTheSignedInUser) {
  ASSERT_NE(core_.Manager().GetCurrentUser(), nullptr);
  struct Case {
    uint64_t sequence;
    const char* name;
    CQVVariant value;
  } cases[] = {
      {1, "name", "Ada "},  // first name and one space
      {1, "last_name", "Lovelace"},  // not in the record: the signed-in user's
      {2, "name", "Bob B"},
      {4, "name", "Team One"},
      {4, "member_type", 1},
      {6, "name", "Cora Contact"},  // from the contact
      {6, "first_name", "Cora"},
      {6, "member_type", 3},  // the contact's user is in an organisation
      {16, "name", ""},  // a deleted contact is nobody's
      {7, "name", "Service"},
      {10, "name", "Only "},
      {11, "name", "Last"},
      {2, "member_type", 5},
      {3, "email", ""},
      {3, "phone_number", ""},
      {3, "title", ""},
      {3, "facebook_id", "fb3"},
      {2, "email", "bob@example.test"},
      {2, "title", "Dr"},
      {2, "access_type", 200},
      {2, "status", 10},  // not reserved: the record's field
      {2, "is_quorvel_user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sequence) + " " + c.name);
    EXPECT_TRUE(Read(c.sequence, c.name) == c.value) << Read(c.sequence, c.name).StringValue();
  }
  long result = QV_RESULT_ANSWERED;
  EXPECT_TRUE(Read(2, "is_push_Online", &result) == CQVVariant());
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
}

// The small reads of a member: a deleted user, how the member is reached
// (the signed-in user always; a contact by push notification) and its board.
TEST_F(BoardMembers, DeletedUserReachabilityAndBoardOfAMember) {
  struct Case {
    uint64_t sequence;
    bool user_deleted;
    bool contact_online;
    bool push_online;
  } cases[] = {
      {1, false, true, true},    // the signed-in user
      {3, true, false, false},   // a deleted user
      {6, false, false, true},   // a contact with push notification
      {2, false, false, false},  // nobody's contact
      {4, false, false, false},  // a team
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    CQVBoardUserPtr member = Member(c.sequence);
    EXPECT_EQ(member->IsUserDeleted(), c.user_deleted);
    EXPECT_EQ(member->IsContactOnline(), c.contact_online);
    EXPECT_EQ(member->IsPushOnline(), c.push_online);
  }
  CQVBoardUserPtr member = Member(2);
  EXPECT_TRUE(member->HasBoard());
  EXPECT_FALSE(member->IsInInnerBoard());
  board_.reset();
  EXPECT_FALSE(member->HasBoard());
  EXPECT_FALSE(member->IsInInnerBoard());
}

// A person is found as a member of the board by user id or e-mail, else as a
// contact made once into a feed user under a key of its own.
TEST_F(BoardMembers, FeedUsersByUserIdOrEmail) {
  struct Case {
    std::string user_id;
    std::string email;
    std::string found;  // the member's sequence, else its item id; "" for none
  } const cases[] = {
      {"U2", "", "2"},
      {"", "bob@example.test", "2"},
      {"U8", "", "U8_FEED_BOARD_USER"},
      {"", "eve@example.test", "eve@example.test_FEED_BOARD_USER"},
      {"U8", "eve@example.test", "U8_FEED_BOARD_USER"},
      {"U7", "", "16"},
      {"U9", "nobody@example.test", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_id + "/" + c.email);
    CQVBoardUserPtr member = board_->GetBoardUserByUserId(c.user_id, c.email);
    const std::string found = !member ? "" : member->GetSequence() ? std::to_string(member->GetSequence())
                                                                    : member->GetId();
    EXPECT_EQ(found, c.found);
    if (!member || member->GetSequence()) continue;
    // Made once: the same object the next time, and reachable by its id.
    EXPECT_EQ(board_->GetBoardUserByUserId(c.user_id, c.email), member);
    EXPECT_EQ(board_->GetFeedBoardUser(c.found), member);
    EXPECT_EQ(board_->GetItemObject(c.found), member);
  }
  EXPECT_EQ(board_->GetBoardUserByUserId("U2"), board_->GetBoardUserBySequence(2));
}

TEST_F(BoardMembers, MyselfByTheFirstFieldTheUserHolds) {
  struct Case {
    uint64_t sequence;
    bool myself;
  } cases[] = {
      {1, true},    // same id
      {2, false},   // other id
      {8, true},    // no id: same e-mail
      {9, false},   // facebook id only, another one
      {4, false},   // a team whose group is not loaded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    EXPECT_EQ(Member(c.sequence)->IsMyself(), c.myself);
  }
}

TEST_F(BoardMembers, PicturesComeFromTheRightRecordAndPath) {
  qvusertest::FakeUserHost host;  // records the downloads
  struct Case {
    uint64_t sequence;
    const char* property;
    const char* key;  // "" when no download
    const char* url;
    long result;
  } cases[] = {
      {12, "picture", "H7", "/board/B1/user/12/7", QV_RESULT_PENDING},
      {12, "picture2x", "H7", "/board/B1/user/12/7", QV_RESULT_PENDING},
      {12, "picture4x", "U12_9", "/board/B1/user/12/9", QV_RESULT_PENDING},
      {1, "picture", "MYHASH", "/user/41", QV_RESULT_PENDING},  // no record of its own: the signed-in user's
      {6, "picture2x", "U6_9", "/user/contact/30/9", QV_RESULT_PENDING},
      {6, "picture", "U6_9", "/user/contact/30/9", QV_RESULT_PENDING},
      {13, "picture", "robot_12", "/images/robot/12abc", QV_RESULT_PENDING},
      {14, "picture", "svc x", "/images/service/svc%20x.png", QV_RESULT_PENDING},
      {2, "picture", "", "", QV_RESULT_FAILED},  // nothing to fetch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sequence) + " " + c.property);
    host.downloads.clear();
    long result = QV_RESULT_ANSWERED;
    EXPECT_EQ(Read(c.sequence, c.property, &result).StringValue(), "");
    EXPECT_EQ(result, c.result);
    if (*c.key) {
      ASSERT_EQ(host.downloads.size(), 1u);
      EXPECT_EQ(host.downloads[0].key, c.key);
      EXPECT_EQ(host.downloads[0].url, c.url);
    } else {
      EXPECT_TRUE(host.downloads.empty());
    }
  }
  // A cached file answers at once.
  host.download_result = QV_RESULT_ANSWERED;
  host.cached_path = "/cache/H7";
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(Read(12, "picture", &result).StringValue(), "/cache/H7");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
}

// A board opened through a view token fetches its members' pictures with the
// token, whichever path the picture comes from.
TEST_F(BoardMembers, PicturesOfABoardOpenedByViewTokenCarryTheToken) {
  qvusertest::FakeUserHost host;
  board_->SetViewToken("V T&");
  struct Case {
    uint64_t sequence;
    const char* property;
    const char* url;
  } cases[] = {
      {12, "picture", "/board/B1/user/12/7?t=V%20T%26"},
      {1, "picture", "/user/41?t=V%20T%26"},
      {6, "picture", "/user/contact/30/9?t=V%20T%26"},
      {13, "picture", "/images/robot/12abc?t=V%20T%26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sequence) + " " + c.property);
    host.downloads.clear();
    long result = QV_RESULT_ANSWERED;
    Read(c.sequence, c.property, &result);
    EXPECT_EQ(result, QV_RESULT_PENDING);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, c.url);
  }
}

// A member's picture and the board's cover read while their file is not here
// yet: each read waits for the download and is answered once when it ends.
TEST_F(BoardMembers, ReadsThatWaitForADownloadAreAnsweredOnceWhenItEnds) {
  qvusertest::FakeUserHost host;
  struct Case {
    const char* name;
    bool cover;  // the board's cover, else member 12's picture
    const char* key;
    const char* property;
    bool downloaded;  // else the download fails
  } const cases[] = {
      {"a member's picture, downloaded", false, "H7", "picture", true},
      {"a member's picture, failed", false, "H7", "picture", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = std::make_shared<Json::Value>();
    QVJsonUtility::ParseJson(std::string(R"({"request_id":"p1","type":"RETRIEVE_PROPERTY","object_id":"B1","data":{"properties":[")") +
                                 c.property + R"(","name"]}})",
                             *request);
    auto response = std::make_shared<Json::Value>();
    const JsonRequestParameters params(request);
    const long result = c.cover ? board_->HandleSdkRequest(params, request, response)
                                : Member(12)->HandleSdkRequest(params, request, response);
    EXPECT_EQ(result, QV_RESULT_PENDING);
    EXPECT_EQ((*response)["code"].asString(), "RESPONSE_PENDING");
    core_.TakePosted();
    const std::shared_ptr<CQVUser> me = core_.Manager().GetCurrentUser();
    const auto end = [&] {
      if (c.downloaded) {
        me->OnResourceDownloadReady(c.key, "/cache/file.png", "");
      } else {
        me->OnResourceDownloadError(c.key, 404, 0, "", "");
      }
    };
    end();
    const auto posted = core_.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "p1");
    if (c.downloaded) {
      EXPECT_EQ(posted[0].second["data"]["properties"][c.property].asString(), "/cache/file.png");
    } else {
      EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_FAILED");
      EXPECT_EQ(posted[0].second["error"]["detail_code"].asInt(), 404);
    }
    // A second end of the download answers nobody.
    end();
    EXPECT_TRUE(core_.TakePosted().empty());
  }
}

TEST_F(BoardMembers, ServiceNameThatIsNoPlainFileNameIsRefusedByTheDownloads) {
  // The real resource manager takes cache names of one plain path component:
  // the read fails now instead of waiting for ever.
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(Read(15, "picture", &result).StringValue(), "");
  EXPECT_EQ(result, QV_RESULT_FAILED);
}

TEST(SplitString, DropsEveryEmptyPart) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> parts;
  } cases[] = {
      {"/a//b/", "/", {"a", "b"}},
      {"abc", "/", {"abc"}},
      {"", "/", {}},
      {"///", "/", {}},
      {"a.b-c", ".-", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitString(c.text, c.separators), c.parts);
  }
}

// The member requests against a recording stand-in of the server.
class MemberRequests : public ::testing::Test {
 protected:
  long Call(const std::string& json) { return fake_.Call(*member_, json); }
  std::string LastAnswer(const std::string& request_id) {
    const auto answers = fake_.AnswersOf(request_id);
    return answers.empty() ? "<none>" : qvusertest::Compact(*answers.back());
  }
  qvtest::FakeObjectMgr fake_;
  CQVBoardPtr board_ = MakeTestBoard(kBoard);
  CQVBoardUserPtr member_ = std::make_shared<CQVBoardUser>(board_, 2, "");
};

TEST_F(MemberRequests, AccessTypeMustBeADeclaredIntegerElseNothingIsSent) {
  struct Case {
    const char* value;
    bool sent;
  } cases[] = {
      {"200", true}, {"0", true}, {"300", true},
      {"\"200\"", false}, {"-1", false}, {"200.5", false}, {"150", false}, {"4294967496", false},
      {"null", false}, {"true", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string id = "a" + std::to_string(index++);
    const size_t before = fake_.sent().size();
    Call(R"({"request_id":")" + id + R"(","type":"BOARD_UPDATE_USER","data":{"access_type":)" + c.value + "}}");
    EXPECT_EQ(fake_.sent().size() - before, c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_NE(LastAnswer(id).find("\"detail_code\":406"), std::string::npos) << LastAnswer(id);
    }
  }
  ClientRequest sent;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(fake_.SentText(0), &sent));
  EXPECT_EQ(sent.type(), BOARD_REQUEST_SET_ACCESS_TYPE);
  ASSERT_EQ(sent.object().board().users_size(), 1);
  EXPECT_EQ(sent.object().board().users(0).sequence(), 2u);
  EXPECT_EQ(sent.object().board().users(0).type(), BOARD_READ_WRITE);
}

TEST_F(MemberRequests, AnswersFollowTheResponseCodeOnceEach) {
  Call(R"({"request_id":"u1","type":"BOARD_UPDATE_USER","data":{"access_type":100}})");
  Call(R"({"request_id":"d1","type":"BOARD_SET_OWNER_DELEGATE","data":{}})");
  Call(R"({"request_id":"d2","type":"BOARD_SET_OWNER_DELEGATE","data":{"is_owner_delegate":true}})");
  ASSERT_EQ(fake_.sent().size(), 3u);
  EXPECT_NE(fake_.SentText(1).find("is_owner_delegate: false"), std::string::npos) << fake_.SentText(1);
  EXPECT_NE(fake_.SentText(2).find("BOARD_REQUEST_SET_OWNER_DELEGATE"), std::string::npos);
  // A success without a board object is as final as one with it.
  fake_.Respond(0, "code: RESPONSE_SUCCESS");
  fake_.Respond(1, "code: RESPONSE_ERROR_INVALID_REQUEST message: \"no\"");
  fake_.Respond(2, "code: RESPONSE_ERROR_INVALID_REQUEST detail_code: EXCEED_BOARD_USERS_MAX message: \"no\"");
  EXPECT_NE(LastAnswer("u1").find("RESPONSE_SUCCESS"), std::string::npos);
  EXPECT_NE(LastAnswer("d1").find("\"detail_code\":400"), std::string::npos) << LastAnswer("d1");
  EXPECT_NE(LastAnswer("d2").find("\"detail_code\":120"), std::string::npos) << LastAnswer("d2");
  Call(R"({"request_id":"l1","type":"RETRIEVE_LIST","data":{"property":"files"}})");
  Call(R"({"request_id":"x1","type":"UPDATE"})");
  EXPECT_NE(LastAnswer("l1").find("unknown property type"), std::string::npos);
  EXPECT_NE(LastAnswer("x1").find("unsupported request type"), std::string::npos);
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

TEST_F(MemberRequests, FeedUserShowsTheMemberWithItsOwnFieldsOver) {
  BoardUser own;
  own.mutable_user()->set_id("U2");
  own.mutable_user()->set_title("Prof");
  auto feed_user = std::make_shared<CQVBoardUser>(board_, own);
  feed_user->SetFeedUser(true);
  EXPECT_EQ(feed_user->GetSequence(), 0u);
  EXPECT_EQ(feed_user->GetClientUuid().size(), 36u);
  BoardUser delegate = *member_->GetBoardUser();
  delegate.set_is_owner_delegate(true);
  auto member = std::make_shared<CQVBoardUser>(board_, delegate);
  feed_user->UpdateFromMember(member);
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(feed_user->GetProperty("", "", "", "name", result).StringValue(), "Bob B");
  EXPECT_EQ(feed_user->GetProperty("", "", "", "title", result).StringValue(), "Prof");
  EXPECT_FALSE(feed_user->GetBoardUser()->has_is_owner_delegate());
}

}  // namespace

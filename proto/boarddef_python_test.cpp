// A rich cache object through python3-protobuf, generated from the same schema:
// Python reads what we write, and we read back what Python writes.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "boarddef.pb.h"
#include "proto/PBParse.h"
#include "testing/QvPeerProcess.h"

namespace {

// The script runs under python -c, so sys.argv[0] is "-c" and the test's three arguments land in
// argv[1] to argv[3]: the module directory, the input file and the output file. Python
// block-buffers stdout on a pipe, so both prints flush. DONE comes after the with block has closed
// the output, which lets the test read a complete file as soon as it sees that line.
const char kScript[] = R"(
import sys
sys.path.insert(0, sys.argv[1])
import boarddef_pb2
m = boarddef_pb2.CacheObject()
with open(sys.argv[2], "rb") as f:
    m.ParseFromString(f.read())
u, b = m.user, m.board
print("SUMMARY", len(u.boards), u.boards[2].board.name, len(u.contacts), u.contacts[1].user.email,
      u.contacts[1].group.id, len(u.feeds), u.feeds[0].board.comments[0].text, u.timezone,
      u.hashed_pass.hex(), len(b.pages), len(b.pages[0].contents), len(b.comments), len(b.todos),
      b.todos[0].references[0].board.id, len(b.signatures), list(b.signatures[0].signees[0].elements),
      b.signatures[0].signees[0].actor.user.id, b.users[0].group.name, m.session.user_roster[0].user.id,
      m.local_requests[0].client_request.type, m.object_changes[0].object_change.board.revision, flush=True)
m.request_id = "from python"
with open(sys.argv[3], "wb") as f:
    f.write(m.SerializeToString())
print("DONE ok", flush=True)
)";

CacheObject RichCacheObject() {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("U1");
  user->set_name("Ann");
  user->set_os_type(OS_TYPE_MAC_10_10);
  user->set_timezone("Europe/Berlin");
  // The length is passed because the literal holds a zero byte; without it the string would end
  // after \xFF. Python prints the three bytes as ff00fe.
  user->set_hashed_pass(std::string("\xFF\x00\xFE", 3));
  user->add_tokens("t1");
  user->mutable_cap()->set_user_boards_max(50);
  // The declared default is true, so an explicit false has to survive the trip as a set field.
  user->set_enable_digest_emails(false);
  for (int i = 1; i <= 3; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(i);
    entry->set_status(BOARD_INVITED);
    entry->mutable_board()->set_id("B" + std::to_string(i));
    entry->mutable_board()->set_name("board " + std::to_string(i));
    entry->mutable_board()->set_total_pages(10 * i);
  }
  for (int i = 1; i <= 2; ++i) {
    UserContact* contact = user->add_contacts();
    contact->set_sequence(i);
    contact->set_status(CONTACT_PENDING);
    contact->mutable_user()->set_id("C" + std::to_string(i));
    contact->mutable_user()->set_email("c" + std::to_string(i) + "@example.org");
    contact->mutable_group()->set_id("G" + std::to_string(i));
  }
  for (int i = 1; i <= 2; ++i) {
    ObjectFeed* feed = user->add_feeds();
    feed->set_sequence(i);
    feed->set_type(FEED_BOARD_COMMENT);
    feed->mutable_actor()->set_id("U1");
    BoardComment* comment = feed->mutable_board()->add_comments();
    comment->set_text("hello " + std::to_string(i));
    comment->set_x(-5);
  }
  user->add_groups()->mutable_group()->mutable_group_caps()->set_has_saml(false);

  Board* board = object.mutable_board();
  board->set_id("B1");
  board->set_revision(7);
  for (int i = 1; i <= 2; ++i) {
    BoardPage* page = board->add_pages();
    page->set_sequence(i);
    page->set_page_type(PAGE_TYPE_PDF);
    page->add_contents()->set_svg_tag("<path/>");
    page->add_contents()->mutable_creator()->mutable_user()->set_id("U1");
    page->add_resources()->set_hash("h" + std::to_string(i));
    page->add_comments()->set_rich_text("[b]x[/b]");
    page->add_tags()->set_name("TYPE");
  }
  board->add_comments()->set_text("first");
  board->add_comments()->mutable_roster()->mutable_user()->set_id("U2");
  BoardTodo* todo = board->add_todos();
  todo->set_name("do it");
  todo->mutable_assignee()->mutable_user()->set_id("U2");
  todo->add_references()->mutable_board()->set_id("B1");
  todo->add_reminders()->set_reminder_time(1700000000000);
  BoardSignature* signature = board->add_signatures();
  signature->set_status(SIGNATURE_STATUS_IN_PROGRESS);
  signature->set_sign_by_order(false);
  BoardSignee* signee = signature->add_signees();
  // Two values in an unpacked repeated field, which Python must hand back in order as [3, 5].
  signee->add_elements(3);
  signee->add_elements(5);
  signee->mutable_actor()->mutable_user()->set_id("U3");
  signature->add_pages()->set_sequence(9);
  board->add_users()->mutable_group()->set_name("Team");
  board->add_transactions()->add_steps()->set_action_style(ACTION_STYLE_CHECKBOX);

  ActionObject* session = object.mutable_session();
  session->set_board_id("B1");
  session->set_session_status(SESSION_STARTED);
  session->add_user_roster()->mutable_user()->set_id("U4");
  // Creating the sub-message without setting a field marks it present but empty; the comparison at
  // the end tells that from an absent one.
  session->mutable_ds_conf();
  object.add_local_requests()->mutable_client_request()->set_type(BOARD_REQUEST_CREATE_TODO);
  object.add_object_changes()->mutable_object_change()->mutable_board()->set_revision(8);
  return object;
}

TEST(BoardDefPython, RichCacheObjectRoundTrips) {
  const std::string dir = qvtest::MakeTempDir("python");
  const CacheObject object = RichCacheObject();
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before Python starts.
  std::ofstream(dir + "/in.pb", std::ios::binary) << object.SerializeAsString();

  qvtest::QvPeerProcess python;
  ASSERT_TRUE(
      python.Start({qvtest::kPython, "-c", kScript, QV_SCHEMA_PYTHON_DIR, dir + "/in.pb", dir + "/out.pb"}));
  EXPECT_EQ(
      python.WaitForLine("SUMMARY "),
      "3 board 3 2 c2@example.org G2 2 hello 1 Europe/Berlin ff00fe 2 2 2 1 B1 1 [3, 5] U3 Team U4 2270 8");
  // Waiting here keeps the read of out.pb from racing with Python's write.
  ASSERT_EQ(python.WaitForLine("DONE "), "ok");

  std::ifstream in(dir + "/out.pb", std::ios::binary);
  CacheObject back;
  ASSERT_TRUE(PBParse::FromStream(in, &back));
  CacheObject expected = object;
  expected.set_request_id("from python");
  std::string diff;
  google::protobuf::util::MessageDifferencer differ;
  differ.ReportDifferencesToString(&diff);
  EXPECT_TRUE(differ.Compare(expected, back)) << diff;
  // Both sides are serialised by the C++ runtime, so the result does not depend on the order in
  // which Python wrote its fields.
  EXPECT_EQ(back.SerializeAsString(), expected.SerializeAsString());
}

}  // namespace

// bench-libs: qvcore
// The popup's first read of the signed-in user's binder list at 5,000
// binders: "RETRIEVE_TIMELINE_V1" with the five properties a row shows,
// subscribed, with the organisation's public boards, on a user that has not
// been read before and whose heap a child process has shared, as in the
// client; and the answer written as the text the core hands the client.
// Both are timed by the main thread's own processor time, which a loaded
// machine does not stretch as it does wall time ("read_ms", "text_ms");
// "entries" is the answer's length.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bench/AloneMedian.h"
#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/user/CQVUser.h"

namespace {

constexpr int kBoards = 5000;
// Every tenth binder is shared with a team of the user's; every fiftieth is a
// meeting scheduled to end far ahead, not started.
constexpr int kTeamEvery = 10;
constexpr int kMeetEvery = 50;
constexpr uint64_t kFarAhead = 4102444800000;  // 2100, in ms since 1970
constexpr char kRequest[] = R"({"request_id":"timeline","type":"RETRIEVE_TIMELINE_V1","object_id":"U1",
  "data":{"properties":["last_feed_timestamp","is_meet","status","feed_unread_count","is_org_public_board"]},
  "options":{"is_subscribe":true,"show_org_public_board":true}})";

// The generated account the client's whole-program bench signs in to: each
// binder unread, with three members and a last comment.
CacheObject UserWithBoards() {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("U1");
  user->set_revision(1);
  UserGroup* team = user->add_groups();
  team->set_sequence(1);
  team->set_status(GROUP_MEMBER);
  team->mutable_group()->set_id("T1");
  team->mutable_group()->set_type(GROUP_TYPE_TEAM);
  const char* const kMembers[] = {"U1", "U2", "U3"};
  for (int i = 1; i <= kBoards; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(100 + i);
    entry->set_status(BOARD_MEMBER);
    entry->set_type(BOARD_READ_WRITE);
    entry->set_feed_unread_count(1 + i % 9);
    Board* board = entry->mutable_board();
    board->set_id("B" + std::to_string(i));
    board->set_name("Board " + std::to_string(i));
    if (i % kTeamEvery == 0) {
      entry->set_is_group(true);
      BoardUser* group = board->add_users();
      group->set_sequence(1);
      group->mutable_group()->set_id("T1");
    }
    for (int m = 0; m < 3; ++m) {
      BoardUser* member = board->add_users();
      member->set_sequence(2 + m);
      member->set_type(m == 0 ? BOARD_OWNER : BOARD_READ_WRITE);
      member->mutable_user()->set_id(kMembers[m]);
      member->mutable_user()->set_name(std::string("Member ") + kMembers[m]);
    }
    const uint64_t stamp = 1797000000000ULL + static_cast<uint64_t>((i * 7919) % kBoards) * 60000;
    BoardComment* comment = board->add_comments();
    comment->set_sequence(20);
    comment->set_text("Note " + std::to_string(i) + " on " + board->name());
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(10);
    feed->set_type(FEED_BOARD_COMMENT);
    feed->set_timestamp(stamp);
    feed->mutable_actor()->set_id(kMembers[1 + i % 2]);
    *feed->mutable_board()->add_comments() = *comment;
    if (i % kMeetEvery == 0) {
      board->set_islive(true);
      ActionObject* session = board->add_sessions()->mutable_session();
      session->set_session_key(std::to_string(i));
      session->set_session_status(SESSION_SCHEDULED);
      session->set_scheduled_end_time(kFarAhead);
    }
  }
  return object;
}

std::shared_ptr<CQVUser> MakeUser(const CacheObject& object) {
  auto holder = std::make_shared<PBObject>("user");
  holder->SetObject(object, true);
  auto user = std::make_shared<CQVUser>(holder, nullptr);
  user->Initialize();
  return user;
}

// A child process made and ended, as the client's web engine does after the
// sign-in: the kernel then write-protects every page of the heap, and the
// first write to each page faults, as the client's first read after the
// sign-in finds them.
void LeaveHeapToBeCopied() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
}

void BM_TimelineRead(benchmark::State& state) {
  const CacheObject object = UserWithBoards();
  Json::Value parsed;
  QVJsonUtility::ParseJson(kRequest, parsed);
  double read_seconds = 0;
  double text_seconds = 0;
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<CQVUser> user = MakeUser(object);
    LeaveHeapToBeCopied();
    auto request = std::make_shared<Json::Value>(parsed);
    auto response = std::make_shared<Json::Value>();
    state.ResumeTiming();
    const double start = qvbench::ThreadSeconds();
    user->HandleSdkRequest(JsonRequestParameters(request), request, response);
    const double read = qvbench::ThreadSeconds();
    const std::string text = QVJsonUtility::WriteJson(*response);
    const double written = qvbench::ThreadSeconds();
    benchmark::DoNotOptimize(text.data());
    read_seconds += read - start;
    text_seconds += written - read;
    entries = (*response)["data"]["boards"].size();
    state.PauseTiming();
    user.reset();
    state.ResumeTiming();
  }
  // The meetings have not started: the timeline leaves them out.
  if (entries != static_cast<size_t>(kBoards - kBoards / kMeetEvery)) {
    state.SkipWithError("the answer lacks binders");
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["read_ms"] = 1000 * read_seconds / static_cast<double>(state.iterations());
  state.counters["text_ms"] = 1000 * text_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimelineRead)->Unit(benchmark::kMillisecond);

}  // namespace

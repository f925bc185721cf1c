// bench-libs: qvcore
// A live meeting on a large board: one timer tick with 5,000 members and
// 1,000 participants, beside 500 members and 100 participants (a tick with
// nothing new does no work that grows with the meeting; one after a change
// keeps the invitees current, every member matched against the participants,
// and should grow with the members, not with members times participants);
// and the merge of an update that changes all of 1,000 participants, beside
// parsing that update from the wire.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/AloneMedian.h"
#include "bench/GrowthLimit.h"
#include "boarddef.pb.h"
#include "core/meet/CQVMeet.h"
#include "core/object/PBObject.h"
#include "testing/fakes/FakeMeetHost.h"

namespace {

CQVMeetPtr MeetingOf(int members, int participants) {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id("B1");
  for (int i = 1; i <= members; ++i) {
    BoardUser* member = board->add_users();
    member->set_sequence(i);
    member->set_status(BOARD_MEMBER);
    member->mutable_user()->set_id("U" + std::to_string(i));
    member->mutable_user()->set_email("u" + std::to_string(i) + "@example.test");
  }
  auto holder = std::make_shared<PBObject>("B1");
  holder->SetObject(object, true);
  auto meet = std::make_shared<CQVMeet>(holder);
  ActionObject session;
  session.set_board_id("B1");
  session.set_session_key("K1");
  for (int i = 1; i <= participants; ++i) {
    ActionUserRoster* roster = session.add_user_roster();
    roster->set_id("R" + std::to_string(i));
    roster->set_sequence(i);
    roster->mutable_user()->set_id("U" + std::to_string(i));
  }
  meet->SetMeetContent(session);
  meet->InitializeMeet();
  return meet;
}

ActionObject UpdateOfAll(int participants) {
  ActionObject update;
  for (int i = 1; i <= participants; ++i) {
    ActionUserRoster* roster = update.add_user_roster();
    roster->set_id("R" + std::to_string(i));
    roster->set_sequence(i);
    roster->mutable_audio_status()->set_is_in_session(true);
    roster->mutable_audio_status()->set_ssrc(i);
  }
  return update;
}

void BM_MeetTick(benchmark::State& state) {
  qvtest::FakeMeetHost host;
  const int members = static_cast<int>(state.range(0));
  CQVMeetPtr meet = MeetingOf(members, members / 5);
  for (auto _ : state) meet->OnTimer(nullptr);
  state.counters["members"] = members;
}
BENCHMARK(BM_MeetTick)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Each size ticked alone, the median of five rounds ("AloneMedian.h") in the
// ticking thread's own processor time: a large meeting ticked between small
// ticks would evict the small one's data, and other programs on the machine
// take turns at the processor. "changed_vs_500" is a 5,000-member tick's time
// over a 500-member tick's when the session changed since the last tick, so
// that the tick walks every member and invitee again: 10 when it grows with
// the members alone, 100 when it grows with their square, and above 20 the
// bench fails: a busy machine's shared caches took a quiet 10 to 13.9. "roster_changed_vs_500" is
// the same when a participant's roster changed, so that every member is
// matched against the participants anew; "vs_500" when nothing changed, and
// the tick touches no member.
void BM_MeetTickGrowth(benchmark::State& state) {
  qvtest::FakeMeetHost host;
  ActionObject session_change;
  session_change.set_revision(4);
  ActionObject roster_change;
  ActionUserRoster* roster = roster_change.add_user_roster();
  roster->set_id("R1");
  roster->set_sequence(1);
  roster->mutable_audio_status()->set_is_in_session(true);
  const auto tick_seconds = [](int members, const ActionObject* change) {
    CQVMeetPtr meet = MeetingOf(members, members / 5);
    meet->OnTimer(nullptr);
    const auto tick = [&] {
      if (change) meet->OnMeetUpdate(*change);
      meet->OnTimer(nullptr);
    };
    return qvbench::AloneMedianSeconds(tick, qvbench::RunsTaking(tick, 0.02));
  };
  const auto growth = [&](const ActionObject* change) {
    return tick_seconds(5000, change) / tick_seconds(500, change);
  };
  double quiet = 0;
  double changed = 0;
  double roster_changed = 0;
  for (auto _ : state) {
    quiet = growth(nullptr);
    changed = growth(&session_change);
    roster_changed = growth(&roster_change);
  }
  state.counters["vs_500"] = quiet;
  state.counters["changed_vs_500"] = changed;
  state.counters["roster_changed_vs_500"] = roster_changed;
  qvbench::FailAboveLimit(state, changed, 20, "a tick of 5,000 members after a change costs", "one of 500");
}
BENCHMARK(BM_MeetTickGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MeetRosterUpdate(benchmark::State& state) {
  qvtest::FakeMeetHost host;
  CQVMeetPtr meet = MeetingOf(1000, 1000);
  const ActionObject update = UpdateOfAll(1000);
  for (auto _ : state) meet->OnMeetUpdate(update);
  state.counters["updates/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeetRosterUpdate)->Unit(benchmark::kMicrosecond);

void BM_ParseRosterUpdate(benchmark::State& state) {
  const std::string wire = UpdateOfAll(1000).SerializeAsString();
  for (auto _ : state) {
    ActionObject parsed;
    benchmark::DoNotOptimize(parsed.ParseFromString(wire));
  }
  state.counters["updates/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseRosterUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

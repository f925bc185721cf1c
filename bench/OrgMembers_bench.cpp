// bench-libs: qvcore
// An organisation of 20,000 members: the merge of a push of 1,000 changed
// members into its member objects, beside the holder's merge of that push
// alone; and a member looked up by e-mail, beside a hash-map look-up.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/object/PBObject.h"
#include "core/reflection/CCacheProto.h"

namespace {

constexpr int kMembers = 20000;
constexpr int kChanged = 1000;

std::string Email(int i) { return "member" + std::to_string(i) + "@example.test"; }

CacheObject Organisation() {
  CacheObject object;
  Group* group = object.mutable_group();
  group->set_id("ORG");
  group->set_type(GROUP_TYPE_ORG);
  for (int i = 1; i <= kMembers; ++i) {
    GroupUser* member = group->add_members();
    member->set_sequence(i);
    member->set_revision(1);
    member->set_status(GROUP_MEMBER);
    member->set_type(GROUP_MEMBER_ACCESS);
    member->mutable_user()->set_id("U" + std::to_string(i));
    member->mutable_user()->set_email(Email(i));
    member->mutable_user()->set_first_name("Member");
  }
  return object;
}

// 1,000 members spread over the organisation, renamed at that revision.
CacheObject Push(uint64_t revision) {
  CacheObject push;
  Group* group = push.mutable_group();
  group->set_id("ORG");
  for (int i = 0; i < kChanged; ++i) {
    GroupUser* member = group->add_members();
    member->set_sequence(1 + i * (kMembers / kChanged));
    member->set_revision(revision);
    member->mutable_user()->set_first_name("Renamed " + std::to_string(revision));
  }
  return push;
}

struct Loaded {
  Loaded() : holder(std::make_shared<PBObject>("ORG")) {
    holder->SetObject(Organisation(), true);
    group = std::make_shared<CQVGroup>(holder);
    std::vector<CQVGroupUserPtr> members;
    group->GetGroupUsers(members);
  }
  // The holder's merge, as the disk cache merges a push.
  void Merge(const CacheObject& push) {
    CacheObject merged = holder->GetObject();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    holder->SetObject(merged, true);
  }
  std::shared_ptr<PBObject> holder;
  std::shared_ptr<CQVGroup> group;
};

// Argument 0: the holder's merge alone; 1: the holder's and the member objects'.
void BM_MergeOfPush(benchmark::State& state) {
  Loaded loaded;
  const bool objects = state.range(0) == 1;
  uint64_t revision = 1;
  for (auto _ : state) {
    const CacheObject push = Push(++revision);
    loaded.Merge(push);
    if (objects) loaded.group->OnObjectUpdate(push);
  }
  state.SetLabel(objects ? "1,000 changed members into 20,000: holder and member objects"
                         : "1,000 changed members into 20,000: the holder alone");
}
BENCHMARK(BM_MergeOfPush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetGroupUserByEmail(benchmark::State& state) {
  Loaded loaded;
  int i = 0;
  for (auto _ : state) {
    i = i % kMembers + 1;
    benchmark::DoNotOptimize(loaded.group->GetGroupUser("", Email(i)));
  }
  state.SetLabel("among 20,000 members");
}
BENCHMARK(BM_GetGroupUserByEmail)->Unit(benchmark::kMicrosecond);

void BM_HashMapByEmail(benchmark::State& state) {
  std::unordered_map<std::string, int> by_email;
  for (int i = 1; i <= kMembers; ++i) by_email.emplace(Email(i), i);
  int i = 0;
  for (auto _ : state) {
    i = i % kMembers + 1;
    benchmark::DoNotOptimize(by_email.find(Email(i)));
  }
  state.SetLabel("the same look-up in a hash map");
}
BENCHMARK(BM_HashMapByEmail)->Unit(benchmark::kMicrosecond);

}  // namespace

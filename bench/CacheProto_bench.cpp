// bench-libs: qvcore
// Reading 100 properties by name through reflection from a large User (5,000
// boards, every singular field set), as business objects answer property
// names that are not their own keys.
#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <string>

#include "boarddef.pb.h"
#include "core/reflection/CCacheProto.h"

namespace {

// Walks the descriptor instead of naming fields, so a singular string, uint64 or bool field added
// to User later is filled without a change here. Other singular types stay unset, and repeated
// fields are skipped because SetString and its siblings work on singular fields alone.
User LargeUser() {
  User user;
  const google::protobuf::Descriptor* type = user.GetDescriptor();
  const google::protobuf::Reflection* reflection = user.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* field = type->field(i);
    if (field->is_repeated()) continue;
    switch (field->cpp_type()) {
      case google::protobuf::FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(&user, field, "value of " + field->name());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT64:
        // The field's index makes the value distinct: index 4 gets 1004.
        reflection->SetUInt64(&user, field, 1000 + i);
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(&user, field, true);
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < 5000; ++i) {
    UserBoard* entry = user.add_boards();
    entry->set_sequence(i + 1);
    entry->set_revision(i + 1);
    entry->mutable_board()->set_id("board-" + std::to_string(i));
    entry->mutable_board()->set_name("Board " + std::to_string(i));
  }
  return user;
}

// 100 names: the user's field names in turn, an unknown name among them.
std::list<std::string> Names(const User& user) {
  std::list<std::string> names;
  const google::protobuf::Descriptor* type = user.GetDescriptor();
  // The loop counts names, not fields: i runs past the last field and the modulo wraps it, so a
  // type of 40 fields would give each name at least twice. Repeated fields are listed too.
  for (int i = 0; names.size() < 99; ++i) names.push_back(type->field(i % type->field_count())->name());
  names.push_back("no_such_property");
  return names;
}

void BM_GetFieldValues100(benchmark::State& state) {
  const User user = LargeUser();
  const std::list<std::string> names = Names(user);
  for (auto _ : state) {
    // Made anew in each iteration, so a pass starts from an empty map and not from the last one's
    // values.
    std::map<std::string, CQVVariant> values;
    CCacheProto::GetFieldValues(names, values, user);
    benchmark::DoNotOptimize(values);
  }
  // Counts names rather than calls, 100 per iteration here and in the one-by-one benchmark, so
  // their item rates compare directly.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_GetFieldValue100(benchmark::State& state) {
  const User user = LargeUser();
  const std::list<std::string> names = Names(user);
  for (auto _ : state) {
    for (const std::string& name : names) {
      CQVVariant value;
      CCacheProto::GetFieldValue(name, value, user);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

}  // namespace

BENCHMARK(BM_GetFieldValues100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetFieldValue100)->Unit(benchmark::kMicrosecond);

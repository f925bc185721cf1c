/*
 * Exercises CCacheProto's reads by name, revisioned merges, deltas since a revision, change sets
 * and field paths on real schema messages. Messages are written as protobuf text, turned into
 * objects by Parse, passed to one call and compared whole by ExpectEqual, so a field that should
 * have stayed out fails a test as surely as a missing one. Tables of cases drive the rules that
 * vary by input, while single tests cover call sequences, counters and exceptions. Refused calls
 * are checked through Diagnostics, which returns what was written to standard error, so the exact
 * wording and order of those messages is part of what is tested.
 */
#include "core/reflection/CCacheProto.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/reflection/CCacheProtoAssignments.h"

namespace {

using google::protobuf::Message;

// A text that does not parse is reported with EXPECT_TRUE, which does not stop the test: the
// caller goes on with whatever the message then holds. When a case fails, look for this report
// first, since the mismatch after it may only be a consequence of a mistyped field name.
template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

// The output has the same syntax that Parse reads, so the actual message shown by a failure can be
// compared directly with the text of a case.
std::string Show(const Message& message) {
  std::string text;
  google::protobuf::TextFormat::PrintToString(message, &text);
  return text;
}

// Equals is strict about presence: a field set to its default differs from an unset one, so
// `is_deleted: false` in an expected text is a real demand. Repeated fields are compared in order,
// which is how the merge cases check where an element was inserted.
void ExpectEqual(const Message& actual, const Message& expected) {
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(actual, expected))
      << "actual:\n"
      << Show(actual) << "expected:\n"
      << Show(expected);
}

// Lines written to the standard error stream while `run` runs.
template <class F>
std::string Diagnostics(F run) {
  // Only one capture of standard error can be open at a time, so `run` must not call Diagnostics
  // itself. Expectations may be placed inside `run`, as several tests below do.
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// ---- Reads by name ----

struct ReadCase {
  const char* name;
  // The expected m_nType, checked apart from the value so that a wrong kind is reported as such.
  int kind;
  CQVVariant expected;  // compared by kind and the matching member
};

class GetFieldValue : public testing::TestWithParam<ReadCase> {};

// One User serves every case, so a new case must either use a field set here or expect a schema
// default. The picture value is the largest uint64, which would come out as -1 if it passed
// through a signed number.
TEST_P(GetFieldValue, ReadsTheSchemaFieldOfThatName) {
  const ReadCase& c = GetParam();
  User user = Parse<User>(R"(id: "u1" online: true type: USER_TYPE_AGENT picture: 18446744073709551615
                            cap { user_boards_max: 3 } tokens: "t1")");
  // The length is given because the value has a zero byte inside: built from a plain C string it
  // would end after "a", and the case could not show that all 3 bytes survive the read.
  user.set_hashed_pass(std::string("a\0b", 3));
  // Starts empty, so the cases for lists and unknown names can tell that the read put nothing into
  // it.
  CQVVariant value;
  CCacheProto::GetFieldValue(c.name, value, user);
  EXPECT_EQ(value.m_nType, c.kind);
  EXPECT_EQ(value, c.expected);
}

// Signed and unsigned 64-bit numbers share VARIANT_TYPE_INT64 and differ only in the sign mark, so
// expected values for uint64 fields are made through SetUInt64 instead of leaving the sign to
// constructor overloading.
CQVVariant Unsigned(uint64_t value) {
  CQVVariant variant;
  variant.SetUInt64(value);
  return variant;
}

// The field name doubles as the test name, so each name may appear once and may hold only letters,
// digits and underscores, as gtest requires. "Id" against "id" shows that the look-up is
// case-sensitive, and "cap" shows that a singular sub-message reads as an empty string, which is a
// value of string kind and not the empty kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldValue,
    testing::Values(ReadCase{"id", VARIANT_TYPE_STRING, CQVVariant(std::string("u1"))},
                    ReadCase{"online", VARIANT_TYPE_BOOL, CQVVariant(true)},
                    // An enum gives its number, not its name.
                    ReadCase{"type", VARIANT_TYPE_INT32, CQVVariant(int32_t{30})},
                    // Unset: the schema default, not "no value".
                    ReadCase{"revision", VARIANT_TYPE_INT64, Unsigned(0)},
                    ReadCase{"timezone", VARIANT_TYPE_STRING, CQVVariant(std::string("America/Los_Angeles"))},
                    ReadCase{"picture", VARIANT_TYPE_INT64, Unsigned(UINT64_MAX)},
                    ReadCase{"hashed_pass", VARIANT_TYPE_STRING, CQVVariant(std::string("a\0b", 3))},
                    ReadCase{"cap", VARIANT_TYPE_STRING, CQVVariant(std::string())},
                    // Not a singular field, or no field at all: the value stays empty.
                    ReadCase{"tokens", VARIANT_TYPE_EMPTY, CQVVariant()},
                    ReadCase{"Id", VARIANT_TYPE_EMPTY, CQVVariant()},
                    ReadCase{"no_such_field", VARIANT_TYPE_EMPTY, CQVVariant()}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Reads a negative int64 and then a uint64 into the same variant. The kind is the same for both,
// so a caller that needs the number's sign has to ask IsSigned.
TEST(CCacheProto, SignedFieldsStaySigned) {
  BoardComment comment;
  comment.set_x(-5);
  CQVVariant value;
  CCacheProto::GetFieldValue("x", value, comment);
  EXPECT_EQ(value.m_nType, VARIANT_TYPE_INT64);
  EXPECT_TRUE(value.IsSigned());
  EXPECT_EQ(value.Int64Value(), -5);

  // The variant still holds -5 as a signed number here, so this read must also reset the sign mark
  // and not just store the new number.
  CCacheProto::GetFieldValue("revision", value, comment);
  EXPECT_FALSE(value.IsSigned());
}

// The map is filled without overwriting: an entry that is already there wins over the message's
// own value.
TEST(CCacheProto, GetFieldValuesKeepsValuesAlreadyInTheMap) {
  User user = Parse<User>(R"(id: "u1" name: "Ann")");
  std::map<std::string, CQVVariant> values{{"name", CQVVariant(std::string("kept"))}};
  // Four names give three entries. "id" is asked for twice but stored once, "name" keeps its
  // earlier value although the user is called Ann, and "nothing", which is no field, still gets an
  // entry holding an empty variant.
  CCacheProto::GetFieldValues({"id", "name", "nothing", "id"}, values, user);
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(values["id"], CQVVariant(std::string("u1")));
  EXPECT_EQ(values["name"], CQVVariant(std::string("kept")));
  EXPECT_EQ(values["nothing"].m_nType, VARIANT_TYPE_EMPTY);
}

// ---- Revisioned merge ----

struct MergeCase {
  const char* name;
  const char* cached;    // Board
  const char* incoming;  // Board
  const char* expected;  // Board
  // Selects ForceMergeRevisionedData for the case. It is last and defaulted so that ordinary cases
  // can leave it out.
  bool force = false;
};

class MergeRevisionedData : public testing::TestWithParam<MergeCase> {};

// The merge changes `cached` in place and takes the incoming board as const. The expected text
// therefore describes the whole cached board after the merge, including the fields the change
// never mentioned.
TEST_P(MergeRevisionedData, MergesByTheRules) {
  const MergeCase& c = GetParam();
  Board cached = Parse<Board>(c.cached);
  const Board incoming = Parse<Board>(c.incoming);
  if (c.force) {
    CCacheProto::ForceMergeRevisionedData(&incoming, &cached);
  } else {
    CCacheProto::MergeRevisionedData(&incoming, &cached);
  }
  ExpectEqual(cached, Parse<Board>(c.expected));
}

// Two gates are at work: a higher revision lets the change in, and a higher local_revision also
// admits ordinary fields. In the first case 6 > 5 and 2 > 1, so name becomes "new", while the
// absent singular description stays. In same_sequence_twice the first page 4 is added with name
// "a"; the second, at 3 > 2 and 2 > 1, adds its description to that same page. In nested_lists
// comment 2 has only a revision, so 2 > 1 replaces it whole and its x: 4 is gone, while comment 1
// keeps 5 against 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRevisionedData,
    testing::Values(
        // Gate by revision.
        MergeCase{
            "newer_with_local_revision",
            R"(id: "b" revision: 5 local_revision: 1 name: "old" description: "kept")",
            R"(revision: 6 local_revision: 2 name: "new" updated_time: 60)",
            R"(id: "b" revision: 6 local_revision: 2 name: "new" description: "kept" updated_time: 60)"},
        MergeCase{"equal_revision_changes_nothing", R"(id: "b" revision: 6 name: "old" updated_time: 1)",
                  R"(revision: 6 local_revision: 9 name: "new" updated_time: 2)",
                  R"(id: "b" revision: 6 name: "old" updated_time: 1)"},
        MergeCase{"older_revision_changes_nothing", R"(id: "b" revision: 6 name: "old")",
                  R"(revision: 5 local_revision: 9 name: "new")", R"(id: "b" revision: 6 name: "old")"},
        // Without a newer local revision only identity, times, revision and
        // revisioned children are taken.
        MergeCase{"no_local_revision_keeps_ordinary_fields",
                  R"(id: "b" revision: 5 local_revision: 3 name: "old"
               pages { sequence: 1 revision: 1 name: "p" })",
                  R"(revision: 6 name: "new" created_time: 10 updated_time: 11
                     pages { sequence: 1 revision: 6 local_revision: 6 name: "q" })",
                  R"(id: "b" revision: 6 local_revision: 3 name: "old" created_time: 10 updated_time: 11
                     pages { sequence: 1 revision: 6 local_revision: 6 name: "q" })"},
        MergeCase{
            "not_newer_local_revision_keeps_ordinary_fields", R"(revision: 5 local_revision: 3 name: "old")",
            R"(revision: 6 local_revision: 3 name: "new")", R"(revision: 6 local_revision: 3 name: "old")"},
        // Deletions.
        MergeCase{"deleted_replaces_whole",
                  R"(id: "b" revision: 5 name: "old" pages { sequence: 1 revision: 1 })",
                  R"(id: "b" revision: 7 is_deleted: true)", R"(id: "b" revision: 7 is_deleted: true)"},
        MergeCase{"deleted_element_replaces_element",
                  R"(revision: 5 pages { sequence: 3 revision: 2 local_revision: 2 name: "x"
                                        comments { sequence: 1 revision: 1 text: "c" } })",
                  R"(revision: 6 pages { sequence: 3 revision: 6 is_deleted: true })",
                  R"(revision: 6 pages { sequence: 3 revision: 6 is_deleted: true })"},
        // Insertion by sequence.
        MergeCase{"descending_arrivals_end_sorted",
                  R"(revision: 1 pages { sequence: 1 revision: 1 } pages { sequence: 3 revision: 1 }
                     pages { sequence: 5 revision: 1 })",
                  R"(revision: 2 pages { sequence: 6 revision: 2 } pages { sequence: 4 revision: 2 }
                     pages { sequence: 2 revision: 2 })",
                  R"(revision: 2 pages { sequence: 1 revision: 1 } pages { sequence: 2 revision: 2 }
                     pages { sequence: 3 revision: 1 } pages { sequence: 4 revision: 2 }
                     pages { sequence: 5 revision: 1 } pages { sequence: 6 revision: 2 })"},
        MergeCase{"empty_list", R"(revision: 1)",
                  R"(revision: 2 pages { sequence: 2 revision: 2 } pages { sequence: 1 revision: 2 })",
                  R"(revision: 2 pages { sequence: 1 revision: 2 } pages { sequence: 2 revision: 2 })"},
        MergeCase{
            "same_sequence_twice_merges_into_one", R"(revision: 1)",
            R"(revision: 2 pages { sequence: 4 revision: 2 local_revision: 1 name: "a" }
                     pages { sequence: 4 revision: 3 local_revision: 2 description: "d" })",
            R"(revision: 2 pages { sequence: 4 revision: 3 local_revision: 2 name: "a" description: "d" })"},
        // Elements created here and not yet acknowledged (sequence 0) stay last.
        MergeCase{"pushed_element_goes_before_local_ones",
                  R"(revision: 1 pages { sequence: 1 revision: 1 } pages { sequence: 3 revision: 1 }
                     pages { client_uuid: "local" })",
                  R"(revision: 2 pages { sequence: 2 revision: 2 }
               pages { sequence: 3 revision: 2 name: "n" local_revision: 1 })",
                  R"(revision: 2 pages { sequence: 1 revision: 1 } pages { sequence: 2 revision: 2 }
                     pages { sequence: 3 revision: 2 local_revision: 1 name: "n" }
                     pages { client_uuid: "local" })"},
        // A pushed element must not land after the local ones: the next push
        // of an element before them would miss it and add it twice.
        MergeCase{"later_pushes_find_their_elements",
                  R"(revision: 1 pages { sequence: 1 revision: 1 } pages { sequence: 3 revision: 1 }
                     pages { sequence: 5 revision: 1 } pages { sequence: 7 revision: 1 }
                     pages { client_uuid: "local" })",
                  R"(revision: 2 pages { sequence: 4 revision: 2 }
               pages { sequence: 7 revision: 2 local_revision: 2 name: "n" })",
                  R"(revision: 2 pages { sequence: 1 revision: 1 } pages { sequence: 3 revision: 1 }
                     pages { sequence: 4 revision: 2 } pages { sequence: 5 revision: 1 }
                     pages { sequence: 7 revision: 2 local_revision: 2 name: "n" }
                     pages { client_uuid: "local" })"},
        // An element the merge takes nothing of leaves no empty element behind.
        MergeCase{"revision_zero_element_is_not_added",
                  R"(revision: 1 pages { sequence: 1 revision: 1 } pages { sequence: 5 revision: 1 })",
                  R"(revision: 2 pages { sequence: 3 name: "no revision" })",
                  R"(revision: 2 pages { sequence: 1 revision: 1 } pages { sequence: 5 revision: 1 })"},
        // Nested lists: page elements are merged field by field, comments and
        // tags (revision only) replaced whole when newer.
        MergeCase{"nested_lists",
                  R"(revision: 1 pages { sequence: 1 revision: 1 local_revision: 1 name: "p"
                       contents { sequence: 1 revision: 1 local_revision: 1 svg_tag: "a"
                                  tags { sequence: 1 revision: 1 name: "t" string_value: "v" } }
                       comments { sequence: 1 revision: 5 text: "five" }
                       comments { sequence: 2 revision: 1 text: "one" x: 4 } })",
                  R"(revision: 2 pages { sequence: 1 revision: 2
                       contents { sequence: 1 revision: 2 local_revision: 2 svg_tag: "b"
                                  tags { sequence: 1 revision: 2 name: "t2" } }
                       contents { sequence: 2 revision: 2 local_revision: 1 svg_tag: "new" }
                       comments { sequence: 1 revision: 4 text: "four" }
                       comments { sequence: 2 revision: 2 text: "two" } })",
                  R"(revision: 2 pages { sequence: 1 revision: 2 local_revision: 1 name: "p"
                       contents { sequence: 1 revision: 2 local_revision: 2 svg_tag: "b"
                                  tags { sequence: 1 revision: 2 name: "t2" } }
                       contents { sequence: 2 revision: 2 local_revision: 1 svg_tag: "new" }
                       comments { sequence: 1 revision: 5 text: "five" }
                       comments { sequence: 2 revision: 2 text: "two" } })"},
        MergeCase{"nested_folders",
                  R"(revision: 1 folders { sequence: 2 revision: 1 local_revision: 1 name: "top"
                       folders { sequence: 3 revision: 1 local_revision: 1 name: "inner" } })",
                  R"(revision: 2 folders { sequence: 2 revision: 2
                       folders { sequence: 4 revision: 2 local_revision: 1 name: "new" }
                       folders { sequence: 3 revision: 2 local_revision: 2 name: "renamed" } })",
                  R"(revision: 2 folders { sequence: 2 revision: 2 local_revision: 1 name: "top"
                       folders { sequence: 3 revision: 2 local_revision: 2 name: "renamed" }
                       folders { sequence: 4 revision: 2 local_revision: 1 name: "new" } })"},
        // Forced merge: no guard, at any depth.
        MergeCase{"force_lowers_the_revision",
                  R"(revision: 9 local_revision: 9 name: "old" todos { sequence: 1 revision: 9 name: "t" })",
                  R"(revision: 4 name: "new" todos { sequence: 1 revision: 3 name: "u" })",
                  R"(revision: 4 local_revision: 9 name: "new" todos { sequence: 1 revision: 3 name: "u" })",
                  true}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(CCacheProto, EmptyingOfAnAbsentRepeatedFieldIsKept) {
  // A repeated ordinary field absent from a change that opens the gate is
  // emptied, as peers of the cache expect.
  User cached = Parse<User>(R"(id: "u" revision: 1 local_revision: 1 tokens: "t" name: "n")");
  // Both revisions rise from 1 to 2, so ordinary fields are taken: name becomes "m" and tokens is
  // cleared. The id is absent from this change as well, yet the cached "u" stays, so absence means
  // different things for this list and for a singular field.
  User incoming = Parse<User>(R"(revision: 2 local_revision: 2 name: "m")");
  CCacheProto::MergeRevisionedData(&incoming, &cached);
  ExpectEqual(cached, Parse<User>(R"(id: "u" revision: 2 local_revision: 2 name: "m")"));
}

// Covers a merge that is reported but still carried out, and then four that are reported and
// refused.
TEST(CCacheProto, MergeDiagnostics) {
  Board cached = Parse<Board>(R"(revision: 7 name: "x")");
  // This change says it was made on top of revision 5, while the cache already stands at 7.
  Board incoming = Parse<Board>(R"(revision: 8 previous_revision: 5 local_revision: 1 name: "y")");
  std::string log = Diagnostics([&] { CCacheProto::MergeRevisionedData(&incoming, &cached); });
  EXPECT_EQ(log, "CCacheProto::MergeRevisionedData, src.previous_revision=5!=dst.revision=7, name=Board\n");
  // The gap is only logged. Revision 8 is above 7 and local_revision 1 is above the unset 0, so
  // the name is still taken.
  EXPECT_EQ(cached.name(), "y");

  User user;
  // Each call breaks one precondition: no source, no destination, two different message types, and
  // a type that has no revision field. The whole log is compared, so each refusal must write
  // exactly one line, in this order.
  log = Diagnostics([&] {
    CCacheProto::MergeRevisionedData(nullptr, &cached);
    CCacheProto::MergeRevisionedData(&incoming, nullptr);
    CCacheProto::MergeRevisionedData(&user, &cached);
    IsdkConfig config;
    CCacheProto::MergeRevisionedData(&config, &config);
  });
  EXPECT_EQ(log,
            "CCacheProto::MergeRevisionedData, empty src\n"
            "CCacheProto::MergeRevisionedData, empty dst\n"
            "CCacheProto::MergeRevisionedData, src User not match with dst Board\n"
            "CCacheProto::MergeRevisionedData, message without revision, name=IsdkConfig\n");
  // The refused calls had `cached` as destination or were given none, and the name from the
  // accepted merge is still in place.
  EXPECT_EQ(cached.name(), "y");
}

// ---- Reads since a revision ----

struct SinceCase {
  const char* name;
  const char* source;  // Board
  // The revision the reader already has; only data above it belongs in the delta.
  uint64_t since;
  // The expected return value: whether there was anything newer to read.
  bool read;
  const char* expected;  // Board
};

class ReadDataSinceRevision : public testing::TestWithParam<SinceCase> {};

// The delta starts empty and is compared even when the call returns false, so a read that finds
// nothing newer must also leave the output untouched.
TEST_P(ReadDataSinceRevision, ReadsOnlyWhatIsNewer) {
  const SinceCase& c = GetParam();
  const Board source = Parse<Board>(c.source);
  Board delta;
  EXPECT_EQ(CCacheProto::ReadDataSinceRevision(&source, &delta, c.since), c.read);
  ExpectEqual(delta, Parse<Board>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDataSinceRevision,
    testing::Values(SinceCase{"since_equals_revision", R"(id: "b" revision: 5 name: "n")", 5, false, ""},
                    SinceCase{"one_newer_child",
                              R"(id: "b" revision: 9 local_revision: 9 name: "n"
                     pages { sequence: 1 revision: 3 local_revision: 3 name: "old" }
                     pages { sequence: 2 revision: 8 local_revision: 8 name: "new" client_uuid: "u2" }
                     comments { sequence: 1 revision: 2 text: "old" }
                     comments { sequence: 4 revision: 7 text: "new" })",
                              5, true,
                              R"(id: "b" revision: 9 previous_revision: 5 local_revision: 9 name: "n"
                     pages { sequence: 2 revision: 8 local_revision: 8 name: "new" client_uuid: "u2" }
                     comments { sequence: 4 revision: 7 text: "new" })"},
                    SinceCase{
                        "old_local_revision_gives_no_ordinary_fields",
                        R"(id: "b" revision: 9 local_revision: 2 name: "n" created_time: 1 updated_time: 2
                     todos { sequence: 1 revision: 9 local_revision: 9 name: "t" })",
                        5, true,
                        R"(id: "b" revision: 9 previous_revision: 5 created_time: 1 updated_time: 2
                     todos { sequence: 1 revision: 9 local_revision: 9 name: "t" })"}),
    [](const testing::TestParamInfo<SinceCase>& info) { return std::string(info.param.name); });

// Everything here is newer than revision 1, so the ordinary rule alone would copy every field that
// is set.
TEST(CCacheProto, UserDeltaCarriesNoCredentials) {
  User user = Parse<User>(R"(id: "u" revision: 5 local_revision: 5 name: "Ann" pass: "p" hashed_pass: "h"
                             old_pass: "o" user_tokens { } email_verification_token: "e" tokens: "t")");
  User delta;
  EXPECT_TRUE(CCacheProto::ReadDataSinceRevision(&user, &delta, 1));
  // The three password fields, the user tokens and the e-mail verification token are missing from
  // the delta, while name and the plain tokens list are carried. A field holding a secret needs
  // this exclusion, because its revision does not keep it back.
  ExpectEqual(
      delta,
      Parse<User>(R"(id: "u" revision: 5 previous_revision: 1 local_revision: 5 name: "Ann" tokens: "t")"));
}

// Unlike the revisioned merge, this one pays no attention to sequence or revision: singular values
// of both messages are combined and the lists are joined, base first.
TEST(CCacheProto, MergeMessagesAppendsTheChangesLists) {
  Board base = Parse<Board>(R"(name: "a" pages { sequence: 1 })");
  Board changes = Parse<Board>(R"(description: "d" pages { sequence: 2 })");
  // Content already in the output must disappear, which is why the expected board has no id.
  Board out = Parse<Board>(R"(id: "dropped")");
  CCacheProto::MergeMessages(base, changes, &out);
  ExpectEqual(out, Parse<Board>(R"(name: "a" description: "d" pages { sequence: 1 } pages { sequence: 2 })"));
  // The output may be the base itself. Clearing it before reading base would lose name "a" and
  // page 1, so this call must give the same board as the one with a separate output.
  CCacheProto::MergeMessages(base, changes, &base);
  ExpectEqual(base, out);
}

// Of the parts, user stands at 5 and board at 9, so the object gets 9. The two other parts are
// present but give no revision and must not disturb the result.
TEST(CCacheProto, CacheObjectRevisionIsTheHighestOfItsParts) {
  CacheObject object = Parse<CacheObject>(R"(user { revision: 5 } board { revision: 9 }
                                              local_requests { } object_changes { })");
  CCacheProto::SetCacheObjectRevision(&object);
  EXPECT_EQ(object.revision(), 9u);
  // A type without a revision field reads as 0 instead of failing.
  EXPECT_EQ(CCacheProto::GetRevision(IsdkConfig()), 0u);
}

// ---- Change sets ----

TEST(CCacheProto, NewObjectGetsSequenceCreatedTimeAndRevision) {
  BoardTodo edited = Parse<BoardTodo>(R"(name: "t")");
  BoardTodo changes;
  uint64_t counter = 10;
  CCacheProtoAssignments table;
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&edited, nullptr, &changes, nullptr, 1000, &counter, table));
  ExpectEqual(changes, Parse<BoardTodo>(R"(name: "t" sequence: 11 created_time: 1000 revision: 11
                                          local_revision: 11 updated_time: 1000)"));
  // The caller's counter is advanced in place, so a following comparison that shares it would go
  // on from 11.
  EXPECT_EQ(counter, 11u);
}

// What a deletion sends depends on whether the object is cached and on whether it carries
// keep_deleted.
TEST(CCacheProto, DeletionsSendIdentityOrTheWholeCachedObject) {
  BoardTodo deleted = Parse<BoardTodo>(R"(is_deleted: true)");
  BoardTodo changes;
  // With nothing cached there is nothing to delete, so a deletion of an unknown object is no
  // change.
  EXPECT_FALSE(CCacheProto::CompareRevisionedData(&deleted, nullptr, &changes, 5));

  BoardTodo cached =
      Parse<BoardTodo>(R"(sequence: 3 client_uuid: "u" revision: 4 name: "t" created_time: 1)");
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&deleted, &cached, &changes, 5));
  ExpectEqual(changes, Parse<BoardTodo>(R"(sequence: 3 client_uuid: "u" created_time: 1 is_deleted: true
                                          revision: 5 updated_time: 5)"));

  // A type with keep_deleted sends the whole cached object.
  BoardUser member = Parse<BoardUser>(R"(is_deleted: true)");
  BoardUser cached_member = Parse<BoardUser>(R"(sequence: 2 revision: 6 keep_deleted: true)");
  BoardUser member_changes;
  // Here the two numbers differ and can be told apart: the revision goes from 6 to 7 while
  // updated_time is the argument 5.
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&member, &cached_member, &member_changes, 5));
  ExpectEqual(
      member_changes,
      Parse<BoardUser>(R"(sequence: 2 revision: 7 keep_deleted: true is_deleted: true updated_time: 5)"));
}

// An edit need not repeat the whole object. This one omits created_time and the cached page, and
// neither omission counts as a change or as a deletion; a child is deleted only by an explicit
// is_deleted.
TEST(CCacheProto, EditingNothingIsNoChange) {
  Board cached =
      Parse<Board>(R"(id: "b" revision: 4 name: "n" created_time: 1 pages { sequence: 1 revision: 1 })");
  Board edited = Parse<Board>(R"(id: "b" name: "n")");
  Board changes;
  uint64_t counter = 4;
  CCacheProtoAssignments table;
  EXPECT_FALSE(CCacheProto::CompareRevisionedData(&edited, &cached, &changes, nullptr, 9, &counter, table));
  // No number may be used up by a comparison that finds nothing, or revisions would move without a
  // change behind them.
  EXPECT_EQ(counter, 4u);
  ExpectEqual(changes, Board());
}

// An edited child finds its cached partner by sequence, or by client_uuid when it has no sequence.
// One that names an unknown client_uuid is new, while one that names an unknown sequence is
// dropped.
TEST(CCacheProto, ChildrenAreMatchedBySequenceOrClientUuid) {
  Board cached = Parse<Board>(R"(id: "b" revision: 4 created_time: 1
                                 todos { sequence: 1 revision: 2 name: "one" created_time: 1 }
                                 todos { sequence: 2 revision: 3 client_uuid: "u2" name: "two"
                                         created_time: 1 })");
  Board edited = Parse<Board>(R"(id: "b"
                                 todos { sequence: 1 name: "ONE" }
                                 todos { sequence: 9 name: "unknown" }
                                 todos { client_uuid: "u2" name: "TWO" }
                                 todos { client_uuid: "u3" name: "new" })");
  Board changes;
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&edited, &cached, &changes, 100));
  // The child found by client_uuid also gets its cached sequence 2 in the change. The board has no
  // local_revision here, since only its children changed and none of its own ordinary fields.
  ExpectEqual(changes, Parse<Board>(R"(id: "b" revision: 7 previous_revision: 4 updated_time: 100
      todos { sequence: 1 name: "ONE" local_revision: 5 revision: 5 updated_time: 100 }
      todos { client_uuid: "u2" name: "TWO" local_revision: 6 sequence: 2 revision: 6 updated_time: 100 }
      todos { client_uuid: "u3" name: "new" sequence: 7 created_time: 100 local_revision: 7 revision: 7
              updated_time: 100 })"));
}

// A new child can ask for its freshly drawn sequence to be written into fields of the objects
// above it, which it cannot know before the comparison runs.
TEST(CCacheProto, NewChildSequencesReachTheParentAndGrandparent) {
  Board cached = Parse<Board>(R"(id: "b" revision: 4 created_time: 1
                                 signatures { sequence: 1 revision: 2 created_time: 1 name: "s" })");
  // The text holds two targets separated by ";;". The plain `original` is a field of the signature
  // that holds the page; the leading ".." moves the other target one level up, to the board.
  Board edited = Parse<Board>(R"(id: "b" signatures { sequence: 1
      pages { name: "child" assign_sequence_to_parent_field: "..thumbnail_source_page;;original" } })");
  Board changes;
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&edited, &cached, &changes, 100));
  // The sizes are asserted, not just expected, because indexing an empty repeated field below
  // would be invalid.
  ASSERT_EQ(changes.signatures_size(), 1);
  const BoardSignature& signature = changes.signatures(0);
  ASSERT_EQ(signature.pages_size(), 1);
  // The board stands at 4, so the new page draws 5, and the same number must then show up in both
  // target fields.
  const uint64_t child = signature.pages(0).sequence();
  EXPECT_EQ(child, 5u);
  EXPECT_EQ(signature.original(), child);
  EXPECT_EQ(changes.thumbnail_source_page(), child);  // passed on without its ".."
  // The parent's change is whole: its ordinary fields come from the cache.
  EXPECT_EQ(signature.name(), "s");
  // Writing `original` counts as a change to the signature's ordinary fields, so its
  // local_revision rises too. It shares the page's 5 instead of drawing a number of its own, which
  // is why the board also ends at 5.
  EXPECT_EQ(signature.local_revision(), 5u);
  EXPECT_EQ(changes.revision(), 5u);
}

// Conflicts are thrown, unlike the refused calls elsewhere in these tests, which return false and
// log a line. A caller of the comparison has to handle both.
TEST(CCacheProto, ComparisonConflictsThrow) {
  BoardPage cached = Parse<BoardPage>(R"(sequence: 1 revision: 4)");
  // The edit is meant for revision 3, but the cached page has moved on to 4, so applying it would
  // overwrite a state the editor has not seen.
  BoardPage stale = Parse<BoardPage>(R"(update_if_revision_match: 3 name: "x")");
  BoardPage changes;
  EXPECT_THROW(CCacheProto::CompareRevisionedData(&stale, &cached, &changes, 1),
               compare_revisioned_data_conflict);
  // This page is the top object of the comparison and already has a cached partner; asking to hand
  // its sequence to a parent raises the same exception.
  BoardPage assigned = Parse<BoardPage>(R"(assign_sequence_to_parent_field: "x" name: "x")");
  EXPECT_THROW(CCacheProto::CompareRevisionedData(&assigned, &cached, &changes, 1),
               compare_revisioned_data_conflict);
  EXPECT_STREQ(compare_revisioned_data_conflict().what(), "conflict in compare revisioned data");
}

// Leaving an ordinary list out of an edit does not clear it: the cached page has a resource, the
// edited one has none, and the result is no change. This differs from the revisioned merge, where
// an absent list in an accepted change empties the cached one.
TEST(CCacheProto, EmptiedOrdinaryListIsNoChange) {
  BoardPage cached = Parse<BoardPage>(R"(sequence: 1 revision: 4 created_time: 1 resources { sequence: 1 })");
  BoardPage edited = Parse<BoardPage>(R"(sequence: 1)");
  BoardPage changes;
  EXPECT_FALSE(CCacheProto::CompareRevisionedData(&edited, &cached, &changes, 1));
}

// Paths of a change set made of a Board's edit, each from a cached Board.
struct ChangeSetCase {
  const char* name;
  const char* cached;  // Board
  const char* edited;  // Board
  bool changed;
  const char* expected;  // Board
  // Empty unless a case says otherwise, so by default the comparison must write nothing to
  // standard error.
  const char* log = "";
};

class CompareRevisionedData : public testing::TestWithParam<ChangeSetCase> {};

// The log, the return value and the change set are all checked for each case. A case that expects
// no change therefore also demands that `changes` stays empty.
TEST_P(CompareRevisionedData, MakesTheChangeSet) {
  const ChangeSetCase& c = GetParam();
  const Board cached = Parse<Board>(c.cached);
  const Board edited = Parse<Board>(c.edited);
  Board changes;
  bool changed = false;
  // The comparison runs inside the capture and hands its result out by reference, so `changed` has
  // its value once Diagnostics returns.
  const std::string log =
      Diagnostics([&] { changed = CCacheProto::CompareRevisionedData(&edited, &cached, &changes, 100); });
  EXPECT_EQ(log, c.log);
  EXPECT_EQ(changed, c.changed);
  ExpectEqual(changes, Parse<Board>(c.expected));
}

// Each cached board stands at 4, so the first number drawn is 5. A deleted child comes back only
// when the edit sets is_deleted to false explicitly; leaving the field unset is reported and
// yields nothing. In sub_object_compared_on_its_own the user, its page and the board all end at 5,
// and the user keeps its own earlier revision 2 as previous_revision. In the last case $s is bound
// to the new signature's sequence 5, so `original` becomes 5, and the assignment text itself is
// not sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareRevisionedData,
    testing::Values(
        ChangeSetCase{"deleted_child_revived",
                      R"(id: "b" revision: 4 created_time: 1
                         todos { sequence: 1 revision: 2 is_deleted: true name: "t" created_time: 1 })",
                      R"(id: "b" todos { sequence: 1 is_deleted: false name: "u" })", true,
                      R"(id: "b" revision: 5 previous_revision: 4 updated_time: 100
                         todos { sequence: 1 is_deleted: false name: "u" local_revision: 5 revision: 5
                                 updated_time: 100 })"},
        ChangeSetCase{"deleted_child_not_reused_unasked",
                      R"(id: "b" revision: 4 created_time: 1
                         todos { sequence: 1 revision: 2 is_deleted: true name: "t" created_time: 1 })",
                      R"(id: "b" todos { sequence: 1 name: "u" })", false, "",
                      "CCacheProto::CompareRevisionedData, set is_deleted=false to reuse deleted object\n"},
        ChangeSetCase{"sub_object_compared_on_its_own",
                      R"(id: "b" revision: 4 created_time: 1
                         pages { sequence: 1 revision: 2 name: "p" created_time: 1
                                 OBSOLETE_user { id: "u" revision: 2 name: "m" created_time: 1 } })",
                      R"(id: "b" pages { sequence: 1 name: "p" OBSOLETE_user { id: "u" name: "n" } })", true,
                      // The page's own fields, unchanged, stay out with it.
                      R"(id: "b" revision: 5 previous_revision: 4 updated_time: 100
                         pages { sequence: 1 revision: 5 updated_time: 100
                                 OBSOLETE_user { id: "u" name: "n" revision: 5 previous_revision: 2
                                                 local_revision: 5 updated_time: 100 } })"},
        ChangeSetCase{"unchanged_sub_object_left_out",
                      R"(id: "b" revision: 4 created_time: 1
                         pages { sequence: 1 revision: 2 name: "p" created_time: 1
                                 OBSOLETE_user { id: "u" revision: 2 name: "m" created_time: 1 } })",
                      R"(id: "b" pages { sequence: 1 OBSOLETE_user { id: "u" name: "m" } })", false, ""},
        ChangeSetCase{"assignment_text_is_an_ordinary_change",
                      R"(id: "b" revision: 4 created_time: 1
                         signatures { sequence: 3 revision: 2 name: "s" created_time: 1 })",
                      R"(id: "b" signatures { client_uuid: "n" assignments: "$s=sequence;original=$s" })",
                      // A new child alone takes no local revision; the field it assigns does.
                      true, R"(id: "b" revision: 5 previous_revision: 4 updated_time: 100
                               signatures { sequence: 5 client_uuid: "n" original: 5 created_time: 100
                                            local_revision: 5 revision: 5 updated_time: 100 })"}),
    [](const testing::TestParamInfo<ChangeSetCase>& info) { return std::string(info.param.name); });

// Each call is valid except for one thing, so the logged line can be tied to a single check.
TEST(CCacheProto, ComparisonDiagnostics) {
  Board board = Parse<Board>(R"(revision: 1 name: "b")");
  User user;
  IsdkConfig config;
  Board changes;
  const std::string log = Diagnostics([&] {
    EXPECT_FALSE(CCacheProto::CompareRevisionedData(nullptr, &board, &changes, 1));
    EXPECT_FALSE(CCacheProto::CompareRevisionedData(&board, &board, nullptr, 1));
    EXPECT_FALSE(CCacheProto::CompareRevisionedData(&board, &board, &user, 1));
    EXPECT_FALSE(CCacheProto::CompareRevisionedData(&board, &user, &changes, 1));
    // A null cached object is allowed, since it means a new object, so this call fails only
    // because its type has no revision field.
    EXPECT_FALSE(CCacheProto::CompareRevisionedData(&config, nullptr, &config, 1));
  });
  EXPECT_EQ(log,
            "CCacheProto::CompareRevisionedData, empty src\n"
            "CCacheProto::CompareRevisionedData, empty changes\n"
            "CCacheProto::CompareRevisionedData, src Board not match with changes User\n"
            "CCacheProto::CompareRevisionedData, src Board not match with dst User\n"
            "CCacheProto::CompareRevisionedData, message without revision, name=IsdkConfig\n");
  // The refused calls that were given this board as output must not have written to it.
  ExpectEqual(changes, Board());
}

// Compares two stored versions and produces the differences in both directions, without drawing
// numbers or setting times: the revisions in the result are those of the inputs.
TEST(CCacheProto, TwoWayComparison) {
  Board older = Parse<Board>(R"(revision: 2 local_revision: 1 name: "a"
                                pages { sequence: 1 revision: 1 local_revision: 1 name: "p1" }
                                pages { sequence: 2 revision: 1 local_revision: 1 }
                                comments { sequence: 5 revision: 1 })");
  Board newer = Parse<Board>(R"(revision: 3 local_revision: 2 name: "b"
                                pages { sequence: 1 revision: 3 local_revision: 3 name: "p1b" }
                                pages { sequence: 3 revision: 3 local_revision: 1 }
                                comments { sequence: 5 revision: 1 })");
  Board changes;
  Board reverse;
  // Page 1 went from revision 1 to 3 and page 3 is new, so both are in `changes`. Page 2 exists
  // only in the older board and so appears in `reverse`. Comment 5 has revision 1 on both sides
  // and is in neither.
  EXPECT_TRUE(CCacheProto::CompareRevisionedData(&older, &newer, &changes, &reverse));
  ExpectEqual(changes, Parse<Board>(R"(revision: 3 local_revision: 2 name: "b"
                                       pages { sequence: 1 revision: 3 local_revision: 3 name: "p1b" }
                                       pages { sequence: 3 revision: 3 local_revision: 1 })"));
  // A changed element leaves an (empty) partner in the reverse changes.
  ExpectEqual(reverse, Parse<Board>(R"(pages { } pages { sequence: 2 revision: 1 local_revision: 1 })"));

  Board none;
  // Comparing a board with itself finds no difference, which is a plain false.
  EXPECT_FALSE(CCacheProto::CompareRevisionedData(&newer, &newer, &none, &reverse));
  // The argument order matters: the first board must not be the newer one. Here 3 is above 2, so
  // the call is refused with a message, and the null reverse output plays no part in the expected
  // log.
  std::string log =
      Diagnostics([&] { EXPECT_FALSE(CCacheProto::CompareRevisionedData(&newer, &older, &none, nullptr)); });
  EXPECT_EQ(log, "CCacheProto::CompareRevisionedData, src has bigger revision, name=Board\n");
}

// ---- Field paths ----

TEST(CCacheProto, SetFieldPaths) {
  // Two empty pages are enough for the steps below, which build on each other: the append makes a
  // third page, and the out-of-range check at the end relies on there being exactly three.
  Board board = Parse<Board>(R"(pages { } pages { })");
  EXPECT_TRUE(CCacheProto::SetField(&board, 7, "thumbnail"));
  EXPECT_EQ(board.thumbnail(), 7u);
  // Without brackets: every element.
  EXPECT_TRUE(CCacheProto::SetField(&board, 3, "pages.original"));
  EXPECT_EQ(board.pages(0).original(), 3u);
  EXPECT_EQ(board.pages(1).original(), 3u);
  // "[]" appends an element holding only that field.
  EXPECT_TRUE(CCacheProto::SetField(&board, 4, "pages[].original"));
  ASSERT_EQ(board.pages_size(), 3);
  ExpectEqual(board.pages(2), Parse<BoardPage>("original: 4"));
  // Indexed and appending components can be mixed in one path: this picks the second page, adds a
  // comment to it and sets that comment's field.
  EXPECT_TRUE(CCacheProto::SetField(&board, 5, "pages[1].comments[].resource"));
  EXPECT_EQ(board.pages(1).comments(0).resource(), 5u);

  // Each bad path is refused for its own reason: index 3 when the valid ones are 0 to 2, a last
  // field that is not a uint64, an empty component after the dot, and a step into a string as if
  // it were a message.
  std::string log = Diagnostics([&] {
    EXPECT_FALSE(CCacheProto::SetField(&board, 1, "pages[3].original"));
    EXPECT_FALSE(CCacheProto::SetField(&board, 1, "name"));
    EXPECT_FALSE(CCacheProto::SetField(&board, 1, "pages."));
    EXPECT_FALSE(CCacheProto::SetField(&board, 1, "name.x"));
  });
  EXPECT_EQ(
      log,
      "CCacheProto::SetField, repeated message field pages[3].original index 3 out of bound 3 in Board\n"
      "CCacheProto::SetField, non-repeated uint64 field name not found in Board\n"
      "CCacheProto::SetField, field pages. not found in Board\n"
      "CCacheProto::SetField, message field name.x not found in Board\n");
}

// Unlike writing, reading has to arrive at a single element, so a repeated message field in the
// path needs brackets.
TEST(CCacheProto, ReadPaths) {
  Board board = Parse<Board>(R"(pages { sequence: 4 client_uuid: "u" } thumbnail: 9)");
  EXPECT_EQ(CCacheProto::GetUInt64Field(board, "pages[0].sequence"), 4u);
  // "[]" appends when writing, but here it reads an existing element. PathComponent leaves its
  // index at 0, and with a single page both spellings give 4.
  EXPECT_EQ(CCacheProto::GetUInt64Field(board, "pages[].sequence"), 4u);
  EXPECT_EQ(CCacheProto::GetStringField(board, "pages[0].client_uuid"), "u");
  // The page has both keys and the sequence wins, given as text. The client_uuid serves only for
  // an object that has no sequence yet.
  EXPECT_EQ(CCacheProto::GetObjectKey(board.pages(0)), "4");
  EXPECT_EQ(CCacheProto::GetObjectKey(Parse<BoardPage>(R"(client_uuid: "u")")), "u");
  // Without brackets the path could mean several pages, so the read is reported and gives 0. A
  // caller cannot tell that 0 from a stored one by the return value alone.
  std::string log = Diagnostics([&] { EXPECT_EQ(CCacheProto::GetUInt64Field(board, "pages.sequence"), 0u); });
  EXPECT_EQ(
      log, "CCacheProto::GetUInt64Field, get repeated message field pages.sequence without index in Board\n");

  EXPECT_TRUE(CCacheProto::IsUInt64Path(board, "thumbnail", true));
  // The third argument makes the check stricter: total_size is refused with true and accepted with
  // false, while thumbnail passes even with true.
  EXPECT_FALSE(CCacheProto::IsUInt64Path(board, "total_size", true));
  EXPECT_TRUE(CCacheProto::IsUInt64Path(board, "total_size", false));
  EXPECT_TRUE(CCacheProto::IsUInt64Path(board, "pages[0].original", true));
  // There is only one page, so index 1 leads nowhere and the path is refused even in the looser
  // form.
  EXPECT_FALSE(CCacheProto::IsUInt64Path(board, "pages[1].original", false));
  EXPECT_FALSE(CCacheProto::IsUInt64Path(board, "name", false));
}

}  // namespace

// The schema as the runtime registered it: counts, declaration order, enums,
// declared defaults and the lazy fields, read back from the descriptors.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boarddef.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;

// Looks the file up by the name it was compiled under, path included, and gives null when no such
// file is registered. The pool owns the descriptor. Tests assert on the result before they use it,
// because a null would crash the run instead of failing one test.
const FileDescriptor* Schema() {
  return DescriptorPool::generated_pool()->FindFileByName("boarddef.proto");
}

TEST(BoardDef, RegistersUnderItsOwnNameWithTheFileOptions) {
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  // Compares addresses: the file found by name and the file reached from a generated class must be
  // the same object in the pool, not merely two files with equal content.
  EXPECT_EQ(file, ClientRequest::descriptor()->file());
  EXPECT_EQ(file->package(), "");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->options().java_package(), "com.kandrel.binder.model");
  EXPECT_EQ(file->options().java_outer_classname(), "BoardProtos");
  // Asks whether the option was written in the schema at all. Reading its value would not show
  // that, since an unset optimize_for reads as its default.
  EXPECT_FALSE(file->options().has_optimize_for());
}

// Walks the descriptors once and tallies as it goes, then compares the totals. Totals catch a
// field added, dropped or retyped anywhere in the schema, but not two changes that cancel out, and
// they do not say which field moved; the tests below pin names, order and numbers.
TEST(BoardDef, CountsOfMessagesFieldsTypesAndOptions) {
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->message_type_count(), 124);
  std::map<FieldDescriptor::Type, int> types;
  int fields = 0, optional = 0, repeated = 0, lazy = 0, defaults = 0;
  std::set<std::string> lazy_messages;
  for (int k = 0; k < file->message_type_count(); ++k) {
    const Descriptor* m = file->message_type(k);
    // None of these counts can be negative, so a sum of 0 proves that each is 0: messages and
    // enums sit at file level, and there are no oneofs or extensions. Other tests rely on this
    // when they walk just the file's top-level messages, or split a full field name at its first
    // dot.
    EXPECT_EQ(m->nested_type_count() + m->enum_type_count() + m->extension_range_count() +
                  m->oneof_decl_count() + m->extension_count(),
              0)
        << m->name();
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      ++fields;
      ++types[f->type()];
      EXPECT_FALSE(f->is_required()) << f->full_name();
      // proto2 leaves repeated scalars and enums unpacked unless the schema asks for packing.
      // Packing changes the bytes that are written, from one tag per element to one tag and a
      // length for the whole run.
      EXPECT_FALSE(f->is_packed()) << f->full_name();
      (f->is_repeated() ? repeated : optional)++;
      // A bool counts as 0 or 1 here. It is true just for a default written in the schema, not for
      // the implicit zero, empty string or first enum value.
      defaults += f->has_default_value();
      if (f->options().lazy()) {
        ++lazy;
        lazy_messages.insert(m->name());
        // Holds each lazy field to a singular message, which is also what the parse-member test
        // needs when it calls MutableMessage on these fields.
        EXPECT_TRUE(f->type() == FieldDescriptor::TYPE_MESSAGE && !f->is_repeated()) << f->full_name();
      }
    }
  }
  // The figures check each other: 1352 optional and 122 repeated fields make 1474, and with no
  // required field there is no third group. The 41 lazy fields fall in 33 messages because some
  // hold two or three, such as ObjectFeed with actor, board and delegate.
  EXPECT_EQ(fields, 1474);
  EXPECT_EQ(optional, 1352);
  EXPECT_EQ(repeated, 122);
  EXPECT_EQ(lazy, 41);
  EXPECT_EQ(lazy_messages.size(), 33u);
  EXPECT_EQ(defaults, 20);
  // The counts add up to the same 1474: 540 + 453 + 237 + 184 + 57 + 2 + 1. Comparing whole maps
  // also fails on a type that is not listed, since a single double or int32 field would add a key
  // of its own.
  const std::map<FieldDescriptor::Type, int> expected = {
      {FieldDescriptor::TYPE_UINT64, 540},  {FieldDescriptor::TYPE_STRING, 453},
      {FieldDescriptor::TYPE_MESSAGE, 237}, {FieldDescriptor::TYPE_BOOL, 184},
      {FieldDescriptor::TYPE_ENUM, 57},     {FieldDescriptor::TYPE_INT64, 2},
      {FieldDescriptor::TYPE_BYTES, 1}};
  EXPECT_EQ(types, expected);

  ASSERT_EQ(file->enum_type_count(), 43);
  // Adds up the values of all 43 enums. The two large ones have 455 and 96, which leaves 319 of
  // the 870 for the other 41.
  int values = 0;
  for (int j = 0; j < file->enum_type_count(); ++j) {
    const EnumDescriptor* e = file->enum_type(j);
    values += e->value_count();
    // protoc refuses two names for one number unless the enum sets allow_alias. The comparison
    // works both ways: ClientRequestParameter must have the option and no other enum may have it.
    EXPECT_EQ(e->options().allow_alias(), e->name() == "ClientRequestParameter") << e->name();
  }
  EXPECT_EQ(values, 870);

  // Every reference to a person is a User: 25 fields in 23 messages, 21 of them lazy.
  int user_fields = 0, lazy_user_fields = 0;
  std::set<std::string> holders;
  for (int k = 0; k < file->message_type_count(); ++k) {
    for (int i = 0; i < file->message_type(k)->field_count(); ++i) {
      const FieldDescriptor* f = file->message_type(k)->field(i);
      // Descriptors are unique within the pool, so comparing pointers is enough to recognise the
      // type. For a scalar or enum field message_type() is null, which differs from User and is
      // skipped here too.
      if (f->message_type() != User::descriptor()) continue;
      ++user_fields;
      lazy_user_fields += f->options().lazy();
      // A set, so a message with several User fields counts once. That is why 25 fields give 23
      // holders.
      holders.insert(file->message_type(k)->name());
    }
  }
  EXPECT_EQ(user_fields, 25);
  EXPECT_EQ(lazy_user_fields, 21);
  EXPECT_EQ(holders.size(), 23u);
}

// Declaration order fixes the descriptor index, registration order and the
// order of reflection; it is format.
TEST(BoardDef, MessagesAreDeclaredInOrder) {
  // The position in this list is the expected descriptor index, counted from 0. A message inserted
  // in the middle of the schema shifts the index of each one after it, so new messages belong at
  // the end, here and in the schema.
  const std::vector<std::string> order = {"ClientRequests",
                                          "ClientRequest",
                                          "ClientResponse",
                                          "ClientParam",
                                          "ActionPageSwitch",
                                          "ActionLaserPointer",
                                          "ActionUserPointer",
                                          "AudioWebrtcChannel",
                                          "AudioStatus",
                                          "TelephoneStatus",
                                          "RosterVideoStatus",
                                          "ActionUserRoster",
                                          "ActionUserRosterKeepAliveInfo",
                                          "ActionVideoState",
                                          "AudioEdgeServer",
                                          "AudioConf",
                                          "TelephonyConf",
                                          "TelephoneNumber",
                                          "ActionObject",
                                          "DesktopShareConf",
                                          "DesktopShareState",
                                          "SessionRecordingState",
                                          "SessionAudioState",
                                          "SessionVideoState",
                                          "Entry",
                                          "EntryResource",
                                          "CacheMessage",
                                          "CacheObject",
                                          "CacheObjectChange",
                                          "LocalRequest",
                                          "LocalRequestItem",
                                          "Contacts",
                                          "Presence",
                                          "UserResource",
                                          "UserTag",
                                          "UserBoard",
                                          "UserBoardCategory",
                                          "UserToken",
                                          "UserAgent",
                                          "UserContact",
                                          "UserCap",
                                          "UserFavorite",
                                          "UserMentionMe",
                                          "CallUser",
                                          "UserCallLog",
                                          "UserFlow",
                                          "User",
                                          "UserGroup",
                                          "UserPartner",
                                          "GroupUser",
                                          "GroupUnit",
                                          "GroupBoard",
                                          "GroupIntegration",
                                          "GroupContact",
                                          "GroupPartner",
                                          "GroupCap",
                                          "Group",
                                          "Partner",
                                          "PartnerUser",
                                          "PartnerPlanCode",
                                          "PartnerIntegration",
                                          "PartnerWebApp",
                                          "PartnerContact",
                                          "SystemSamlService",
                                          "SamlServiceProvider",
                                          "SamlIdentityProviderConfig",
                                          "SamlServiceProviderConfig",
                                          "UserWebApp",
                                          "WebAppUser",
                                          "WebApp",
                                          "BoardResource",
                                          "BoardTagName",
                                          "BoardTag",
                                          "BoardUser",
                                          "BoardSession",
                                          "BoardComment",
                                          "BoardFolder",
                                          "BoardPageGroup",
                                          "BoardViewToken",
                                          "BoardPageElement",
                                          "BoardPage",
                                          "BoardReferenceLink",
                                          "BoardReference",
                                          "BoardReminder",
                                          "BoardSubTask",
                                          "BoardCheckList",
                                          "BoardTodo",
                                          "FlowBoard",
                                          "BoardFlow",
                                          "BoardFollower",
                                          "BoardActor",
                                          "BoardSignee",
                                          "BoardSignature",
                                          "BoardUserActivity",
                                          "TransactionActionLog",
                                          "TransactionStep",
                                          "BoardTransaction",
                                          "Board",
                                          "GCMPushNotification",
                                          "GCMPushNotificationData",
                                          "ApplePushNotification",
                                          "ApplePushNotificationPayload",
                                          "ApplePushNotificationAps",
                                          "ApplePushNotificationAlert",
                                          "ObjectFeed",
                                          "BoardIndex",
                                          "IsdkConfig",
                                          "PublicViewToken",
                                          "CrashReport",
                                          "ResourceItem",
                                          "Resources",
                                          "AgentFolder",
                                          "AgentConfig",
                                          "CacheQuery",
                                          "AgentUploadItem",
                                          "TwilioRequestParam",
                                          "TwilioResponse",
                                          "TwilioConference",
                                          "ConfSubResource",
                                          "BoardCallLog",
                                          "TwilioParticipant",
                                          "TwilioCallResource",
                                          "SystemPasswordRule",
                                          "SystemConfig"};
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  // Has to stop the test on a mismatch: with a longer list the loop below would ask the file for a
  // message index that does not exist.
  ASSERT_EQ(order.size(), static_cast<size_t>(file->message_type_count()));
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(file->message_type(static_cast<int>(k))->name(), order[k]) << "index " << k;
  }
  // Literal indexes as a second check, independent of the list above. SystemConfig at 123 is the
  // last of the 124 messages.
  EXPECT_EQ(CacheObject::descriptor()->index(), 27);
  EXPECT_EQ(User::descriptor()->index(), 46);
  EXPECT_EQ(Group::descriptor()->index(), 56);
  EXPECT_EQ(Board::descriptor()->index(), 97);
  EXPECT_EQ(SystemConfig::descriptor()->index(), 123);
  // The generated factory answers every descriptor with its default instance.
  for (int k = 0; k < file->message_type_count(); ++k) {
    const Descriptor* d = file->message_type(k);
    // The factory keeps ownership of the prototype, so it is read here and neither changed nor
    // deleted.
    const Message* prototype = MessageFactory::generated_factory()->GetPrototype(d);
    ASSERT_NE(prototype, nullptr) << d->name();
    EXPECT_EQ(prototype->GetDescriptor(), d);
    // Declared defaults take no room on the wire: a message with no field set serialises to zero
    // bytes, even one such as User whose getters return true or "en".
    EXPECT_EQ(prototype->ByteSizeLong(), 0u) << d->name();
  }
}

// Where a message declares fields out of number order, the index is what
// reflection and the cache merge see, while the wire goes by number.
TEST(BoardDef, FieldsOutOfNumberOrderKeepTheirDeclaredIndex) {
  // Pairs a field's number with its declared index, two values that are independent of each other.
  // The number identifies the field on the wire; the index is its place in the message's
  // declaration, counted from 0.
  struct Case {
    const Descriptor* message;
    const char* field;
    int number;
    int index;
  };
  // In ActionUserRosterKeepAliveInfo, for example, keepalive_timestamp has number 21 and index 1,
  // while is_deleted has number 20 and index 2. Code that goes by index meets the timestamp first;
  // the serialiser writes is_deleted first. Sorting the schema by number would leave the bytes
  // alone and still break these rows.
  const Case cases[] = {
      {TelephonyConf::descriptor(), "numbers", 100, 0},
      {TelephonyConf::descriptor(), "revision", 1020, 2},
      {ActionUserRoster::descriptor(), "is_deleted", 20, 14},
      {ActionUserRoster::descriptor(), "keep_deleted", 121, 15},
      {ActionUserRosterKeepAliveInfo::descriptor(), "keepalive_timestamp", 21, 1},
      {ActionUserRosterKeepAliveInfo::descriptor(), "is_deleted", 20, 2},
      {ActionVideoState::descriptor(), "updated_time", 200, 9},
      {DesktopShareState::descriptor(), "updated_time", 200, 7},
      {Entry::descriptor(), "resources", 1200, 30},
      {Entry::descriptor(), "updated_time", 1010, 38},
      {EntryResource::descriptor(), "assign_sequence_to_parent_field", 130, 5},
      {User::descriptor(), "favorites", 1300, 77},
      {User::descriptor(), "keep_short", 1200, 79},
      {User::descriptor(), "revision", 110, 89},
      {User::descriptor(), "isdk_version", 1020, 95},
      {UserBoardCategory::descriptor(), "client_uuid", 20, 4},
      {UserCallLog::descriptor(), "sequence", 100, 12},
      {GroupIntegration::descriptor(), "enable_auto_provision", 210, 1},
      {GroupUnit::descriptor(), "units", 200, 1},
      {Group::descriptor(), "subscription_uuid", 60, 12},
      {Group::descriptor(), "revision", 110, 28},
      {WebApp::descriptor(), "revision", 110, 33},
      {BoardResource::descriptor(), "OBSOLETE_creator_sequence", 41, 13},
      {BoardResource::descriptor(), "OBSOLETE_creator", 40, 14},
      {BoardComment::descriptor(), "OBSOLETE_creator_sequence", 11, 0},
      {BoardComment::descriptor(), "roster", 60, 3},
      {BoardComment::descriptor(), "client_uuid", 5, 19},
      {BoardPage::descriptor(), "thumbnail_view_token", 243, 26},
      {BoardPage::descriptor(), "sequence", 10, 46},
      {BoardReferenceLink::descriptor(), "assignments", 131, 5},
      {BoardFlow::descriptor(), "sequence", 10, 17},
      {Board::descriptor(), "total_size", 1200, 57},
      {Board::descriptor(), "revision", 30, 58},
      {Board::descriptor(), "index_revision", 32, 62},
      {ObjectFeed::descriptor(), "delegate", 200, 6},
      {ObjectFeed::descriptor(), "sequence", 100, 8},
      {PublicViewToken::descriptor(), "type", 50, 8},
      {PublicViewToken::descriptor(), "actor_id", 20, 10},
  };
  for (const Case& c : cases) {
    const FieldDescriptor* f = c.message->FindFieldByName(c.field);
    // A missing name ends the test here, before the two checks below dereference the pointer.
    ASSERT_NE(f, nullptr) << c.message->name() << "." << c.field;
    EXPECT_EQ(f->number(), c.number) << f->full_name();
    EXPECT_EQ(f->index(), c.index) << f->full_name();
  }
  // A field appended at the end moves no index in the table above, so the counts are what notices
  // it. For User, index 95 (isdk_version) is the last of 96.
  EXPECT_EQ(User::descriptor()->field_count(), 96);
  EXPECT_EQ(Board::descriptor()->field_count(), 65);
  EXPECT_EQ(BoardPage::descriptor()->field_count(), 53);
}

// One enum's expected shape: its name, its place among the file's enums, the generated validity
// function and its numbers. The descriptor and the function are separate pieces of generated code,
// so each is compared with the same list.
struct EnumCase {
  const char* name;
  int index;
  // Points to the generated <Enum>_IsValid, which takes a plain int. A raw number can therefore be
  // tested before it is cast to the enum type.
  bool (*is_valid)(int);
  std::vector<int> numbers;  // every declared number, in declaration order
};

TEST(BoardDef, EnumsInOrderWithTheirDeclaredValues) {
  // Indexes 0 and 3 are left out because those two enums are long and get spot checks in
  // TheLargeEnums. The numbers stay in declaration order, not sorted: UserOSType starts with 40
  // and PublicViewTokenType ends with 220 after 240. Sorting a row would make it fail, and the
  // first entry matters because an absent field without a declared default reads as that value.
  const std::vector<EnumCase> cases = {
      {"ClientResponseCode", 1, ClientResponseCode_IsValid, {10,  20,  200, 202,  302,  307, 400,
                                                             401, 403, 404, 406,  408,  409, 412,
                                                             413, 500, 503, 1000, 1010, 3000}},
      {"ClientResponseDetailCode",
       2,
       ClientResponseDetailCode_IsValid,
       {0,    10,   100,  110,  120,   130,   140,   150,   160,   170,   2000,  2010,  2020,  2030,  2040,
        2050, 2060, 2070, 2080, 40301, 40302, 40303, 50010, 50020, 50030, 50100, 50110, 50120, 60010, 60020}},
      {"AudioStatusRequest", 4, AudioStatusRequest_IsValid, {0, 10, 20}},
      {"BoardWaitingRoomStatus", 5, BoardWaitingRoomStatus_IsValid, {0, 10, 20, 30}},
      {"VideoStatus", 6, VideoStatus_IsValid, {0, 10, 20}},
      {"SessionStatus", 7, SessionStatus_IsValid, {0, 10, 20}},
      {"DesktopShareStatus", 8, DesktopShareStatus_IsValid, {0, 10, 20, 25, 30}},
      {"SessionRecordingStatus", 9, SessionRecordingStatus_IsValid, {0, 10, 20, 30, 40, 50}},
      {"SessionAudioStatus", 10, SessionAudioStatus_IsValid, {0, 10}},
      {"SessionVideoStatus", 11, SessionVideoStatus_IsValid, {0, 10}},
      {"EntryType", 12, EntryType_IsValid, {10, 20, 30, 40}},
      {"UserType", 13, UserType_IsValid, {0, 10, 20, 30, 40, 50, 51, 60, 70, 80, 81, 90, 100}},
      {"UserOSType",
       14,
       UserOSType_IsValid,
       {40, 0, 10, 20, 30, 100, 110, 120, 130, 140, 150, 200, 210, 300}},
      {"NotificationLevel", 15, NotificationLevel_IsValid, {0, 10, 20}},
      {"UserResourceType", 16, UserResourceType_IsValid, {0, 10, 20, 30}},
      {"UserContactStatus", 17, UserContactStatus_IsValid, {0, 100, 200}},
      {"UserRole", 18, UserRole_IsValid, {0, 10, 100, 150, 200, 300}},
      {"UserLevel", 19, UserLevel_IsValid, {0, 10, 20, 100}},
      {"CallType", 20, CallType_IsValid, {0, 10, 20}},
      {"CallStatus", 21, CallStatus_IsValid, {0, 100, 110, 120, 130, 200, 210, 220, 230, 240}},
      {"ClientType", 22, ClientType_IsValid, {0, 10, 20}},
      {"GroupUserStatus", 23, GroupUserStatus_IsValid, {0, 30, 40}},
      {"GroupAccessType", 24, GroupAccessType_IsValid, {0, 100, 200, 300}},
      {"GroupIntegrationType", 25, GroupIntegrationType_IsValid, {10, 20, 30}},
      {"GroupSubscriptionStatus", 26, GroupSubscriptionStatus_IsValid, {0, 100, 200, 300}},
      {"GroupType", 27, GroupType_IsValid, {0, 10}},
      {"BoardMemberPrivileges",
       28,
       BoardMemberPrivileges_IsValid,
       {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}},
      {"WebAppType", 29, WebAppType_IsValid, {0, 10, 20, 30, 40}},
      {"BoardResourceType",
       30,
       BoardResourceType_IsValid,
       {0, 10, 20, 30, 40, 100, 110, 120, 130, 140, 150, 160, 170}},
      {"BoardResourceStatus", 31, BoardResourceStatus_IsValid, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {"BoardUserStatus", 32, BoardUserStatus_IsValid, {0, 10, 20, 30}},
      {"BoardAccessType", 33, BoardAccessType_IsValid, {0, 90, 100, 200, 300}},
      {"RichTextFormat", 34, RichTextFormat_IsValid, {10}},
      {"BoardFolderType", 35, BoardFolderType_IsValid, {0, 10}},
      {"BoardPageType", 36, BoardPageType_IsValid, {0, 1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 999}},
      {"BoardSignatureStatus", 37, BoardSignatureStatus_IsValid, {0, 10, 20, 30, 40}},
      {"TransactionActionStyle", 38, TransactionActionStyle_IsValid, {0, 10}},
      {"ObjectFeedType",
       39,
       ObjectFeedType_IsValid,
       {0,   10,  100,  101,  102,  103,  104,  200,  201,  230,  240,  250,  260,  261,  262, 270,
        271, 272, 300,  500,  501,  502,  503,  504,  505,  506,  600,  601,  602,  603,  604, 605,
        606, 607, 608,  609,  610,  700,  701,  702,  703,  800,  801,  802,  803,  804,  805, 806,
        810, 900, 1000, 1010, 1100, 1110, 1200, 1201, 1202, 1210, 1211, 1220, 1221, 1222, 1225}},
      {"ObjectFeedStatus", 40, ObjectFeedStatus_IsValid, {0, 10, 20, 30}},
      {"PublicViewTokenType",
       41,
       PublicViewTokenType_IsValid,
       {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 20, 200, 210, 230, 240, 220}},
      {"BoardCallStatus", 42, BoardCallStatus_IsValid, {0, 10, 20}},
  };
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  for (const EnumCase& c : cases) {
    const EnumDescriptor* e = file->enum_type(c.index);
    // The name is checked before the numbers, so a shifted index is reported as the wrong enum.
    // The assertion ends the whole test, since the rows after it would be shifted as well.
    ASSERT_EQ(e->name(), c.name);
    std::vector<int> declared;
    for (int i = 0; i < e->value_count(); ++i) declared.push_back(e->value(i)->number());
    // Comparing vectors covers the count, the numbers and their order in one step.
    EXPECT_EQ(declared, c.numbers) << c.name;
    // The validity test accepts exactly the declared numbers, around and between them.
    const auto [lo, hi] = std::minmax_element(c.numbers.begin(), c.numbers.end());
    const std::set<int> set(c.numbers.begin(), c.numbers.end());
    // Runs from two below the smallest number to two above the largest. For ClientResponseCode,
    // with 10 to 3000, that is 8 to 3002, so 201 is tried as well as 200 and 202. Keeping the two
    // spare values at each end catches a range check that is off by one.
    for (int n = *lo - 2; n <= *hi + 2; ++n) {
      // Asserts instead of expecting, so a wrong function stops at its first bad number and does
      // not report thousands of them.
      ASSERT_EQ(c.is_valid(n), set.count(n) == 1) << c.name << " " << n;
    }
  }
}

// Spot checks for the two enums missing from the table above. The first has 455 values, so samples
// of accepted and refused numbers, a few neighbours and the last name stand in for a full list.
// The second gives several names to one number, so it is checked by grouping names.
TEST(BoardDef, TheLargeEnums) {
  const EnumDescriptor* types = ClientRequestType_descriptor();
  EXPECT_EQ(types->index(), 0);
  EXPECT_EQ(types->value_count(), 455);
  // Taken from both ends, from the middle and from the out-of-order stretch.
  for (int n : {0, 5, 6, 8, 999, 2024, 2225, 2229, 2030, 3999, 8100, 40510, 40999}) {
    EXPECT_TRUE(ClientRequestType_IsValid(n)) << n;
  }
  // Mostly numbers in gaps next to declared ones: 7 lies between 6 and 8, 2025 follows 2024, 2224
  // precedes 2225 and 8099 precedes 8100. The negative number and the largest int test values far
  // outside the range.
  for (int n : {-1, 1, 7, 1000, 2025, 2224, 4001, 8099, 41000, 2147483647}) {
    EXPECT_FALSE(ClientRequestType_IsValid(n)) << n;
  }
  // The comment requests stand between 2024 and 2030, out of number order.
  EXPECT_EQ(types->FindValueByName("BOARD_REQUEST_CREATE_COMMENT")->index(),
            types->FindValueByName("BOARD_REQUEST_COPY_FLOWS")->index() + 1);
  EXPECT_EQ(types->FindValueByName("BOARD_REQUEST_DELETE")->index(),
            types->FindValueByName("BOARD_REQUEST_TYPE_INDICATION")->index() + 1);
  // Looking up by number gives one name without doubt here, because this enum has no aliases. An
  // undeclared number such as 1000 gives null.
  EXPECT_EQ(types->FindValueByNumber(2015)->name(), "BOARD_REQUEST_SUBSCRIBE");
  EXPECT_EQ(types->FindValueByNumber(1000), nullptr);
  EXPECT_EQ(types->value(types->value_count() - 1)->name(), "SSO_REQUEST_MAX");

  const EnumDescriptor* params = ClientRequestParameter_descriptor();
  EXPECT_EQ(params->index(), 3);
  EXPECT_EQ(params->value_count(), 96);
  // Groups the names by number. Values are visited in declaration order, so each list keeps that
  // order, and the comparison for 2011 depends on it.
  std::map<int, std::vector<std::string>> names;
  for (int i = 0; i < params->value_count(); ++i) {
    names[params->value(i)->number()].push_back(params->value(i)->name());
  }
  // With 96 names and 77 numbers, 19 names are aliases. The totals below agree: 13 shared numbers
  // carry 32 names, the other 64 names have a number to themselves, and 64 + 13 is 77.
  EXPECT_EQ(names.size(), 77u);
  const std::vector<std::string> token_names = {"USER_REQUEST_CONTACT_INVITE_TOKEN",
                                                "GROUP_REQUEST_INVITE_TOKEN", "BOARD_REQUEST_VIEW_TOKEN",
                                                "SESSION_REQUEST_ROSTER_TOKEN"};
  // operator[] adds an empty list when the number is missing, so this has to come after the size
  // check above. An empty list would not upset the tally below, which counts lists longer than
  // one.
  EXPECT_EQ(names[2011], token_names);
  int shared_numbers = 0, shared_names = 0;
  for (const auto& [number, list] : names) {
    // The comma joins both updates into the one statement that the if governs.
    if (list.size() > 1) ++shared_numbers, shared_names += static_cast<int>(list.size());
  }
  EXPECT_EQ(shared_numbers, 13);
  EXPECT_EQ(shared_names, 32);
  EXPECT_EQ(params->value(0)->name(), "USER_REQUEST_REGISTER_NO_QS_BOARDS");
  for (int n : {10, 26, 2011, 2050, 4132, 7621}) EXPECT_TRUE(ClientRequestParameter_IsValid(n)) << n;
  for (int n : {0, 11, 2016, 2041, 4133}) EXPECT_FALSE(ClientRequestParameter_IsValid(n)) << n;

  // Finds a declared code by number, then gets null for its undeclared neighbour 201.
  EXPECT_EQ(ClientResponseCode_descriptor()->FindValueByNumber(200)->name(), "RESPONSE_SUCCESS");
  EXPECT_EQ(ClientResponseCode_descriptor()->FindValueByNumber(201), nullptr);
}

// Misspellings are format too.
TEST(BoardDef, NamesAreKeptAsSpelt) {
  // Field and value names are not part of the binary bytes, so correcting the spelling would pass
  // a wire test. It would still rename the generated accessors and constants and change what name
  // lookups and the text format accept.
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  for (const char* value : {"USER_RESOURCE_ORINGINAL", "USER_RESOURCE_PICTURE2x", "USER_RESOURCE_PICTURE4x",
                            "GROUP_CANCELED_SUBSCRIPTION", "EMAIL_TOKEN_PICTURE_BOARD_THUMBNAIL_INVIATION",
                            "EMAIL_TOKEN_PICTURE_USER_PICTURE_INVIATION_NON_REGISTERED"}) {
    // An enum value's name is scoped beside its enum, not inside it, so for a top-level enum the
    // file can find it without being told which enum it belongs to.
    EXPECT_NE(file->FindEnumValueByName(value), nullptr) << value;
  }
  EXPECT_NE(BoardPage::descriptor()->FindFieldByName("svg_begining_tag"), nullptr);
  EXPECT_NE(CacheQuery::descriptor()->FindFieldByName("querys"), nullptr);
  EXPECT_NE(BoardComment::descriptor()->FindFieldByName("OBSOLETE_creator_sequence"), nullptr);
}

// Text of a field's value as reflection reads it from `m`.
std::string ValueText(const Message& m, const FieldDescriptor* f) {
  // The getters below are for singular fields and abort on a repeated one. The caller passes just
  // fields with a declared default, which proto2 does not allow on repeated fields, so this holds.
  const Reflection* r = m.GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      // The quotes keep a string apart from the other kinds: the string "true" could not pass for
      // the bool. This case would take a bytes field too, since string and bytes share one C++
      // type.
      return "\"" + r->GetString(m, f) + "\"";
    case FieldDescriptor::CPPTYPE_BOOL:
      return r->GetBool(m, f) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(r->GetUInt64(m, f));
    case FieldDescriptor::CPPTYPE_ENUM:
      // Gives the declared name of the value, so the expected table can say ENTRY_FILE where the
      // message holds 10.
      return r->GetEnum(m, f)->name();
    default:
      // Kinds that have no declared default in this schema. If one gained a default, the "?" would
      // show up in the map comparison and fail it.
      return "?";
  }
}

// Reads each default through a newly made message and not from the descriptor, so it tests what
// callers of the getters see. The second half checks that Clear brings the same values back.
TEST(BoardDef, TheTwentyDeclaredDefaults) {
  // The three privilege numbers are sums of powers of two. 16383 would be the sum of 1 up to 8192;
  // 16380 leaves out 1 and 2, 16364 leaves out 1, 2 and 16, and 12288 is 4096 + 8192.
  const std::map<std::string, std::string> expected = {
      {"ActionObject.timezone", "\"America/Los_Angeles\""},
      {"Entry.type", "ENTRY_FILE"},
      {"User.type", "USER_TYPE_NORMAL"},
      {"User.level", "USER_LEVEL_FREE"},
      {"User.enable_digest_emails", "true"},
      {"User.enable_notification_emails", "true"},
      {"User.timezone", "\"America/Los_Angeles\""},
      {"User.language", "\"en\""},
      {"GroupCap.has_saml", "true"},
      {"GroupCap.has_salesforce", "true"},
      {"GroupCap.has_branding", "true"},
      {"GroupCap.has_configuration", "true"},
      {"Group.type", "GROUP_TYPE_ORG"},
      {"Group.board_owner_privileges", "16380"},
      {"Group.board_editor_privileges", "16364"},
      {"Group.board_viewer_privileges", "12288"},
      {"BoardTagName.meet_agenda", "\"MEET_AGENDA\""},
      {"BoardTagName.meet_document_board_id", "\"MEET_DOCUMENT_BOARD_ID\""},
      {"BoardViewToken.type", "BOARD_READ"},
      {"BoardSignature.sign_by_order", "true"},
  };
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  std::map<std::string, std::string> declared;
  for (int k = 0; k < file->message_type_count(); ++k) {
    const Descriptor* d = file->message_type(k);
    const Message* prototype = MessageFactory::generated_factory()->GetPrototype(d);
    // New() hands ownership of the message to the caller, hence the unique_ptr; the prototype
    // itself stays with the factory.
    std::unique_ptr<Message> fresh(prototype->New());
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (!f->has_default_value()) continue;
      // What a new message reads, and what it reads again after Clear.
      const std::string value = ValueText(*fresh, f);
      // The package is empty, so the full name is just the message and the field, as in
      // "User.timezone". With a package each key in the table would need its prefix.
      declared[f->full_name()] = value;
      // A default is read without being present. Code that has to tell an unset field from one set
      // to the same value must ask has_<field>(), not the getter.
      EXPECT_FALSE(fresh->GetReflection()->HasField(*fresh, f)) << f->full_name();
    }
  }
  // Equal maps mean that no default is missing, none is extra and each has the listed value.
  EXPECT_EQ(declared, expected);

  // Sets two fields away from their defaults first, so that Clear has something to undo. A Clear
  // that merely zeroed the fields would leave an empty timezone and a false flag, and the checks
  // below would see both.
  User user;
  user.set_timezone("Europe/Berlin");
  user.set_enable_digest_emails(false);
  user.Clear();
  EXPECT_EQ(user.timezone(), "America/Los_Angeles");
  EXPECT_TRUE(user.enable_digest_emails());
  EXPECT_FALSE(user.has_timezone());
  EXPECT_EQ(user.ByteSizeLong(), 0u);
}

// An enum field without a declared default reads its enum's first declared
// value, which is not always 0.
TEST(BoardDef, AbsentEnumFieldsReadTheirFirstDeclaredValue) {
  // Here the expected value is the enum's number, so a row reads the same as the number lists in
  // the enum test.
  struct Case {
    const Descriptor* message;
    const char* field;
    int reads;
  };
  // User.os_type reads 40 because UserOSType declares 40 before 0, and PublicViewToken.type reads
  // 1 because its enum has no 0. BoardViewToken.type is the contrast: its 100 comes from the
  // declared default BOARD_READ. Entry.type has a declared default as well, and it has the same
  // number, 10, as the first value of its enum.
  const Case cases[] = {
      {ClientResponse::descriptor(), "code", 10},
      {ClientResponse::descriptor(), "detail_code", 0},
      {ClientParam::descriptor(), "name", 10},
      {User::descriptor(), "os_type", 40},
      {PublicViewToken::descriptor(), "type", 1},
      {Entry::descriptor(), "type", 10},
      {Entry::descriptor(), "agent_code", 10},
      {GroupIntegration::descriptor(), "type", 10},
      {BoardComment::descriptor(), "rich_text_format", 10},
      {BoardTransaction::descriptor(), "content_format", 10},
      {BoardViewToken::descriptor(), "type", 100},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Message> m(MessageFactory::generated_factory()->GetPrototype(c.message)->New());
    const FieldDescriptor* f = c.message->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    // GetEnumValue returns the plain number, where GetEnum would return the value's descriptor.
    EXPECT_EQ(m->GetReflection()->GetEnumValue(*m, f), c.reads) << f->full_name();
    EXPECT_FALSE(m->GetReflection()->HasField(*m, f)) << f->full_name();
  }
  // The same answers through the generated getters. An absent response code reads as a success
  // value, so a caller that needs to know whether a code was sent has to test has_code().
  EXPECT_EQ(ClientResponse().code(), RESPONSE_CONNECT_SUCCESS);
  EXPECT_EQ(User().os_type(), OS_TYPE_WINDOWS);
}

// Each lazy field has its parse_lazy_<field>() member; with eager parsing it
// has nothing to do.
#define QV_LAZY(Msg, field)                                                                    \
  {                                                                                            \
#Msg "." #field, [](const Message& m) { static_cast<const Msg&>(m).parse_lazy_##field(); } \
  }

TEST(BoardDef, EveryLazyFieldHasItsParseMember) {
  // Maps each full field name to a call of its member. The macro pastes the field name into
  // parse_lazy_<field>, so an entry whose member does not exist fails to compile. The lambda casts
  // from Message without a check, so it must be given a message of the type named in its key.
  const std::map<std::string, std::function<void(const Message&)>> members = {
      QV_LAZY(ActionUserRoster, user),
      QV_LAZY(ActionUserRoster, group),
      QV_LAZY(UserBoard, board),
      QV_LAZY(UserAgent, agent),
      QV_LAZY(UserContact, user),
      QV_LAZY(UserContact, group),
      QV_LAZY(UserFavorite, board),
      QV_LAZY(UserMentionMe, board),
      QV_LAZY(CallUser, user),
      QV_LAZY(UserFlow, board),
      QV_LAZY(UserGroup, group),
      QV_LAZY(UserPartner, partner),
      QV_LAZY(GroupUser, user),
      QV_LAZY(GroupBoard, board),
      QV_LAZY(GroupContact, user),
      QV_LAZY(GroupPartner, partner),
      QV_LAZY(PartnerUser, user),
      QV_LAZY(PartnerWebApp, webapp),
      QV_LAZY(PartnerContact, user),
      QV_LAZY(UserWebApp, webapp),
      QV_LAZY(WebAppUser, user),
      QV_LAZY(WebAppUser, partner),
      QV_LAZY(BoardResource, OBSOLETE_creator),
      QV_LAZY(BoardUser, user),
      QV_LAZY(BoardUser, group),
      QV_LAZY(BoardSession, session),
      QV_LAZY(BoardComment, user),
      QV_LAZY(BoardViewToken, actor_file_as),
      QV_LAZY(BoardPageElement, OBSOLETE_user),
      QV_LAZY(BoardPage, OBSOLETE_user),
      QV_LAZY(BoardReferenceLink, board),
      QV_LAZY(BoardReference, board),
      QV_LAZY(BoardReference, OBSOLETE_user),
      QV_LAZY(BoardReminder, OBSOLETE_user),
      QV_LAZY(BoardTodo, OBSOLETE_user),
      QV_LAZY(FlowBoard, board),
      QV_LAZY(BoardActor, user),
      QV_LAZY(BoardActor, group),
      QV_LAZY(ObjectFeed, actor),
      QV_LAZY(ObjectFeed, board),
      QV_LAZY(ObjectFeed, delegate),
  };
  // Collects the lazy fields from the descriptors, so the table above cannot fall behind the
  // schema: a new lazy field without an entry fails the comparison, and so does an entry whose
  // field is no longer lazy.
  std::set<std::string> lazy;
  const FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  for (int k = 0; k < file->message_type_count(); ++k) {
    for (int i = 0; i < file->message_type(k)->field_count(); ++i) {
      const FieldDescriptor* f = file->message_type(k)->field(i);
      if (f->options().lazy()) lazy.insert(f->full_name());
    }
  }
  std::set<std::string> with_member;
  for (const auto& [name, member] : members) with_member.insert(name);
  EXPECT_EQ(with_member, lazy);

  // After an eager parse the member changes nothing: not the content, not the bytes.
  for (const auto& [name, member] : members) {
    // Splits the key at its dot, so "UserBoard.board" gives the message UserBoard and the field
    // board. This works because the file has no package and no nested messages, so a full field
    // name has exactly one dot. Taking the type from the key also makes the cast inside the member
    // call correct.
    const Descriptor* d = file->FindMessageTypeByName(name.substr(0, name.find('.')));
    const FieldDescriptor* f = d->FindFieldByName(name.substr(name.find('.') + 1));
    std::unique_ptr<Message> m(MessageFactory::generated_factory()->GetPrototype(d)->New());
    // Creates the sub-message inside m, which keeps ownership of it, and marks the field as
    // present.
    Message* sub = m->GetReflection()->MutableMessage(m.get(), f);
    const FieldDescriptor* key = sub->GetDescriptor()->field(0);  // id, or board_id of a session
    // Checked first because SetString aborts the program on a field of another type.
    ASSERT_EQ(key->type(), FieldDescriptor::TYPE_STRING) << name;
    sub->GetReflection()->SetString(sub, key, "x");
    // The reference bytes are taken before the parse. The message holds one sub-message with one
    // string, so no ordering question can make two serialisations differ.
    const std::string before = m->SerializeAsString();
    // Replaces the content built by hand with parsed content, which is the state the member is
    // meant to be called in. ParseFromString clears the message first, so sub must not be used
    // after this line.
    ASSERT_TRUE(m->ParseFromString(before));
    member(*m);
    EXPECT_EQ(m->SerializeAsString(), before) << name;
    // Looks inside the sub-message as well: equal bytes alone would not show that the field can be
    // read as a parsed message.
    const Message& parsed = m->GetReflection()->GetMessage(*m, f);
    EXPECT_EQ(parsed.GetReflection()->GetString(parsed, key), "x") << name;
  }
}

#ifndef NDEBUG
// Enum setters only check in debug builds; values from outside are tested with
// the enum's _IsValid first.
TEST(BoardDefDeathTest, EnumSetterRejectsAnUndeclaredValue) {
  // 299 lies between the declared codes 202 and 302, so the setter's check has to refuse it.
  ClientResponse response;
  // EXPECT_DEATH runs the statement in a child process and matches the second argument as a
  // regular expression against its error output. The test therefore passes just when the process
  // dies with the validity function named in the message, and the parent carries on.
  EXPECT_DEATH(response.set_code(static_cast<ClientResponseCode>(299)), "ClientResponseCode_IsValid");
}
#endif

}  // namespace

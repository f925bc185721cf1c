// test-timeout: 300
// The wire format, checked byte for byte against protoc run on the committed
// schema and against the generated classes, with the same table of examples.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "proto/PBParse.h"
#include "testing/QvPeerProcess.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::TextFormat;

// "50 DF 0F 78*3" -> bytes; "XX*N" repeats a byte N times.
std::string Bytes(const std::string& hex) {
  // Tokens are split on whitespace, so an empty string gives no bytes, and std::stoi throws when a
  // token has no number to read. In "78*3" the star sits at index 2, so the count comes from "3"
  // and the byte from "78", which appends 0x78 three times.
  std::string out;
  std::istringstream in(hex);
  std::string token;
  while (in >> token) {
    const size_t star = token.find('*');
    const int count = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
    // The two digits are read as an int from 0 to 255 and then narrowed, so FF ends up as one byte
    // with all bits set whether or not char is signed.
    out.append(count, static_cast<char>(std::stoi(token.substr(0, 2), nullptr, 16)));
  }
  return out;
}

// Reverses Bytes, without the repeat form: two upper-case digits per byte and one space between
// bytes. Different byte strings give different text, so comparing through it is as strict as
// comparing the bytes, and a mismatch prints readably.
std::string Hex(const std::string& bytes) {
  std::string out;
  // Holds the longest piece written per byte: a space, two digits and the terminating zero.
  char buf[4];
  // The loop variable must be unsigned: where char is signed, a byte such as FF would be promoted
  // to a negative int, and %02X would print more than two digits.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

// Brings protoc's indented, multi-line text to the one-line form used in the table, so a user
// block spread over three lines becomes user { id: "u" }. Whitespace inside quoted values is
// collapsed as well, so expected texts must not rely on runs of it.
std::string Collapse(const std::string& text) {
  // The inner replacement runs first and leaves at most one space at either end, which is why the
  // outer pattern needs to remove just a single space there.
  return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "), std::regex("^ | $"), "");
}

// Returns the whole file, or an empty string if it cannot be opened, because the iterator over a
// failed stream starts at its end. Callers that must tell the two apart need another signal, such
// as the exit status in ProtocRun.
std::string ReadFile(const std::string& path) {
  // Binary mode matters because the output of an encode run is raw wire data, which newline
  // translation would alter.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status is the unprocessed result of std::system, so it is meaningful here as zero or
// non-zero, not as an exit code. The text or bytes in out should be relied on only when it is
// zero.
struct ProtocRun {
  int status;
  std::string out;
};

// Runs protoc on the committed schema with `input` on its standard input.
ProtocRun Protoc(const std::string& mode, const std::string& type, const std::string& input) {
  // The directory is made on the first call and shared by later ones, which overwrite the same
  // three files. Calls therefore must not overlap, and the result is read into memory before
  // returning.
  static const std::string dir = qvtest::MakeTempDir("protoc");
  const std::string in = dir + "/in", out = dir + "/out";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the command below reads it; a named stream would still be open, perhaps with
  // unwritten data.
  std::ofstream(in, std::ios::binary) << input;
  // The mode is "decode", which turns wire bytes into text, or "encode", which does the reverse.
  // The schema macro must expand to a string literal, since it is joined to its neighbours by
  // literal concatenation. Error messages go to their own file so that they cannot mix with the
  // output being compared.
  const std::string command = std::string(QV_PROTOC) + " --proto_path=" QV_SCHEMA_DIR " --" + mode + "=" +
                              type + " " QV_SCHEMA_DIR "/boarddef.proto < " + in + " > " + out + " 2> " +
                              dir + "/err";
  // The shell empties the output file before protoc starts, so a failing run cannot leave the
  // previous row's result behind.
  const int status = std::system(command.c_str());
  return {status, ReadFile(out)};
}

// Creates an empty message of a generated class from its name alone, which lets one table cover
// many types. The name must be the full name known to the schema; an unknown one gives null, which
// the caller has to check.
std::unique_ptr<Message> NewMessage(const std::string& type) {
  const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (d == nullptr) return nullptr;
  // The prototype belongs to the factory and must not be deleted or changed; New() makes a
  // separate instance, and that one is owned by the returned pointer.
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Marks rows whose input must be rejected. It is not valid text format, so it cannot be confused
// with the decoded text of a message.
const char kFails[] = "<parse fails>";

// One row of the table. The lazy_only note affects no check: it is added to the failure trace and
// nothing else. It is a plain pointer, so it has to refer to something that outlives the row, such
// as a string literal.
struct WireCase {
  // The constructor lets rows leave out the last two values, and it is not explicit, so a braced
  // list in the table converts to a row directly.
  WireCase(std::string type, std::string wire, std::string text, std::string out = "",
           const char* lazy_only = nullptr)
      : type(std::move(type)),
        wire(std::move(wire)),
        text(std::move(text)),
        out(std::move(out)),
        lazy_only(lazy_only) {}
  std::string type;
  std::string wire;  // the input, in hex
  std::string text;  // protoc --decode of the input, or kFails
  // Because empty stands for "unchanged", a row cannot express that a non-empty input serialises
  // to nothing.
  std::string out;   // our serialisation after parsing the input; empty: the input unchanged
  // Set where eager parsing of the former lazy fields replaces a lazy-only
  // expectation: says what that expectation was.
  const char* lazy_only;
};

// A tag is the field number times 8 plus the wire type: A2 01 is 162, so field 20,
// length-delimited. Outputs list known fields in number order and unknown ones after them, which
// is why field 10 with the undeclared value 299 follows field 20 in ClientResponse. Outputs are
// also normalised: the packed list A2 06 02 03 05 comes back as A0 06 03 A0 06 05, a bool sent as
// 2 comes back as 1, and a singular string sent twice keeps its last value.
std::vector<WireCase> Cases() {
  // Must match 78*200 in the row that uses it. At 200 bytes the length no longer fits one varint
  // byte: it is written C8 01, that is 72 + 1 * 128.
  const std::string note(200, 'x');
  return {
      // Envelope, request types, codes and parameters.
      {"ClientRequest", "50 DF 0F A2 01 03 61 62 63", R"(type: BOARD_REQUEST_SUBSCRIBE sequence: "abc")"},
      {"ClientRequest", "C2 3E C8 01 78*200 A2 01 03 61 62 63", R"(sequence: "abc" note: ")" + note + "\"",
       "A2 01 03 61 62 63 C2 3E C8 01 78*200"},
      {"ClientResponse", "50 AB 02 A2 01 01 73", R"(sequence: "s" 10: 299)", "A2 01 01 73 50 AB 02"},
      {"ClientParam", "50 DB 0F", "name: USER_REQUEST_CONTACT_INVITE_TOKEN"},
      {"ClientRequest", "50 E8 07", "10: 1000"},
      {"ClientResponse", "C2 25 03 52 01 6B C2 25 03 52 01 6C",
       R"(crash_reports { key: "k" } crash_reports { key: "l" })"},
      // Meetings.
      {"SessionRecordingState", "A0 01 3C", "20: 60"},
      {"SessionRecordingState", "A0 01 32", "status: RECORDING_CANCELLED"},
      {"SessionAudioState", "A0 01 14", "20: 20"},
      {"SessionVideoState", "A0 01 14", "20: 20"},
      {"TelephonyConf", "E0 3F 01 A2 06 03 52 01 31 90 03 01",
       R"(is_deleted: true numbers { number: "1" } revision: 1)", "90 03 01 A2 06 03 52 01 31 E0 3F 01"},
      {"AudioConf", "CA 01 03 52 01 61 CA 01 03 52 01 62",
       R"(edge_servers { server_addr: "a" } edge_servers { server_addr: "b" })"},
      {"ActionUserRoster", "C2 0C 00 5A 01 72 C8 07 01 A0 01 01 F2 06 00 F2 01 00",
       R"(requestor_id: "r" is_deleted: true user { } telephone_status { } )"
       R"(keep_deleted: true video_status { })",
       "5A 01 72 A0 01 01 F2 01 00 F2 06 00 C8 07 01 C2 0C 00"},
      {"ActionUserRoster", "F2 01 03 52 01 75 9A 02 03 52 01 67", R"(user { id: "u" } group { id: "g" })"},
      {"ActionUserRoster", "E8 02 28 52 01 69", R"(id: "i" 45: 40)", "52 01 69 E8 02 28"},
      {"ActionUserRosterKeepAliveInfo", "A8 01 07 A0 01 01", "is_deleted: true keepalive_timestamp: 7",
       "A0 01 01 A8 01 07"},
      {"ActionVideoState", "90 3F 07 C0 3E 05 C0 0C 06", "updated_time: 6 created_time: 5 1010: 7",
       "C0 0C 06 C0 3E 05 90 3F 07"},
      {"ActionVideoState", "C0 02 05 52 01 76", R"(id: "v" 40: 5)", "52 01 76 C0 02 05"},
      {"DesktopShareState", "C0 3E 05 C0 0C 06", "updated_time: 6 created_time: 5", "C0 0C 06 C0 3E 05"},
      {"DesktopShareState", "90 03 0F 52 01 64", R"(id: "d" 50: 15)", "52 01 64 90 03 0F"},
      {"DesktopShareState", "90 03 19", "status: DS_RESUMED"},
      {"ActionObject", "A0 1A 05", "420: 5"},
      {"ActionObject", "E2 12 00", "ds_conf { }"},
      {"ActionObject", "E0 12 01", "300: 1"},
      // File-agent entries, relayed messages, cache containers.
      {"Entry", "C0 07 19 F2 06 01 6E", R"(name: "n" 120: 25)", "F2 06 01 6E C0 07 19"},
      {"Entry", "E0 44 01 C0 3E 02", "created_time: 2 sequence: 1", "C0 3E 02 E0 44 01"},
      {"Entry", "D2 4B 01 75 82 4B 00", R"(resources { } client_uuid: "u")", "82 4B 00 D2 4B 01 75"},
      {"Entry", "F2 06 01 66 C0 07 14 B2 09 0E F2 06 01 67 C0 07 14 B2 09 04 F2 06 01 68",
       R"(name: "f" type: ENTRY_FOLDER contents { name: "g" type: ENTRY_FOLDER contents { name: "h" } })"},
      {"EntryResource", "92 08 01 66 A0 06 07", R"(sequence: 7 assign_sequence_to_parent_field: "f")",
       "A0 06 07 92 08 01 66"},
      {"CacheMessage", "E2 12 04 F2 06 01 65 D2 19 02 7B 7D",
       R"(entry { name: "e" } apn_payload_json: "{}")"},
      {"CacheObject", "C2 B8 02 01 78", R"(request_id: "x")"},
      {"CacheObjectChange", "52 0B A2 CB 02 07 52 05 C2 B8 02 01 79",
       R"(object_change { object_changes { object_change { request_id: "y" } } })"},
      {"LocalRequest", "52 02 7B 7D 7A 02 50 14",
       R"(request: "{}" client_request { type: USER_REQUEST_READ })"},
      {"Contacts", "C0 07 00", "previous_revision: 0"},
      // The user and its items.
      {"User", "E0 2B 01", "enable_digest_emails: true"},
      {"User", "52 01 75 B2 09 03 A0 06 01 F0 06 02", R"(id: "u" revision: 2 personal_rooms { sequence: 1 })",
       "52 01 75 F0 06 02 B2 09 03 A0 06 01"},
      {"User", "A2 51 00 80 4B 01", "keep_short: true favorites { }", "80 4B 01 A2 51 00"},
      {"User", "88 01 05 52 01 75", R"(id: "u" 17: 5)", "52 01 75 88 01 05"},
      {"User", "B0 13 1E", "310: 30"},
      {"User", "72 01 41", R"(14: "A")"},
      {"User", "FA 01 02 FF FE", R"(hashed_pass: "\377\376")"},
      {"UserBoard", "52 01 FF", kFails, "", "held unparsed and written back unchanged"},
      {"UserBoard", "52 00", "board { }"},
      {"UserBoard", "A0 01 05 A0 06 01", "sequence: 1 20: 5", "A0 06 01 A0 01 05"},
      {"UserBoard", "C8 01 5A", "type: BOARD_UPLOAD_ONLY"},
      {"UserBoard", "C8 01 96 01", "25: 150"},
      {"UserBoard", "50 01", "10: 1"},
      {"UserBoardCategory",
       "52 01 6E F0 01 01 D2 05 01 6F A0 06 01 A2 01 01 63 F0 06 02 C0 07 01 C0 3E 03 90 3F 04",
       R"(name: "n" client_uuid: "c" is_archive: true order_number: "o" sequence: 1 revision: 2 )"
       R"(is_deleted: true created_time: 3 updated_time: 4)",
       "52 01 6E A2 01 01 63 F0 01 01 D2 05 01 6F A0 06 01 F0 06 02 C0 07 01 C0 3E 03 90 3F 04"},
      {"UserContact", "7A 03 52 01 67 52 03 52 01 75", R"(user { id: "u" } group { id: "g" })",
       "52 03 52 01 75 7A 03 52 01 67"},
      {"UserContact", "52 03 52 01 61 52 03 5A 01 62", R"(user { id: "a" name: "b" })",
       "52 06 52 01 61 5A 01 62", "the second payload alone"},
      {"UserContact", "A0 01 32", "20: 50"},
      {"UserContact", "7A 00", "group { }"},
      {"UserAgent", "52 00", "agent { }"},
      {"UserCap", "D0 05 00", "require_domain_suffix: false"},
      {"UserCap", "50 01", "user_boards_max: 1"},
      {"UserCap", "B8 3E 01 50 02", "user_boards_max: 2 999: 1", "50 02 B8 3E 01"},
      {"UserFavorite", "52 03 52 01 62", R"(board { id: "b" })"},
      {"UserCallLog", "52 01 63 82 19 01 31 A0 06 05", R"(call_id: "c" sequence: 5 dtmf_digits: "1")",
       "52 01 63 A0 06 05 82 19 01 31"},
      {"UserCallLog", "F0 01 96 01", "30: 150"},
      {"UserCallLog", "A0 01 1E", "20: 30"},
      {"UserCallLog", "B0 13 05", "310: 5"},
      {"UserCallLog", "C2 02 05 52 03 52 01 70", R"(peer { user { id: "p" } })"},
      {"CallUser", "A0 01 14", "client_type: CLIENT_TYPE_PHONE"},
      {"UserFlow", "F0 01 00", "is_todo: false"},
      {"UserGroup", "C8 01 96 01", "25: 150"},
      {"UserGroup", "A0 01 0A", "20: 10"},
      {"UserGroup", "82 02 01 61 82 02 01 62", R"(group_units: "a" group_units: "b")"},
      {"UserGroup", "C8 01 AC 02", "type: GROUP_OWNER_ACCESS"},
      {"UserPartner", "52 03 52 01 70", R"(partner { id: "p" })"},
      // Organisations, partners, single sign-on, web applications.
      {"GroupUser", "A0 01 14", "20: 20"},
      {"GroupUser", "F0 01 96 01", "30: 150"},
      {"GroupUser", "C0 02 01", "40: 1"},
      {"GroupUser", "88 05 01", "81: 1"},
      {"GroupUser", "52 03 52 01 75", R"(user { id: "u" })"},
      {"GroupUser", "52 0A 5A 01 6E 52 01 69 88 01 80 00",
       R"(user { id: "i" name: "n" os_type: OS_TYPE_WINDOWS_XP })", "52 09 52 01 69 5A 01 6E 88 01 00",
       "the payload byte for byte, out of order and with a non-minimal varint"},
      {"GroupIntegration", "50 00", "10: 0"},
      {"GroupIntegration", "50 28", "10: 40"},
      {"GroupContact", "50 01", "10: 1"},
      {"GroupPartner", "50 01", "10: 1"},
      {"GroupBoard", "52 03 52 01 62", R"(board { id: "b" })"},
      {"GroupContact", "52 03 52 01 75", R"(user { id: "u" })"},
      {"GroupPartner", "52 03 52 01 70", R"(partner { id: "p" })"},
      {"Group", "A8 01 05 52 01 67", R"(id: "g" 21: 5)", "52 01 67 A8 01 05"},
      {"Group", "90 03 96 01", "50: 150"},
      {"Group", "E0 05 80 60", "board_viewer_privileges: 12288"},
      {"Group", "A8 01 0A", "type: GROUP_TYPE_TEAM"},
      {"Group", "D0 05 80 80 04", "board_owner_privileges: 65536"},
      {"GroupCap", "A0 01 00", "has_saml: false"},
      {"PartnerUser", "52 00", "user { }"},
      {"PartnerPlanCode", "A2 01 00", "plan_cap { }"},
      {"Partner", "C2 0C 05 52 03 52 01 6D", R"(members { user { id: "m" } })"},
      {"PartnerContact", "52 03 B8 3E 01", "user { 999: 1 }"},
      {"PartnerIntegration", "52 00", "idp_conf { }"},
      {"PartnerIntegration", "A2 06 01 78", R"(100: "x")"},
      {"SamlIdentityProviderConfig", "A0 0B 01 F0 0B 01 C0 0C 01",
       "idpinitiated: true postprofile: true authnrequestsigned: true"},
      {"SamlServiceProvider", "52 00", "sp_conf { }"},
      {"SystemSamlService", "F0 06 01 A2 01 03 A0 06 01 52 01 69 A2 01 03 A0 06 02",
       R"(id: "i" service_providers { sequence: 1 } service_providers { sequence: 2 } revision: 1)",
       "52 01 69 A2 01 03 A0 06 01 A2 01 03 A0 06 02 F0 06 01"},
      {"SamlServiceProviderConfig", "B2 04 01 31", R"(70: "1")"},
      {"WebApp", "78 07", "15: 7"},
      {"WebApp", "82 19 05 52 03 52 01 61 82 19 05 52 03 5A 01 62", R"(owner { user { id: "a" name: "b" } })",
       "82 19 08 52 06 52 01 61 5A 01 62", "the owner's user held the second payload alone"},
      {"UserWebApp", "52 03 B8 3E 01", "webapp { 999: 1 }"},
      {"PartnerWebApp", "52 00", "webapp { }"},
      {"WebAppUser", "52 03 52 01 75 A2 01 03 52 01 70", R"(user { id: "u" } partner { id: "p" })"},
      // Board content.
      {"BoardResource", "A0 01 05", "20: 5"},
      {"BoardResource", "98 03 5A", "51: 90"},
      {"BoardResource", "50 01", "10: 1"},
      {"BoardResource", "C2 02 01 FF", kFails, "", "held unparsed and written back unchanged"},
      {"BoardResource", "52 01 61 52 01 62", R"(name: "b")", "52 01 62"},
      {"BoardResource", "D2 02 03 F0 01 01 D2 02 05 52 03 52 01 75",
       R"(creator { user { id: "u" } is_null: true })", "D2 02 08 52 03 52 01 75 F0 01 01"},
      {"BoardResource", "E2 03 02 50 01 E2 03 02 50 02", "pages { sequence: 1 } pages { sequence: 2 }"},
      {"BoardUser", "A0 01 28", "20: 40"},
      {"BoardUser", "F0 01 96 01", "30: 150"},
      {"BoardUser", "C8 02 1E", "41: 30"},
      {"BoardUser", "A0 01 0A 7A 03 52 01 67 52 03 52 01 75",
       R"(user { id: "u" } group { id: "g" } status: BOARD_INVITED)",
       "52 03 52 01 75 7A 03 52 01 67 A0 01 0A"},
      {"BoardComment", "B0 01 00 90 3F 01", "updated_time: 1 22: 0", "90 3F 01 B0 01 00"},
      {"BoardComment", "F0 01 FF*9 01", "x: -1"},
      {"BoardComment", "58 07 52 03 52 01 75 2A 01 63",
       R"(client_uuid: "c" user { id: "u" } OBSOLETE_creator_sequence: 7)", "2A 01 63 52 03 52 01 75 58 07"},
      {"BoardComment", "A2 01 01 74 2A 01 63", R"(client_uuid: "c" text: "t")", "2A 01 63 A2 01 01 74"},
      {"BoardFolder", "C0 02 05 52 01 66", R"(name: "f" 40: 5)", "52 01 66 C0 02 05"},
      {"BoardFolder", "C0 02 0A", "folder_type: FOLDER_TYPE_EMAIL"},
      {"BoardFolder", "C0 3E 01 C2 0C 00 A0 06 02 F0 01 01 A2 01 01 63 52 01 66",
       R"(name: "f" client_uuid: "c" is_recycled: true sequence: 2 folders { } created_time: 1)",
       "52 01 66 A2 01 01 63 F0 01 01 A0 06 02 C2 0C 00 C0 3E 01"},
      {"BoardFolder", "C2 0C 09 C2 0C 06 E2 12 03 52 01 78",
       R"(folders { folders { files { name: "x" } } })"},
      {"BoardPageGroup", "F8 06 01 92 08 01 61", R"(111: 1 130: "a")"},
      {"BoardViewToken", "F0 01 96 01", "30: 150"},
      {"BoardViewToken", "F0 01 00", "type: BOARD_NO_ACCESS"},
      {"BoardViewToken", "A2 02 01 FF", kFails, "", "held unparsed and written back unchanged"},
      {"BoardPageElement", "C2 0C 00 A2 08 00 A2 06 01 73 C2 0C 00 50 01",
       R"(sequence: 1 svg_tag: "s" creator { } tags { } tags { })",
       "50 01 A2 06 01 73 A2 08 00 C2 0C 00 C2 0C 00"},
      {"BoardPageElement", "92 08 01 FF", kFails, "", "held unparsed and written back unchanged"},
      {"BoardPageElement", "B0 09 01", "150: 1"},
      {"BoardPage", "80 0F 05", "240: 5"},
      {"BoardPage", "80 0F E7 07", "page_type: PAGE_TYPE_ANY"},
      {"BoardPage", "D2 05 01 6E 50 03", R"(sequence: 3 name: "n")", "50 03 D2 05 01 6E"},
      {"BoardPage", "52 01 31", R"(10: "1")"},
      {"BoardPage", "8A 05 03 B8 3E 01", "OBSOLETE_user { 999: 1 }"},
      {"BoardReferenceLink", "A2 01 03 B8 3E 01", "board { 999: 1 }"},
      {"BoardReferenceLink", "9A 08 01 62 92 08 01 61 A0 06 01 2A 01 63",
       R"(client_uuid: "c" sequence: 1 assign_sequence_to_parent_field: "a" assignments: "b")",
       "2A 01 63 A0 06 01 92 08 01 61 9A 08 01 62"},
      {"BoardReminder", "C0 07 02", "is_deleted: true", "C0 07 01"},
      {"BoardReminder", "D2 05 01 31", R"(90: "1")"},
      {"BoardTodo", "D2 05 01 74 50 05", R"(sequence: 5 name: "t")", "50 05 D2 05 01 74"},
      {"BoardTodo", "8A 05 03 52 01 75", R"(OBSOLETE_user { id: "u" })"},
      {"BoardCheckList", "A2 01 03 52 01 61 A2 01 03 52 01 62 A2 01 03 52 01 63",
       R"(subtasks { name: "a" } subtasks { name: "b" } subtasks { name: "c" })"},
      {"BoardCheckList", "A0 01 01 90 3F 05", "updated_time: 5 20: 1", "90 3F 05 A0 01 01"},
      {"BoardSubTask", "80 07 01", "112: 1"},
      {"BoardSubTask", "A0 01 02", "is_completed: true", "A0 01 01"},
      {"BoardFlow", "92 03 05 52 03 52 01 62", R"(board { board { id: "b" } })"},
      {"BoardFlow", "92 03 00 EA 02 01 61 50 05", R"(sequence: 5 assignments: "a" board { })",
       "50 05 EA 02 01 61 92 03 00"},
      {"BoardFlow", "E2 08 01 31 90 3F 01", R"(updated_time: 1 140: "1")", "90 3F 01 E2 08 01 31"},
      // Boards, workflow, push payloads, feeds, local records, telephony.
      {"Board", "52 01 62", R"(id: "b")"},
      {"Board", "80 4B 01 90 3F 02 90 03 01 C0 02 01 F0 01 03",
       "revision: 3 is_deleted: true islive: true updated_time: 2 total_size: 1",
       "F0 01 03 C0 02 01 90 03 01 90 3F 02 80 4B 01"},
      {"Board", "E2 12 03 A0 06 05 E2 12 03 A0 06 05", "users { sequence: 5 } users { sequence: 5 }"},
      {"Board", "80 7D 01", "2000: 1"},
      {"BoardIndex", "A0 06 03 A0 06 05", "deleted_feeds: 3 deleted_feeds: 5"},
      {"BoardIndex", "A2 06 02 03 05", "deleted_feeds: 3 deleted_feeds: 5", "A0 06 03 A0 06 05"},
      {"BoardIndex", "F0 06 07 A0 06 03", "deleted_feeds: 3 revision: 7", "A0 06 03 F0 06 07"},
      {"BoardFollower", "C0 3E 01 C8 07 01 B0 04 01",
       "is_bookmarked: true keep_deleted: true created_time: 1", "B0 04 01 C8 07 01 C0 3E 01"},
      {"BoardActor", "52 03 52 01 75 7A 03 52 01 67", R"(user { id: "u" } group { id: "g" })"},
      {"BoardActor", "52 02 52 05", kFails, "",
       "held; the first read returned the User read before the fault"},
      {"BoardActor", "52 03 52 01 61 52 03 5A 01 79", R"(user { id: "a" name: "y" })",
       "52 06 52 01 61 5A 01 79", "the second payload alone"},
      {"BoardActor", "52 00 7A 00 F0 01 01", "user { } group { } is_null: true"},
      {"BoardSignature", "F0 06 0F", "110: 15"},
      {"BoardSignee", "A2 06 02 03 05", "elements: 3 elements: 5", "A0 06 03 A0 06 05"},
      {"BoardTransaction", "F8 06 00", "111: 0"},
      {"BoardTransaction", "C2 0C 0A 52 03 52 01 75 7A 03 52 01 67",
       R"(creator { user { id: "u" } group { id: "g" } })"},
      {"TransactionStep", "90 12 05", "290: 5"},
      {"GCMPushNotificationData", "E2 17 01 71", R"(quorvel: "q")"},
      {"GCMPushNotificationData", "F0 1F 01 C0 0C 02", "badge: 2 board_feed_unread_count: 1",
       "C0 0C 02 F0 1F 01"},
      {"GCMPushNotification", "A2 01 00 52 01 72", R"(registration_ids: "r" data { })", "52 01 72 A2 01 00"},
      {"ApplePushNotificationPayload", "C2 02 01 71", R"(quorvel: "q")"},
      {"ApplePushNotificationAlert", "F0 01 01", "30: 1"},
      {"ObjectFeed", "52 06 5A 01 6E 52 01 69", R"(actor { id: "i" name: "n" })", "52 06 52 01 69 5A 01 6E",
       "the payload byte for byte, fields out of order"},
      {"ObjectFeed", "C2 02 01 FF", kFails, "", "held; the first read returned an empty Board"},
      {"ObjectFeed", "52 03 52 01 61 52 03 5A 01 62", R"(actor { id: "a" name: "b" })",
       "52 06 52 01 61 5A 01 62", "the second payload alone"},
      {"ObjectFeed", "90 0D 0F", "210: 15"},
      {"ObjectFeed", "A0 01 05", "20: 5"},
      {"ObjectFeed", "52 00 C2 02 00 C2 0C 00", "actor { } board { } delegate { }"},
      {"PublicViewToken", "90 03 00", "50: 0"},
      {"IsdkConfig", "A2 01 05 35 2E 32 2E 30", R"(version: "5.2.0")"},
      {"IsdkConfig", "A2 01 00", R"(version: "")"},
      {"IsdkConfig", "F0 01 01", "30: 1"},
      {"CacheQuery", "A2 01 01 61 A2 01 01 62", R"(querys: "a" querys: "b")"},
      {"AgentConfig", "B0 09 01", "150: 1"},
      {"SystemConfig", "B0 04 01", "70: 1"},
      {"BoardCallLog", "90 03 64", "50: 100"},
      {"BoardCallLog", "E0 03 0A", "60: 10"},
      {"BoardCallLog", "90 03 0A E0 03 64",
       "status: BOARD_CALL_STATUS_ENDED call_status: CALL_STATUS_INITIALIZED"},
      {"TwilioCallResource", "F2 01 01 61 C0 02 01", R"(30: "a" 40: 1)"},
      {"TwilioResponse", "82 19 00 E2 12 00 50 01", "status: 1 conferences { } participants { }",
       "50 01 E2 12 00 82 19 00"},
  };
}

// Text that holds unknown fields ("17: 5") is protoc's output only; it cannot be encoded back.
bool HasUnknownFields(const std::string& text) {
  // Looks for digits in the place of a field name: at the start or after a space or brace, and
  // followed by a colon or an opening brace. So "17: 5" and the inner part of "user { 999: 1 }"
  // match, while "revision: 1" does not, as its digits are a value. The pattern expects single
  // spaces, as in the table's text.
  return std::regex_search(text, std::regex("(^|[ {])[0-9]+(:| \\{)"));
}

// Each accepted row is tested from the wire to text and back to the wire: protoc and our parser
// read the input, then protoc and a message built from the text must both produce the expected
// output. An ASSERT that fails ends the whole test, so later rows are not run; an EXPECT lets them
// continue.
TEST(BoardDefWire, ExamplesAgreeWithProtocAndTheGeneratedClasses) {
  // The loop keeps the returned vector alive until it ends, so the reference to each row stays
  // valid.
  for (const WireCase& c : Cases()) {
    const std::string wire = Bytes(c.wire);
    const std::string out = c.out.empty() ? wire : Bytes(c.out);
    // Adds the type and input to failures reported in this iteration; without it, the shared check
    // lines would not tell which row failed.
    SCOPED_TRACE(c.type + " " + c.wire +
                 (c.lazy_only ? std::string(" (eager; lazy-only: ") + c.lazy_only + ")" : ""));
    std::unique_ptr<Message> m = NewMessage(c.type);
    // Stops at a type name the generated pool does not know, before the pointer is used.
    ASSERT_NE(m, nullptr);

    const ProtocRun decoded = Protoc("decode", c.type, wire);
    // Both parsers run before the branch on kFails, because a bad input has to be refused by both.
    // For example, 52 01 FF announces a one-byte message whose only byte has the continuation bit
    // set, so its tag never ends.
    const bool parsed = PBParse::FromString(wire, m.get());
    if (c.text == kFails) {
      EXPECT_NE(decoded.status, 0) << "protoc decoded " << decoded.out;
      EXPECT_FALSE(parsed);
      // Nothing is serialised after a rejected input: the message may hold whatever was read
      // before the fault, and its content is not part of the expectation.
      continue;
    }
    // Comes before the text comparison, since the output of a failed run says nothing about the
    // format.
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(Collapse(decoded.out), c.text);
    ASSERT_TRUE(parsed);
    // Serialising the parsed message shows both the field order and that unknown fields survive.
    // For UserCap, 999 arrives before field 10 and has to leave after it.
    EXPECT_EQ(Hex(m->SerializeAsString()), Hex(out));
    // An unknown field never shadows a field the message knows by that number.
    const auto& unknown = m->GetReflection()->GetUnknownFields(*m);
    // Covers the unknown fields of the outer message only; those inside nested messages are
    // compared through the bytes and the text.
    for (int i = 0; i < unknown.field_count(); ++i) {
      // Null means that the schema has no field with this number. A non-null result means the
      // number is known but the value was not accepted, as with code 299 in field 10 of
      // ClientResponse.
      const FieldDescriptor* f = m->GetDescriptor()->FindFieldByNumber(unknown.field(i).number());
      // Repeated fields are left out because HasField may not be called on them, and a list can
      // rightly hold accepted values while a rejected one sits among the unknown fields.
      if (f != nullptr && !f->is_repeated()) {
        EXPECT_FALSE(m->GetReflection()->HasField(*m, f)) << f->name();
      }
    }

    // Such rows end here, with their way back to the wire already covered by the serialisation
    // above.
    if (HasUnknownFields(c.text)) continue;
    // The expected text is encoded, not protoc's own decoded output, so the row's text is tested
    // as an input in its own right.
    const ProtocRun encoded = Protoc("encode", c.type, c.text);
    ASSERT_EQ(encoded.status, 0);
    EXPECT_EQ(Hex(encoded.out), Hex(out));
    // A new message is used so that nothing left from parsing the wire can hide a field the text
    // failed to set.
    std::unique_ptr<Message> built = NewMessage(c.type);
    ASSERT_TRUE(TextFormat::ParseFromString(c.text, built.get()));
    EXPECT_EQ(Hex(built->SerializeAsString()), Hex(out));
  }
}

// Undeclared enum values on the wire leave the field absent, reading its first
// declared value, and come back after the known fields.
TEST(BoardDefWire, UndeclaredEnumValuesGoToTheUnknownFields) {
  ClientResponse response;
  // 50 is field 10 as a varint, and AB 02 is 43 + 2 * 128 = 299. The sequence that follows must
  // still be read, which shows that an undeclared value does not stop the parse.
  ASSERT_TRUE(PBParse::FromString(Bytes("50 AB 02 A2 01 01 73"), &response));
  EXPECT_FALSE(response.has_code());
  // The getter alone cannot tell an absent code from a received RESPONSE_CONNECT_SUCCESS, so code
  // that depends on the difference has to ask has_code() first.
  EXPECT_EQ(response.code(), RESPONSE_CONNECT_SUCCESS);
  EXPECT_EQ(response.sequence(), "s");
  ASSERT_EQ(response.unknown_fields().field_count(), 1);
  // The number and the raw value are both kept, which is what allows the field to be written back
  // unchanged.
  EXPECT_EQ(response.unknown_fields().field(0).number(), 10);
  EXPECT_EQ(response.unknown_fields().field(0).varint(), 299u);

  PublicViewToken token;
  // Here the undeclared value is zero: 90 03 is 400, field 50. Zero gets no special treatment, and
  // the value read for the absent field is the enum's first one, which therefore is not zero.
  ASSERT_TRUE(PBParse::FromString(Bytes("90 03 00"), &token));
  EXPECT_FALSE(token.has_type());
  EXPECT_EQ(token.type(), EMAIL_TOKEN_PICTURE_BOARD_THUMBNAIL);

  Entry entry;
  ASSERT_TRUE(PBParse::FromString(Bytes("C0 07 19"), &entry));
  EXPECT_FALSE(entry.has_type());
  EXPECT_EQ(entry.type(), ENTRY_FILE);
  // Clear has to drop unknown fields too; otherwise a reused message would write leftovers of its
  // earlier content.
  entry.Clear();
  EXPECT_EQ(entry.unknown_fields().field_count(), 0);

  User user;
  // 88 01 is 136, field 17, with the value 5.
  ASSERT_TRUE(PBParse::FromString(Bytes("88 01 05"), &user));
  EXPECT_FALSE(user.has_os_type());
  EXPECT_EQ(user.os_type(), OS_TYPE_WINDOWS);
}

// Setting a field makes it present and written, also when the value is its default.
TEST(BoardDefWire, PresenceIsSetNotValue) {
  // The types are taken from the schema file itself, so a top-level message added later is covered
  // without changing the test.
  const auto* file = ClientRequest::descriptor()->file();
  for (int k = 0; k < file->message_type_count(); ++k) {
    const Descriptor* d = file->message_type(k);
    std::unique_ptr<Message> m(MessageFactory::generated_factory()->GetPrototype(d)->New());
    const Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // Repeated fields have a size but no presence, and HasField does not accept them.
      if (f->is_repeated()) continue;
      // Each scalar is set to the value just read from the untouched field, so the value stays at
      // its default and only its presence can change.
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
          r->SetString(m.get(), f, r->GetString(*m, f));
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          r->SetBool(m.get(), f, r->GetBool(*m, f));
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          r->SetUInt64(m.get(), f, r->GetUInt64(*m, f));
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          r->SetInt64(m.get(), f, r->GetInt64(*m, f));
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          r->SetEnumValue(m.get(), f, r->GetEnumValue(*m, f));
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // A nested message has no default to write back; asking for a mutable one is enough to
          // make it present, even while empty.
          r->MutableMessage(m.get(), f);
          break;
        default:
          // Reached by C++ types without a case above, such as 32-bit integers and floating point.
          // A schema that starts using one fails here, with the field's name, until a case is
          // added.
          FAIL() << f->full_name();
      }
      EXPECT_TRUE(r->HasField(*m, f)) << f->full_name();
    }
    // The second message starts empty, so a field present in it can only have come from the bytes.
    // This proves that defaults are written: a false bool takes a tag and a zero, as in D0 05 00,
    // and an empty message a tag and a zero length, as in 52 00.
    std::unique_ptr<Message> back(m->New());
    ASSERT_TRUE(PBParse::FromString(m->SerializeAsString(), back.get())) << d->name();
    for (int i = 0; i < d->field_count(); ++i) {
      if (!d->field(i)->is_repeated()) {
        EXPECT_TRUE(back->GetReflection()->HasField(*back, d->field(i))) << d->field(i)->full_name();
      }
    }
    // Clearing must remove presence along with the values. If a presence flag survived, the field
    // would still be written with its default and the size would not be zero.
    m->Clear();
    EXPECT_EQ(m->ByteSizeLong(), 0u) << d->name();
  }
}

// The ".latest.pb" file of a cache key: appended serialisations of one change each.
TEST(BoardDefWire, AppendedCacheObjectsParseAsOneListOfChanges) {
  // A newly made directory ensures that the first append creates the file and does not extend an
  // older one.
  const std::string path = qvtest::MakeTempDir("latest") + "/key.latest.pb";
  // Counting starts at 1 so that no number written equals the default of zero, which a lost field
  // would also read as.
  for (int i = 1; i <= 3; ++i) {
    CacheObject update;
    update.set_revision(i);
    // The pointer refers to a board owned by update, so it must not be used after this iteration
    // ends.
    Board* board = update.add_object_changes()->mutable_object_change()->mutable_board();
    board->set_id("B1");
    board->set_revision(i);
    board->set_name("name " + std::to_string(i));
    board->add_users()->set_sequence(i);
    // The same kind of data also goes into the singular top-level board, to contrast it with the
    // list: list entries stay separate across the appended pieces, while this board is merged.
    update.mutable_board()->set_name("top " + std::to_string(i));
    update.mutable_board()->add_todos()->set_sequence(i);
    // No length or separator is written between the pieces. That works because concatenated
    // protobuf messages parse as one merged message. The temporary stream closes at the end of the
    // statement, so the data is on file before the next append or the read below.
    std::ofstream(path, std::ios::binary | std::ios::app) << update.SerializeAsString();
  }
  std::ifstream in(path, std::ios::binary);
  CacheObject all;
  ASSERT_TRUE(PBParse::FromStream(in, &all));
  // Guards the indexing in the loop below, which would be out of range with fewer entries.
  ASSERT_EQ(all.object_changes_size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Entry i was written with the number i + 1. Finding that number in both the board and its
    // first user shows that order is kept and that neighbouring changes were not merged into each
    // other.
    EXPECT_EQ(all.object_changes(i).object_change().board().revision(), static_cast<uint64_t>(i + 1));
    EXPECT_EQ(all.object_changes(i).object_change().board().users(0).sequence(),
              static_cast<uint64_t>(i + 1));
  }
  // A singular message is the merge of its occurrences: the last scalar wins, lists append.
  EXPECT_EQ(all.revision(), 3u);
  // Each piece set this name, so "top 1" and "top 2" were overwritten in file order.
  EXPECT_EQ(all.board().name(), "top 3");
  ASSERT_EQ(all.board().todos_size(), 3);
  EXPECT_EQ(all.board().todos(2).sequence(), 3u);
}

// Merging fields that were lazy merges them field by field; the lazy-only
// replacing merge is gone.
TEST(BoardDefWire, FormerLazyFieldsMergeFieldByField) {
  BoardActor destination, source;
  ASSERT_TRUE(PBParse::FromString(Bytes("52 06 52 01 61 5A 01 78"), &destination));  // user {id a, name x}
  ASSERT_TRUE(PBParse::FromString(Bytes("52 03 5A 01 79"), &source));                // user {name y}
  // Both sides have a user, so the merge goes into it: the name is overwritten with y, while the
  // id stays because the source does not set one.
  destination.MergeFrom(source);
  EXPECT_EQ(destination.user().id(), "a");  // lazy-only: no id, the source's bytes replaced the user
  EXPECT_EQ(destination.user().name(), "y");
  EXPECT_EQ(Hex(source.SerializeAsString()), "52 03 5A 01 79");  // the source is not touched

  // A copy into a message whose field was read before gets the source's content.
  ObjectFeed feed, other;
  ASSERT_TRUE(PBParse::FromString(Bytes("52 03 52 01 61"), &feed));
  ASSERT_TRUE(PBParse::FromString(Bytes("52 03 52 01 62"), &other));
  // Makes sure the actor has been read before the copy, so that content already in use is what the
  // copy has to replace.
  feed.parse_lazy_actor();
  EXPECT_EQ(feed.actor().id(), "a");
  // CopyFrom clears the destination first, unlike MergeFrom, so nothing of the old actor can
  // remain.
  feed.CopyFrom(other);
  EXPECT_EQ(feed.actor().id(), "b");
}

// The names share one number, and the wire carries just that number, so a receiver cannot tell
// which name was set. For the same reason a switch cannot have separate cases for them.
TEST(BoardDefWire, AliasesOfARequestParameterAreOneValue) {
  ClientParam view, roster;
  view.set_name(BOARD_REQUEST_VIEW_TOKEN);
  roster.set_name(SESSION_REQUEST_ROSTER_TOKEN);
  EXPECT_EQ(view.SerializeAsString(), roster.SerializeAsString());
  // DB 0F is 91 + 15 * 128 = 2011. The table decodes these same bytes as
  // USER_REQUEST_CONTACT_INVITE_TOKEN, a third name for the value and the one protoc prints.
  EXPECT_EQ(Hex(view.SerializeAsString()), "50 DB 0F");
}

}  // namespace

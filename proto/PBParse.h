// Parses one whole serialised message, from the network or from disk, with the
// limits that every input of the schema gets. protobuf applies no byte limit to
// ParseFromString and friends, so every reader goes through here instead.
//
// Each call clears `message` first. It succeeds only when the input is at most
// kMaxBytes long, nests at most kRecursionLimit messages below `message`, parses
// as one message and has nothing left over (an end-group tag or bytes past the
// limit fail the parse). On failure `message` holds whatever was read before the
// fault; callers treat it as garbage. Nothing is logged: callers say what failed.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <istream>
#include <string_view>

class PBParse {
 public:
  static constexpr int kMaxBytes = 64 * 1024 * 1024;
  // Lazy fields used to restart the count of nested messages in every payload;
  // parsed with their holder they count against one limit, so it allows two
  // such payloads' worth of nesting. It bounds the recursion of parsing and of
  // everything that later walks the message (copy, merge, size, destruction).
  static constexpr int kRecursionLimit = 200;

  PBParse() = delete;

  static bool FromString(std::string_view data, google::protobuf::MessageLite* message);
  // Reads from the descriptor's current offset to its end. The caller keeps
  // ownership of `fd`; it is left open, positioned somewhere after the message.
  static bool FromFileDescriptor(int fd, google::protobuf::MessageLite* message);
  // Reads `in` to its end; a stream in a failed state fails the parse.
  static bool FromStream(std::istream& in, google::protobuf::MessageLite* message);
};

// The lines of the inputs of the request harnesses: a JSON request of the
// model layer (asked through FuzzedCore, "$0" .. "$99" standing for ids the
// core gave out), or one of these events of the server connection:
//   !a<n>  the server answers the n-th waiting request with success
//   !f<n>  ... with a failure
//   !s <text>  the server sends a ClientResponse (protobuf text format): the
//          answer to the first waiting request of its type, else a push
//   !g <text>  another device asks this computer's file agent (an Entry in
//          text format), pushed signed with the access code (FuzzedCore)
//   !d     the connection goes down, failing whatever waits; !c it comes back
//   !o     the user logs out here
// Other lines that start with '!' are a harness's own. Header-only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include "fuzz/core/FuzzedCore.h"

namespace qvfuzz {

// The number of up to four digits at from; 0 when there is none.
inline size_t NumberAt(std::string_view line, size_t from) {
  size_t number = 0;
  for (char c : line.substr(std::min(from, line.size()), 4)) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A message in text format; a text that does not read is dropped without a
// word (the fuzzer writes many).
inline bool ReadText(std::string_view text, google::protobuf::Message& message) {
  struct Silent : google::protobuf::io::ErrorCollector {
    void AddError(int, int, const std::string&) override {}
  } silent;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&silent);
  return parser.ParseFromString(std::string(text), &message);
}

// Plays each line of input; own(line) takes the events that are none of the above.
inline void PlayLines(FuzzedCore& core, std::string_view input,
                      const std::function<void(std::string_view)>& own = nullptr) {
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.size() < 2 || line[0] != '!') {
      core.Ask(std::string(line));
      continue;
    }
    ClientResponse answer;
    switch (line[1]) {
      case 'a':
        answer.set_code(RESPONSE_SUCCESS);
        core.Answer(NumberAt(line, 2), answer);
        break;
      case 'f':
        answer.set_code(RESPONSE_ERROR_NOT_FOUND);
        answer.set_message("no");
        core.Answer(NumberAt(line, 2), answer);
        break;
      case 's':
        if (ReadText(line.substr(2), answer)) core.Reply(answer);
        break;
      case 'g':
        if (Entry entry; ReadText(line.substr(2), entry)) core.PushToAgent(entry);
        break;
      case 'd':
        core.Disconnect();
        break;
      case 'c':
        core.Reconnect();
        break;
      case 'o':
        core.LogOut();
        break;
      default:
        if (own) own(line);
        break;
    }
  }
}

}  // namespace qvfuzz

// The authorisation of agent requests, one scheme on both sides: HMAC-SHA1,
// keyed with the agent's access code, of the text "kind\ncreated\nparent"
// (the request type's enum name, the sender's time in decimal milliseconds
// and the entry's parent path), in standard Base64 with padding.
//
// Texts holding a zero byte are never signed or checked: peers cut key and
// text at the first zero byte, this side does not.
#pragma once

#include <cstdint>
#include <string>

class Entry;

namespace qvagent {

// The kind name of a request type that carries an authorisation; empty for
// any other type.
std::string KindName(int request_type);

// Base64(HMAC-SHA1(access_code, "kind\ncreated\nparent_path")).
std::string Authorization(const std::string& access_code, const std::string& kind, uint64_t created,
                          const std::string& parent_path);

// Stamps the entry with created and its authorisation under the access code.
void Sign(Entry& entry, const std::string& access_code, const std::string& kind, uint64_t created);

// Equal length and equal bytes, in time that does not depend on where they
// differ.
bool SameSecret(const std::string& a, const std::string& b);

bool HasZeroByte(const std::string& text);

// The current time in milliseconds since 1970, as this program stamps its
// own requests.
uint64_t NowMillis();

}  // namespace qvagent

// What the element requests of pages and signature pages read from the
// model layer and write into their changes, shared by both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/CQVVariant.h"
#include "core/json/JsonValuePtr.h"

class BoardPage;
class BoardPageElement;

namespace qvelement {

// The failure text of a create request whose tag and type lists differ.
inline constexpr char kTagsMismatch[] = "svg tags and types mismatch";

// The non-empty strings of the list, in order.
std::vector<std::string> NonEmptyStrings(const std::vector<CQVVariant>& values);
// The non-negative integers of the list, in order.
std::vector<uint64_t> UnsignedValues(const std::vector<CQVVariant>& values);
// The resource pairs of a request's data: true when the two lists have as
// many entries and as many usable names as paths (none at all included).
bool ReadResourcePairs(const JsonValuePtr& data, std::vector<std::string>& names,
                       std::vector<std::string>& paths);
// A new element as a create request makes it: times now, and a "TYPE" tag
// unless the low 32 bits of the type are all zero.
void WriteCreatedElement(const std::string& client_uuid, const std::string& svg_tag, uint64_t type,
                         BoardPageElement* element);
// One resource of the page per (name, path) pair, each with a new uuid.
void AddResources(const std::vector<std::string>& names, const std::vector<std::string>& paths, BoardPage* page);

}  // namespace qvelement

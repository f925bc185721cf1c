/*
 * Lower-cases search texts and turns the terms of a member search into named string parameters,
 * which AddParams then appends to a request.
 */
#include "core/group/QVGroupSearch.h"

#include <algorithm>
#include <cctype>

#include "boarddef.pb.h"

namespace qvgroup {

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, and char may be signed, hence the
  // unsigned char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

QVClientParams MemberSearchParams(const std::string& keyword, const std::string* unit, uint64_t start,
                                  uint64_t limit) {
  QVClientParams params;
  if (!keyword.empty()) params.emplace_back(GROUP_REQUEST_SEARCH_TEXT, keyword);
  // Null leaves the parameter out; a pointer to "" still sends it, with an empty value.
  if (unit) params.emplace_back(GROUP_REQUEST_SEARCH_UNIT, *unit);
  params.emplace_back(GROUP_REQUEST_SEARCH_START, std::to_string(start));
  params.emplace_back(GROUP_REQUEST_SEARCH_SIZE, std::to_string(limit));
  return params;
}

void AddParams(ClientRequest& request, const QVClientParams& params) {
  for (const auto& [name, value] : params) {
    ClientParam* param = request.add_params();
    param->set_name(name);
    param->set_string_value(value);
  }
}

}  // namespace qvgroup

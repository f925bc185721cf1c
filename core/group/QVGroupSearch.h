// The texts and parameters of the organisation's unit and member searches,
// shared by the organisation and its units. No state.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/QVContainerObject.h"

namespace qvgroup {
// The text with its bytes in lower case, as searches compare.
std::string Lower(std::string text);
// The parameters of a member search: the text when there is one, the unit
// when one is given ("" for the organisation's top), start and page size.
QVClientParams MemberSearchParams(const std::string& keyword, const std::string* unit, uint64_t start,
                                  uint64_t limit);
void AddParams(ClientRequest& request, const QVClientParams& params);
}  // namespace qvgroup

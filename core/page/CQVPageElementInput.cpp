/*
 * Turns loosely typed request lists into typed vectors and writes new elements and resources into
 * a board change. Callers read and check the input first, then pass the resulting vectors to the
 * writers, which do not report errors.
 */
#include "core/page/CQVPageElementInput.h"

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/util/CCacheUtil.h"

namespace qvelement {

std::vector<std::string> NonEmptyStrings(const std::vector<CQVVariant>& values) {
  std::vector<std::string> kept;
  for (const CQVVariant& value : values) {
    // Entries of another type are dropped silently, so positions can shift; callers compare list
    // lengths before and after filtering.
    if (value.m_nType == VARIANT_TYPE_STRING && !value.m_strValue.empty()) kept.push_back(value.m_strValue);
  }
  return kept;
}

std::vector<uint64_t> UnsignedValues(const std::vector<CQVVariant>& values) {
  std::vector<uint64_t> kept;
  for (const CQVVariant& value : values) {
    if (value.m_nType == VARIANT_TYPE_INT64 && !value.IsSigned()) kept.push_back(value.UInt64Value());
  }
  return kept;
}

bool ReadResourcePairs(const JsonValuePtr& data, std::vector<std::string>& names, std::vector<std::string>& paths) {
  const std::vector<CQVVariant> name_values = QVJsonUtility::GetVariantList(data, "resource_names");
  const std::vector<CQVVariant> path_values = QVJsonUtility::GetVariantList(data, "resource_paths");
  names = NonEmptyStrings(name_values);
  paths = NonEmptyStrings(path_values);
  // Names ["a", ""] with paths ["p", "q"] pass the first test with 2 and 2 but fail the second
  // with 1 and 2.
  return name_values.size() == path_values.size() && names.size() == paths.size();
}

void WriteCreatedElement(const std::string& client_uuid, const std::string& svg_tag, uint64_t type,
                         BoardPageElement* element) {
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  element->set_client_uuid(client_uuid);
  element->set_svg_tag(svg_tag);
  element->set_created_time(now);
  element->set_updated_time(now);
  // The test uses 32 bits, as GetSvgTagType does when reading: 4294967296 gets no tag.
  if (static_cast<uint32_t>(type) != 0) {
    BoardTag* tag = element->add_tags();
    tag->set_name("TYPE");
    tag->set_uint64_value(type);
  }
}

void AddResources(const std::vector<std::string>& names, const std::vector<std::string>& paths, BoardPage* page) {
  // Stops at the shorter list, so unequal lists cannot read out of range.
  for (std::size_t i = 0; i < names.size() && i < paths.size(); ++i) {
    BoardResource* resource = page->add_resources();
    resource->set_client_uuid(CCacheUtil::NewUUIDString());
    resource->set_path(paths[i]);
    resource->set_name(names[i]);
  }
}

}  // namespace qvelement

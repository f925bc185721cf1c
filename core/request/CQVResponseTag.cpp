/*
 * Implements the tag's map setter and its reads by key, which return by value, so changing a
 * returned list or map leaves the stored one as it was. Reads use find because operator[] would
 * insert an entry for an absent key.
 */
#include "core/request/CQVResponseTag.h"

void CQVResponseTag::SetStringListMap(const std::string& name, const VariantListMap& map) {
  if (!name.empty()) string_list_maps[name] = map;
}

// An empty variant stored under a key counts as present here, though GetVariant returns the same
// for an absent key.
bool CQVResponseTag::HasVariant(const std::string& key) const {
  return !key.empty() && variants.count(key) != 0;
}

CQVVariant CQVResponseTag::GetVariant(const std::string& key) const {
  auto it = variants.find(key);
  return it == variants.end() ? CQVVariant() : it->second;
}

CQVResponseTag::VariantList CQVResponseTag::GetVariantList(const std::string& key) const {
  auto it = variant_lists.find(key);
  return it == variant_lists.end() ? VariantList() : it->second;
}

CQVResponseTag::VariantListMap CQVResponseTag::GetStringListMap(const std::string& name) const {
  auto it = string_list_maps.find(name);
  return it == string_list_maps.end() ? VariantListMap() : it->second;
}

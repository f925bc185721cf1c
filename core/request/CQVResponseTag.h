// The context of one server request: filled by whoever builds the request and
// handed back unchanged to the request's response callback. A plain record with
// keyed value stores; no map ever holds an entry under the empty key.
//
// Held by CQVResponseTagPtr only. Main thread only. The owner is held weakly,
// so a tag never keeps its business object alive.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json/CQVVariant.h"

class QVItemObject;

class CQVResponseTag {
 public:
  using VariantList = std::vector<CQVVariant>;
  using VariantListMap = std::map<std::string, VariantList>;

  CQVResponseTag() = default;
  virtual ~CQVResponseTag() = default;
  CQVResponseTag(const CQVResponseTag&) = delete;
  CQVResponseTag& operator=(const CQVResponseTag&) = delete;

  // Each setter replaces what the key held and does nothing for an empty key.
  void SetVariant(const std::string& key, const CQVVariant& value) {
    if (!key.empty()) variants[key] = value;
  }
  void SetVariantList(const std::string& key, const VariantList& list) {
    if (!key.empty()) variant_lists[key] = list;
  }
  void SetStringListMap(const std::string& name, const VariantListMap& map);

  bool HasVariant(const std::string& key) const;
  // The empty variant for an empty or absent key.
  CQVVariant GetVariant(const std::string& key) const;
  // An empty list for an empty or absent key.
  VariantList GetVariantList(const std::string& key) const;
  // An empty map for an empty or absent name.
  VariantListMap GetStringListMap(const std::string& name) const;

  void SetOwner(const std::shared_ptr<QVItemObject>& item) { owner = item; }
  // Null when the owner was never set or no longer exists.
  std::shared_ptr<QVItemObject> GetOwner() const { return owner.lock(); }

  std::string object_id;
  std::string request_type;
  std::string request_id;
  std::string item_id;
  std::string feed_id;

 private:
  std::map<std::string, VariantList> variant_lists;
  std::map<std::string, CQVVariant> variants;
  std::map<std::string, VariantListMap> string_list_maps;
  std::weak_ptr<QVItemObject> owner;
};

using CQVResponseTagPtr = std::shared_ptr<CQVResponseTag>;

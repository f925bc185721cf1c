// The memos of entity getters. An entity that a getter builds from an id the
// core reports (a file's first page, a page's file, an element's creator) is
// kept while the id stays, made again when it changes, and left as it is while
// the core reports no id. A time is kept in the local cache once known.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

// stored while id is empty or names it (by keyOf, the uuid by default);
// otherwise make(id), which becomes the stored one.
template <typename Entity, typename Make>
std::shared_ptr<Entity> QVMemoised(std::shared_ptr<Entity>& stored, const std::string& id, const Make& make,
                                   const std::function<std::string(Entity&)>& keyOf = nullptr) {
  if (id.empty()) return stored;
  if (stored && (keyOf ? keyOf(*stored) : stored->uuid()) == id) return stored;
  stored = make(id);
  return stored;
}

// A time kept in the entity's local cache (with enableCatch on) once the core
// reports one greater than 0; read every time with enableCatch off.
inline uint64_t QVCachedTime(QVEntryBase& entity, const std::string& key) {
  if (!entity.enableCatch()) return entity.propertyUInt64ValueWithName(key);
  const auto cached = entity.localCache().find(key);
  if (cached != entity.localCache().end() && cached->second.isUInt64()) return cached->second.asUInt64();
  const uint64_t time = entity.propertyUInt64ValueWithName(key);
  if (time > 0) entity.localCache()[key] = Json::UInt64(time);
  return time;
}

// A flag kept in the entity's local cache (with enableCatch on) once read;
// read every time with enableCatch off.
inline bool QVCachedFlag(QVEntryBase& entity, const std::string& key) {
  if (!entity.enableCatch()) return entity.propertyBoolValueWithName(key);
  const auto cached = entity.localCache().find(key);
  if (cached != entity.localCache().end() && cached->second.isBool()) return cached->second.asBool();
  const bool flag = entity.propertyBoolValueWithName(key);
  entity.localCache()[key] = flag;
  return flag;
}

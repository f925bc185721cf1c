// One annotation element of a page (a shape, a text box, an image stamp, a
// signature field): an SVG tag, an element type and named resources. While the
// core has the element every read refreshes a local cache; once the core
// reports it deleted the reads answer from that cache, so whoever hears of the
// deletion can still read what was deleted. Item id: the element id; object
// id: the binder id.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVPageModel;

class QVPageElement : public QVEntryBase {
 public:
  // The element types of signature fields, both ends included.
  static constexpr unsigned kFirstSignatureType = 60;
  static constexpr unsigned kLastSignatureType = 100;

  QVPageElement(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // Always asked of the core.
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  unsigned type();
  std::string svgTag();
  uint64_t createTime();
  std::optional<std::vector<std::string>> resourceNames();
  std::optional<std::vector<std::string>> resourcePaths();
  bool isSignature() { return type() >= kFirstSignatureType && type() <= kLastSignatureType; }
  // Follows the "creator" the core reports.
  std::shared_ptr<QVBaseMember> creator();
  void setCreator(std::shared_ptr<QVBaseMember> creator) { creator_ = std::move(creator); }

  std::shared_ptr<QVPageModel> pageModel() const { return pageModel_.lock(); }
  void setPageModel(const std::shared_ptr<QVPageModel>& pageModel) { pageModel_ = pageModel; }

  // "HAS_RESOURCE": whether the element has a resource of that name; no for
  // an absent name.
  bool hasResourceByName(const std::optional<std::string>& name);
  // The local path of a resource when the core had it at once; a path that
  // comes later is cached for the next call.
  std::optional<std::string> resourcePathByName(const std::string& name);
  // "GET_RESOURCE_PATH": the completion is called once; an absent name is
  // refused with error 400, a success without a path is error 500.
  void fetchResourceByName(const std::optional<std::string>& name, PathCompletion completion);

 private:
  // The value of key: from the local cache once the element is deleted, else
  // read (null when the core has none) and cached unless null.
  Json::Value cachedRead(const std::string& key, const std::function<Json::Value()>& read);
  // The cached value as text; absent when none is cached.
  std::optional<std::string> cachedPath(const std::string& name);

  std::weak_ptr<QVPageModel> pageModel_;
  std::shared_ptr<QVBaseMember> creator_;
};

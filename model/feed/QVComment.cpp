/*
 * Resolves the commenter, page and media address of a comment from its string properties. The
 * commenter is looked up by the current id at each call, while the page stays as first found.
 */
#include "model/feed/QVComment.h"

#include <utility>

#include "model/entry/QVEntityMakers.h"
#include "model/entry/QVMemo.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMember.h"

std::shared_ptr<QVBinderMember> QVComment::commenter() {
  return QVMemoised(actor_, propertyStringValueWithName("actor"),
                    [&](const std::string& id) { return std::make_shared<QVBinderMember>(id, objectId()); });
}

std::shared_ptr<QVPage> QVComment::page() {
  if (page_) return page_;
  const std::string id = propertyStringValueWithName("page");
  // An empty id leaves page_ null, so the next call asks again.
  if (!id.empty()) page_ = std::make_shared<QVPage>(id, objectId());
  return page_;
}

std::optional<std::string> QVComment::mediaURL() const {
  std::string text = propertyStringValueWithName("media_url");
  if (text.empty()) return std::nullopt;
  return text;
}

std::shared_ptr<QVComment> QVMakeComment(const std::string& itemId, const std::string& objectId) {
  return std::make_shared<QVComment>(itemId, objectId);
}

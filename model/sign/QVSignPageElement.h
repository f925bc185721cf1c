// A signature field on a page of a signature document: its signee, whether it
// is the user's and signed, its page, and a local flag that asks for the
// field to be completed when signed. Item id: the element id; object id: the
// binder id.
#pragma once

#include <memory>
#include <string>

#include "model/page/QVPageElement.h"

class QVPage;
class QVSigneeMember;

class QVSignPageElement : public QVPageElement {
 public:
  QVSignPageElement(std::string itemId, std::string objectId) : QVPageElement(std::move(itemId), std::move(objectId)) {}
  // The element of that id as the core has it: a signature field (its type
  // one of the signature types) as a QVSignPageElement, any other as a plain
  // QVPageElement.
  static std::shared_ptr<QVPageElement> elementOf(const std::string& itemId, const std::string& objectId);

  bool isAssignToMe() const { return propertyBoolValueWithName("is_assigned_to_me"); }
  bool isSignCompleted() const { return propertyBoolValueWithName("is_signed"); }
  std::shared_ptr<QVSigneeMember> signee() const;
  // Kept once the core names a page.
  std::shared_ptr<QVPage> page();
  const std::shared_ptr<QVPage>& catchedPage() const { return catchedPage_; }
  void setCatchedPage(std::shared_ptr<QVPage> page) { catchedPage_ = std::move(page); }
  bool needSignComplete() const { return needSignComplete_; }
  void setNeedSignComplete(bool complete) { needSignComplete_ = complete; }

  // Takes back the signed state: in the core's local copy while the document
  // is in progress, else on the server. Failures are only logged.
  void reset();

 private:
  bool needSignComplete_ = false;
  std::shared_ptr<QVPage> catchedPage_;
};

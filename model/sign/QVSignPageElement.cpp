/*
 * Makes page elements of the fitting class by their type in the core, and lets a signature field
 * find its signee and page and take back its signed state.
 */
#include "model/sign/QVSignPageElement.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVEntityMakers.h"
#include "model/file/QVPage.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignLists.h"
#include "model/sign/QVSigneeMember.h"

std::shared_ptr<QVPageElement> QVSignPageElement::elementOf(const std::string& itemId, const std::string& objectId) {
  // This first object serves to read the type; a signature field is then built anew, since an
  // object cannot change its class.
  auto element = std::make_shared<QVPageElement>(itemId, objectId);
  if (!element->isSignature()) return element;
  return std::make_shared<QVSignPageElement>(itemId, objectId);
}

std::shared_ptr<QVPageElement> QVPageElementOf(const std::string& itemId, const std::string& objectId) {
  return QVSignPageElement::elementOf(itemId, objectId);
}

std::shared_ptr<QVSigneeMember> QVSignPageElement::signee() const {
  return QVEntityOfId<QVSigneeMember>(*this, "element_signature_signee");
}

std::shared_ptr<QVPage> QVSignPageElement::page() {
  // A missing page is not remembered, so the next call asks the core again.
  if (!catchedPage_) catchedPage_ = QVEntityOfId<QVPage>(*this, "element_current_signature_page");
  return catchedPage_;
}

void QVSignPageElement::reset() {
  QVMODEL_LOG_INFO("reset signature element %s", uuid().c_str());
  const std::shared_ptr<QVPage> owner = page();
  const auto file = owner ? std::dynamic_pointer_cast<QVSignFile>(owner->file()) : nullptr;
  // Without a page, or with a file that is no QVSignFile, the field counts as not in progress and
  // the server is asked.
  const bool inProgress = file && file->state() == QVSignFile::kStatusInProgress;
  QVISDKRequest request;
  request.setRequestType(inProgress ? "LOCAL_UPDATE_SIGNATURE_ELEMENT" : "UPDATE_PAGE_SIGNATURE_ELEMENT");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("is_signed", false);
  sendCommandRequest(std::move(request), nullptr);
}

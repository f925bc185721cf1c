/*
 * Models a file to be signed: it asks the core for pages, signees and state, and derives from them
 * whose turn it is, which fields are still open and why signing was declined. The turn follows the
 * order of the signee list, which orderedSignees() supplies to the other methods. Changes go out
 * as requests, and creating a signee first looks for one that exists.
 */
#include "model/sign/QVSignFile.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/common/QVNotificationCenter.h"
#include "model/entry/QVEntityMakers.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignLists.h"
#include "model/sign/QVSignPageElement.h"
#include "model/sign/QVSignPageModel.h"
#include "model/sign/QVSigneeMember.h"

QVSignFile::QVSignFile(std::string itemId, std::string objectId) : QVFile(std::move(itemId), std::move(objectId)) {
  // Fills the cache at once, so later calls return this same object.
  signatureCreator();
}

std::shared_ptr<QVResource> QVSignFile::resource() { return QVEntityOfId<QVResource>(*this, "converted_pdf_resource"); }

std::shared_ptr<QVBaseMember> QVSignFile::signatureCreator() {
  if (!catchedSignatureCreator_) {
    catchedSignatureCreator_ = std::make_shared<QVBaseMember>(propertyStringValueWithName("creator"), objectId());
  }
  return catchedSignatureCreator_;
}

std::shared_ptr<QVSigneeMember> QVSignFile::mySignee() const { return QVEntityOfId<QVSigneeMember>(*this, "my_signee"); }

std::vector<std::shared_ptr<QVPage>> QVSignFile::pages() { return QVReadEntityList<QVPage>(*this, "pages"); }

uint64_t QVSignFile::pageCount() const {
  // A read of the core, which changes nothing here.
  return const_cast<QVSignFile*>(this)->pages().size();
}

std::shared_ptr<QVPage> QVSignFile::firstPage() {
  const std::vector<std::shared_ptr<QVPage>> all = pages();
  return all.empty() ? nullptr : all.front();
}

QVEntityList<QVSigneeMember> QVSignFile::orderedSignees() const {
  // Signees without elements are left out: they have nothing to sign and would otherwise hold up
  // the turn in currentSignee().
  return QVReadEntityList<QVSigneeMember>(const_cast<QVSignFile&>(*this), "signee",
                                          [](QVSigneeMember& signee) { return signee.elementsCount() > 0; });
}

std::shared_ptr<QVSigneeMember> QVSignFile::currentSignee() const {
  if (state() != kStatusInProgress) return nullptr;
  // The first signee in list order who has not submitted has the turn: with A done and B and C
  // open, it is B. When all have submitted there is none.
  for (const auto& signee : orderedSignees()) {
    if (!signee->isSubmitted()) return signee;
  }
  return nullptr;
}

std::optional<std::string> QVSignFile::declineReason() const {
  // The first declined signee counts. declineTime() searches in the same order, so reason and time
  // belong to the same signee.
  for (const auto& signee : orderedSignees()) {
    if (signee->state() == QVSigneeMember::kStateDeclined) return signee->declineReason();
  }
  return std::nullopt;
}

uint64_t QVSignFile::declineTime() const {
  for (const auto& signee : orderedSignees()) {
    // The signee's last update stands for the time of the decline.
    if (signee->state() == QVSigneeMember::kStateDeclined) return signee->updatedTime();
  }
  return 0;
}

void QVSignFile::setStartToSign(bool signing) {
  QVMODEL_LOG_INFO("signing mode %d of %s", signing ? 1 : 0, uuid().c_str());
  QVISDKRequest request;
  request.setRequestType("SIGNATURE_SET_SIGNING");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("is_signing", signing);
  sendCommandRequest(std::move(request), nullptr);
  // Posted when signing is switched on as well as off, so an observer has to read the mode itself.
  // shared_from_this() needs this file to be owned by a shared_ptr.
  QVNotificationCenter::defaultCenter().postNotification(
      kCancelSignNotification, std::static_pointer_cast<QVSignFile>(shared_from_this()));
}

bool QVSignFile::canSignByMe() {
  const bool signing = startToSign();
  const int status = state();
  // While the file is being prepared the signing mode alone decides; no signee is looked up.
  if (status == kStatusPreparing && signing) return true;
  if (!signing || status != kStatusInProgress) return false;
  const std::shared_ptr<QVSigneeMember> current = currentSignee();
  const std::shared_ptr<QVBaseMember> actor = current ? current->actor() : nullptr;
  if (!actor) return false;
  if (actor->isMyself()) return true;
  // The turn is not this user's own, but it may belong to the anonymous signer set on this file.
  return anonymousSigner_ && anonymousSigner_->isEqual(actor.get());
}

bool QVSignFile::allSignElementHasSignee() {
  for (const auto& page : pages()) {
    // Pages without fields are passed over before a model is made for them, so a file with no
    // fields at all gives YES.
    if (!page->isSignPage() || page->elementsCount() == 0) continue;
    // A model of the page for this check only: its subscription ends with it.
    const std::shared_ptr<QVSignPageModel> model = QVSignPageModel::initWithPage(page, nullptr);
    for (const auto& element : model->elements()) {
      const auto field = std::dynamic_pointer_cast<QVSignPageElement>(element);
      // Elements of other kinds need no signee.
      if (!field) continue;
      const std::shared_ptr<QVSigneeMember> signee = field->signee();
      if (!signee || !signee->actor()) return false;
    }
  }
  return true;
}

bool QVSignFile::allSignToMeElementHasCompleted() { return unfinishedSignToMeElements().empty(); }

QVEntityList<QVSignPageElement> QVSignFile::unfinishedSignToMeElements() {
  QVEntityList<QVSignPageElement> unfinished;
  const std::shared_ptr<QVSigneeMember> mine = mySignee();
  // Without a signee for this user nothing is open, so allSignToMeElementHasCompleted() is YES
  // then too.
  if (!mine) return unfinished;
  for (auto& element : mine->elements()) {
    if (!element->isSignCompleted()) unfinished.push_back(std::move(element));
  }
  return unfinished;
}

std::shared_ptr<QVSigneeMember> QVSignFile::getSignee(const std::string& key, const std::string& value) {
  QVMODEL_LOG_INFO("signee of %s", uuid().c_str());
  QVISDKRequest request;
  request.setRequestType("GET_SIGNEE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  // With an empty key the request names nobody, and the core decides which signee it means.
  if (!key.empty()) request.addDataWithKey(key, value);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return nullptr;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const std::string id = data ? data->stringValueWithKey("signee_id").value_or(std::string()) : std::string();
  // A new object on every call: compare signees by id, not by pointer.
  return id.empty() ? nullptr : std::make_shared<QVSigneeMember>(id, objectId());
}

std::shared_ptr<QVSigneeMember> QVSignFile::getSigneeWithBaseMemeber(const std::shared_ptr<QVBaseMember>& member) {
  if (!member) return getSignee(std::string(), std::string());
  const std::string userId = member->userId();
  // The user id goes before the email; a member with neither is looked up without a key.
  if (!userId.empty()) return getSignee("user_id", userId);
  const std::string email = member->email();
  return getSignee(email.empty() ? std::string() : "email", email);
}

std::shared_ptr<QVSigneeMember> QVSignFile::getSigneeWithEmail(const std::optional<std::string>& email) {
  // Stops here, because a lookup with an empty value would not name anyone.
  if (!email || email->empty()) return nullptr;
  return getSignee("email", *email);
}

void QVSignFile::createSigneeWithUser(const std::shared_ptr<QVBaseMember>& member, SigneeCompletion completion) {
  QVMODEL_LOG_INFO("create a signee of %s", uuid().c_str());
  // The lookup comes before the null check, so a null member still succeeds when the core names a
  // signee for a request without a key. A known signee is reported before this method returns, and
  // none is created.
  if (const std::shared_ptr<QVSigneeMember> known = getSigneeWithBaseMemeber(member)) {
    if (completion) completion(std::nullopt, known);
    return;
  }
  if (!member) {
    if (completion) completion(QVError::errorWithCode(400, "member can't be nil"), nullptr);
    return;
  }
  const std::string userId = member->userId();
  if (!userId.empty()) return sendCreateSignee("user_id", userId, std::move(completion));
  const std::string email = member->email();
  sendCreateSignee(email.empty() ? std::string() : "email", email, std::move(completion));
}

void QVSignFile::createSigneeWithEmail(const std::optional<std::string>& email, SigneeCompletion completion) {
  QVMODEL_LOG_INFO("create a signee of %s by address", uuid().c_str());
  if (const std::shared_ptr<QVSigneeMember> known = getSigneeWithEmail(email)) {
    if (completion) completion(std::nullopt, known);
    return;
  }
  // Tested after the lookup, which gives null for an absent or empty email without sending a
  // request.
  if (!email || email->empty()) {
    if (completion) completion(QVError::errorWithCode(400, "email can't be nil"), nullptr);
    return;
  }
  sendCreateSignee("email", *email, std::move(completion));
}

void QVSignFile::sendCreateSignee(const std::string& key, const std::string& value, SigneeCompletion completion) {
  QVISDKRequest request;
  request.setRequestType("CREATE_SIGNATURE_SIGNEE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  if (!key.empty()) request.addDataWithKey(key, value);
  // The callback captures the object id by value and not this file, so it may run after the file
  // is gone.
  sendCommandRequestWithData(std::move(request), [objectId = objectId(), completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    // Every path from here calls the completion exactly once, with either an error or a signee.
    if (error) return completion(error, nullptr);
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::string id = data ? data->stringValueWithKey("signee_id").value_or(std::string()) : std::string();
    // A success that names no signee made none.
    if (id.empty()) return completion(QVError::networkError(), nullptr);
    completion(std::nullopt, std::make_shared<QVSigneeMember>(id, objectId));
  });
}

void QVSignFile::ressetSignElementsBelongToCurrentSignee() {
  const std::shared_ptr<QVSigneeMember> current = currentSignee();
  // There is a current signee only while signing is in progress, so in any other state nothing is
  // reset.
  if (!current) return;
  for (const auto& element : current->elements()) element->reset();
}

std::shared_ptr<QVFile> QVMakeSignFile(const std::string& itemId, const std::string& objectId) {
  // This shared ownership is what shared_from_this() in setStartToSign() relies on.
  return std::make_shared<QVSignFile>(itemId, objectId);
}

// A signature document of a binder: a file whose creator places signature
// fields on its pages and assigns each to a signee; once started, the signees
// sign their fields in their order, or one declines. Everything but the
// creator is read from the core at every call. Item id: the signature id;
// object id: the binder id. Equal as entries (by ids), as every entity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/file/QVFile.h"

class QVBaseMember;
class QVSigneeMember;
class QVSignPageElement;

class QVSignFile : public QVFile {
 public:
  // state (BoardSignatureStatus).
  static constexpr int kStatusInvalid = 0;
  static constexpr int kStatusPreparing = 10;
  static constexpr int kStatusInProgress = 20;
  static constexpr int kStatusCompleted = 30;
  static constexpr int kStatusDeclined = 40;
  // Posted by setStartToSign with the file as object.
  static constexpr char kCancelSignNotification[] = "QVSignFileCancelSignNotification";

  // The error, or the signee (always one on success).
  using SigneeCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVSigneeMember>& signee)>;

  // Memoises the creator at once.
  QVSignFile(std::string itemId, std::string objectId);

  // ---- Read from the core at every call ----
  bool isSignFile() const override { return true; }
  bool isServerFile() const override { return true; }
  int state() const { return propertyIntValueWithName("status"); }
  bool startToSign() const { return propertyBoolValueWithName("is_signing"); }
  // "" when the core has none: no fall-back to a page's name.
  std::string name() override { return propertyStringValueWithName("name"); }
  std::string orderNumber() const { return propertyStringValueWithName("order_number"); }
  uint64_t updatedTime() override { return propertyUInt64ValueWithName("updated_time"); }
  std::string originalSignFileItemID() const { return propertyStringValueWithName("original_signature"); }
  // The document converted to PDF; a new object on every call.
  std::shared_ptr<QVResource> resource() override;
  // Memoised at creation.
  std::shared_ptr<QVBaseMember> signatureCreator();
  // The signed-in user's signee of this file.
  std::shared_ptr<QVSigneeMember> mySignee() const;
  // One list request per call.
  std::vector<std::shared_ptr<QVPage>> pages() override;
  uint64_t pageCount() const override;
  std::shared_ptr<QVPage> firstPage() override;
  // The signees that have fields, in signing order (one list request).
  QVEntityList<QVSigneeMember> orderedSignees() const;
  // The first signee that has not submitted while the file is in progress.
  std::shared_ptr<QVSigneeMember> currentSignee() const;
  // Of the first signee that declined; none (0) when nobody did.
  std::optional<std::string> declineReason() const;
  uint64_t declineTime() const;

  // ---- Local ----
  const std::shared_ptr<QVBaseMember>& anonymousSigner() const { return anonymousSigner_; }
  void setAnonymousSigner(std::shared_ptr<QVBaseMember> signer) { anonymousSigner_ = std::move(signer); }
  const std::shared_ptr<QVBaseMember>& catchedSignatureCreator() const { return catchedSignatureCreator_; }
  void setCatchedSignatureCreator(std::shared_ptr<QVBaseMember> creator) { catchedSignatureCreator_ = std::move(creator); }

  // ---- Operations ----
  // Switches signing mode in the core ("SIGNATURE_SET_SIGNING", failures only
  // logged) and posts kCancelSignNotification whatever the flag.
  void setStartToSign(bool signing);
  // In preparation with signing mode on: anyone (the server decides). In
  // progress with signing mode on: the current signee's member, when that is
  // the user or the anonymous signer.
  bool canSignByMe();
  // Whether every signature field of the signature pages has a signee with a
  // member; yes without signature pages.
  bool allSignElementHasSignee();
  bool allSignToMeElementHasCompleted();
  QVEntityList<QVSignPageElement> unfinishedSignToMeElements();
  // The member's signee, made when missing; the completion is called once.
  // Error 400 "member can't be nil" without a member.
  void createSigneeWithUser(const std::shared_ptr<QVBaseMember>& member, SigneeCompletion completion);
  // Error 400 "email can't be nil" without an address.
  void createSigneeWithEmail(const std::optional<std::string>& email, SigneeCompletion completion);
  // "GET_SIGNEE" by user id (else by e-mail address); none when the core
  // knows no signee.
  std::shared_ptr<QVSigneeMember> getSigneeWithBaseMemeber(const std::shared_ptr<QVBaseMember>& member);
  std::shared_ptr<QVSigneeMember> getSigneeWithEmail(const std::optional<std::string>& email);
  // Takes back the signed state of every field of the current signee.
  void ressetSignElementsBelongToCurrentSignee();
  int getStateForAssignee(const void* /*assignee*/) const { return 1; }

 private:
  std::shared_ptr<QVSigneeMember> getSignee(const std::string& key, const std::string& value);
  // "CREATE_SIGNATURE_SIGNEE" with data[key] = value (none for an empty key).
  void sendCreateSignee(const std::string& key, const std::string& value, SigneeCompletion completion);

  std::shared_ptr<QVBaseMember> anonymousSigner_;
  std::shared_ptr<QVBaseMember> catchedSignatureCreator_;
};

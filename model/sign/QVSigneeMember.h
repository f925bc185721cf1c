// One signee of a signature document: the member who signs, whether it has
// submitted, its fields, and its state derived from the document at every
// call. Item id: the signee id; object id: the binder id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVSignFile;
class QVSignPageElement;

class QVSigneeMember : public QVEntryBase {
 public:
  // state (QVSigneeState).
  static constexpr int kStateNone = 0;
  static constexpr int kStateWaiting = 1;
  static constexpr int kStateSigning = 2;
  static constexpr int kStateDeclined = 3;
  static constexpr int kStateSigned = 4;
  static constexpr int kStateFileDeclined = 5;

  QVSigneeMember(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::shared_ptr<QVBaseMember> actor() const;
  bool isMySelf() const;
  bool isSubmitted() const { return propertyBoolValueWithName("is_submitted"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  int elementsCount() const { return propertyIntValueWithName("elements_count"); }
  int submittedElementsCount() const { return propertyIntValueWithName("submitted_elements_count"); }
  std::string declineReason() const { return propertyStringValueWithName("msg"); }
  // The document the signee belongs to; a new object on every call.
  std::shared_ptr<QVSignFile> signFile() const;
  // One list request each.
  QVEntityList<QVSignPageElement> elements();
  QVEntityList<QVSignPageElement> submittedElements();
  // 0 when the document does not list the signee; else 3 or 4 once
  // submitted, 5 in a declined document, 2 on its turn, 1 while waiting.
  int state() const;
};

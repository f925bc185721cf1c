/*
 * Resolves a signee's linked entities from its properties and derives its signing state. state()
 * keeps nothing between calls: it reads the document and its signee order again each time.
 * Submission comes from the signee itself, turn and refusal from the document.
 */
#include "model/sign/QVSigneeMember.h"

#include <algorithm>

#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignLists.h"
#include "model/sign/QVSignPageElement.h"

std::shared_ptr<QVBaseMember> QVSigneeMember::actor() const { return QVEntityOfId<QVBaseMember>(*this, "actor"); }

bool QVSigneeMember::isMySelf() const {
  const std::shared_ptr<QVBaseMember> member = actor();
  return member && member->isMyself();
}

std::shared_ptr<QVSignFile> QVSigneeMember::signFile() const {
  return QVEntityOfId<QVSignFile>(*this, "current_signature");
}

QVEntityList<QVSignPageElement> QVSigneeMember::elements() {
  return QVReadEntityList<QVSignPageElement>(*this, "elements");
}

QVEntityList<QVSignPageElement> QVSigneeMember::submittedElements() {
  return QVReadEntityList<QVSignPageElement>(*this, "submitted_elements");
}

int QVSigneeMember::state() const {
  const std::shared_ptr<QVSignFile> file = signFile();
  if (!file) return kStateNone;
  const QVEntityList<QVSigneeMember> signees = file->orderedSignees();
  // An empty signee list also ends here, since none_of is true for it.
  if (std::none_of(signees.begin(), signees.end(), [&](const auto& signee) { return signee->isEqualToEntry(*this); })) {
    return kStateNone;
  }
  // Tested before the document's status, so a signee who signed stays kStateSigned in a declined
  // document. Submitted with 0 elements means declined.
  if (isSubmitted()) return submittedElementsCount() != 0 ? kStateSigned : kStateDeclined;
  if (file->state() == QVSignFile::kStatusDeclined) return kStateFileDeclined;
  const std::shared_ptr<QVSigneeMember> current = file->currentSignee();
  return current && current->isEqualToEntry(*this) ? kStateSigning : kStateWaiting;
}

// A page element as a signature field: who has to fill it, whether it is
// signed, and the requests that assign it, sign it on the server or record a
// signing locally. Assignment lives in the signees; nothing changes here
// before the server's update of the signees arrives.
#include <algorithm>
#include <list>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/page/CQVPageElementInput.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVHandlerResult.h"
#include "core/request/QVServerCall.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

namespace {

// Finds the signee and the signed state of a field, and turns the requests on it into Board
// messages that name just the parts that change. The server requests check their owners, build the
// change, tag it with the request type and go out through SendSignatureRequest, which hands the
// reply on together with m_PendingRequests. The local update builds the same kind of change but
// keeps it in m_localSigning beside m_signed and m_signedSvg, rebuilds the current view and then
// notifies page and signature. Fields are matched by sequence throughout, so one without a
// sequence has no signee.
const char kNotSignaturePage[] = "current page is not signature page";
const char kNoSignature[] = "signature object not found";

// has_signed keeps a missing or null "is_signed" apart from an explicit false, which the local
// update may take as a withdrawal. Check pairs_match before using names and paths.
struct SigningInput {
  bool has_signed = false;
  bool is_signed = false;
  std::string svg_tag;
  std::vector<std::string> names;
  std::vector<std::string> paths;
  bool pairs_match = true;
};

SigningInput ReadSigningInput(const JsonValuePtr& data) {
  SigningInput input;
  // The test for an object comes first because jsoncpp's isMember raises an error on values such
  // as arrays or strings.
  if (data && data->isObject() && data->isMember("is_signed") && !(*data)["is_signed"].isNull()) {
    input.has_signed = true;
    input.is_signed = QVJsonUtility::ParseBool((*data)["is_signed"]);
  }
  input.svg_tag = QVJsonUtility::GetString(data, "svg_tag");
  input.pairs_match = qvelement::ReadResourcePairs(data, input.names, input.paths);
  return input;
}

// The change that names the field under its signature's page.
BoardPageElement* NewFieldChange(Board& change, const std::string& board_id, CQVBoardSignature& signature,
                                 CQVSignaturePage& page, CQVPageElement& element, const SigningInput& input) {
  // The field returned at the end belongs to change, as protobuf's add calls give pointers into
  // the parent message. Callers go on filling it, which is valid only while change lives.
  change.set_id(board_id);
  BoardSignature* entry = change.add_signatures();
  entry->set_sequence(signature.GetSequence());
  BoardPage* page_entry = entry->add_pages();
  // A page that has no sequence yet can be named only by its client uuid.
  if (page.GetSequence() != 0) {
    page_entry->set_sequence(page.GetSequence());
  } else {
    page_entry->set_client_uuid(page.GetClientUuid());
  }
  BoardPageElement* field = page_entry->add_contents();
  // A field without a sequence is left unnamed here; the caller has to add its client uuid.
  if (element.GetSequence() != 0) field->set_sequence(element.GetSequence());
  field->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  // The files are added to the page entry, not to the field, since resources are kept by the page.
  qvelement::AddResources(input.names, input.paths, page_entry);
  return field;
}

// The change of the signees of the field's signature.
BoardSignature* NewSigneeChange(Board& change, IQVBoardHost& board, CQVBoardSignature& signature) {
  change.set_id(board.GetObjectId());
  BoardSignature* entry = change.add_signatures();
  entry->set_sequence(signature.GetSequence());
  return entry;
}

// The element sequences of a signee without the field's, or [0] when none
// remain: the server reads an empty list as "unchanged".
void WriteRemainingElements(CQVBoardSignee& signee, uint64_t removed, BoardSignee* entry) {
  // With elements 30, 31 and 32, removing 31 writes 30 and 32. With 31 alone, or with no elements
  // at all, it writes the single 0.
  std::list<uint64_t> sequences;
  signee.GetElementSequences(sequences);
  for (uint64_t sequence : sequences) {
    if (sequence != removed) entry->add_elements(sequence);
  }
  if (entry->elements_size() == 0) entry->add_elements(0);
}

}  // namespace

// On true, board and signature are both set and the reply is untouched. On false the reply has
// already been answered, so the caller must return without answering again.
bool CQVPageElement::LockSigneeOwners(QVReply& reply, IQVBoardHostPtr& board, CQVBoardSignaturePtr& signature) {
  board = m_board.lock();
  if (!board) {
    QV_SLOG_ERROR("board object not found");
    reply.Fail(QVDetailCode::kInvalidProperty, "board object not found");
    return false;
  }
  // Asked before the page is locked, so that an element of an ordinary page gets this message and
  // not the one about a lost signature.
  if (!m_onSignaturePage) {
    reply.Fail(QVDetailCode::kInvalidProperty, kNotSignaturePage);
    return false;
  }
  std::shared_ptr<CQVSignaturePage> page = m_signaturePage.lock();
  signature = page ? page->GetSignature() : nullptr;
  if (!signature) {
    QV_SLOG_ERROR("signature object not found");
    reply.Fail(QVDetailCode::kInvalidProperty, kNoSignature);
    return false;
  }
  return true;
}

// Walks the signees in the signature's order and returns the first one that holds the field, or
// null when nobody does.
std::shared_ptr<CQVBoardSignee> CQVPageElement::GetSigneeOfCurrentElement() {
  if (!m_onSignaturePage) {
    QV_SLOG_WARN("get signee of current element error current page is not signature page");
    return nullptr;
  }
  std::shared_ptr<CQVSignaturePage> page = m_signaturePage.lock();
  if (!page || !GetBoardPageElement()) {
    QV_SLOG_WARN("get signee of current element error current Signature Page is null");
    return nullptr;
  }
  CQVBoardSignaturePtr signature = page->GetSignature();
  // A field without a sequence stops here, since 0 would match any other field that has none
  // either.
  if (!signature || GetSequence() == 0) {
    QV_SLOG_WARN("get signee of current element error current signature has deleted");
    return nullptr;
  }
  std::list<CQVBoardSigneePtr> signees;
  signature->GetSignees(signees);
  for (const CQVBoardSigneePtr& signee : signees) {
    std::list<CQVPageElementPtr> elements;
    signee->GetElements(elements);
    for (const CQVPageElementPtr& element : elements) {
      // Compared by sequence and not by pointer, so it also holds when the signee hands out
      // another object for the same field.
      if (element->GetSequence() == GetSequence()) return signee;
    }
  }
  return nullptr;
}

// False when nobody is signed in, when the field has no signee, or when the signee has no actor or
// the actor no record.
bool CQVPageElement::IsAssignedToMe() {
  std::shared_ptr<CQVBoardSignee> signee = GetSigneeOfCurrentElement();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  std::shared_ptr<CQVBoardActor> actor = signee ? signee->GetActor() : nullptr;
  // static_cast checks nothing at run time; this rests on an actor's record being a BoardActor.
  const auto* record = actor ? static_cast<const BoardActor*>(actor->GetRecord()) : nullptr;
  return me && record && record->user().id() == me->GetUserId();
}

// What the signee has submitted is asked first and settles the matter; the local flag counts only
// after that. A local "is_signed": false therefore does not undo a submission.
bool CQVPageElement::IsSigned() {
  if (!m_onSignaturePage) return false;
  if (std::shared_ptr<CQVBoardSignee> signee = GetSigneeOfCurrentElement()) {
    std::list<CQVPageElementPtr> submitted;
    signee->GetSubmittedElements(submitted);
    for (const CQVPageElementPtr& element : submitted) {
      if (element->GetSequence() == GetSequence()) return true;
    }
  }
  return m_signed;
}

// Drops the local signing and also the changes that still wait for the server. The view is rebuilt
// last, because it is put together from the lists cleared before it.
void CQVPageElement::ClearLocalChanges() {
  m_signed = false;
  m_signedSvg.clear();
  m_localSigning.clear();
  m_OfflineChanges.clear();
  UpdateCurrentObject();
}

// The element is handed over weakly as the receiver of the response, so a request under way does
// not keep it alive. shared_from_this needs an element owned by a shared_ptr and throws otherwise.
long CQVPageElement::SendSignatureRequest(int type, const Board& change, CQVResponseTagPtr tag,
                                          QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(type), change);
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request,
                           std::move(tag), reply, m_PendingRequests);
}

long CQVPageElement::HandleUpdatePageSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply) {
  const SigningInput input = ReadSigningInput(params.data);
  if (!input.pairs_match) return reply.Fail(QVDetailCode::kInvalidProperty, CQVPageElement::kPairMismatch);
  if (!m_onSignaturePage) return reply.Fail(QVDetailCode::kInvalidProperty, kNotSignaturePage);
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  std::shared_ptr<CQVSignaturePage> page = m_signaturePage.lock();
  if (!page) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid page object");
  CQVBoardSignaturePtr signature = page->GetSignature();
  if (!signature) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid signature object");
  Board change;
  BoardPageElement* field = NewFieldChange(change, board->GetObjectId(), *signature, *page, *this, input);
  // The field goes out under one name: its sequence if it has one, otherwise its client uuid.
  if (GetSequence() == 0) field->set_client_uuid(GetClientUuid());
  // Set even when the request has no svg_tag, so a missing one reaches the server as an empty
  // drawing and not as "unchanged".
  field->set_svg_tag(input.svg_tag);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  // The signed state is not part of the message to the server. It travels in the tag alone, and
  // only if the request gave it.
  if (input.has_signed) tag->SetVariant("is_signed", CQVVariant(input.is_signed));
  tag->SetVariant("svg_tag", CQVVariant(input.svg_tag));
  return SendSignatureRequest(BOARD_REQUEST_UPDATE_SIGNATURE_PAGE_ELEMENT, change, tag, reply);
}

long CQVPageElement::HandleAssignSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board;
  CQVBoardSignaturePtr signature;
  if (!LockSigneeOwners(reply, board, signature)) return QV_RESULT_FAILED;
  const std::string signee_id = QVJsonUtility::GetString(params.data, "signee_id");
  if (signee_id.empty()) {
    QV_SLOG_ERROR("missing signee id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "missing signee id in parameters");
  }
  std::list<CQVBoardSigneePtr> signees;
  signature->GetSignees(signees);
  // The cast gives null both for an unknown id and for an id of some other kind of item, so one
  // check covers the two.
  auto target = std::dynamic_pointer_cast<CQVBoardSignee>(board->GetItemObject(signee_id));
  if (!target) {
    QV_SLOG_ERROR("signee object not found");
    return reply.Fail(QVDetailCode::kInvalidProperty, "signee object not found");
  }
  // Nothing is sent in this case; the other signees' lists stay as they are.
  if (target->HasElement(GetSequence())) {
    QV_SLOG_WARN("this element already assigned to the signee return success directly");
    return reply.Succeed();
  }
  Board change;
  // The change carries whole element lists, not differences. Moving field 31 from a signee with
  // [31] to one with [30] sends [30, 31] for the new holder and [0] for the old one.
  BoardSignature* entry = NewSigneeChange(change, *board, *signature);
  BoardSignee* assigned = entry->add_signees();
  assigned->set_sequence(target->GetSequence());
  std::list<CQVPageElementPtr> current;
  target->GetElements(current);
  for (const CQVPageElementPtr& element : current) {
    // Elements without a sequence are left out, because a 0 in the list has a meaning of its own:
    // it stands for "no elements".
    if (element->GetSequence() != 0) assigned->add_elements(element->GetSequence());
  }
  assigned->add_elements(GetSequence());
  for (const CQVBoardSigneePtr& other : signees) {
    // The target already has its entry with the field added. A second entry from this loop would
    // list it without the field.
    if (other == target) continue;
    BoardSignee* others = entry->add_signees();
    others->set_sequence(other->GetSequence());
    WriteRemainingElements(*other, GetSequence(), others);
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  return SendSignatureRequest(BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE, change, tag, reply);
}

// Does not look up who holds the field and reads no signee from the parameters: all signees are
// listed, and one that does not hold the field is sent the elements it already has.
long CQVPageElement::HandleUnassignSignatureElementWithSigneeRequest(const JsonRequestParameters& params,
                                                                    QVReply& reply) {
  IQVBoardHostPtr board;
  CQVBoardSignaturePtr signature;
  if (!LockSigneeOwners(reply, board, signature)) return QV_RESULT_FAILED;
  std::list<CQVBoardSigneePtr> signees;
  signature->GetSignees(signees);
  Board change;
  BoardSignature* entry = NewSigneeChange(change, *board, *signature);
  for (const CQVBoardSigneePtr& signee : signees) {
    BoardSignee* listed = entry->add_signees();
    listed->set_sequence(signee->GetSequence());
    WriteRemainingElements(*signee, GetSequence(), listed);
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  return SendSignatureRequest(BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE, change, tag, reply);
}

long CQVPageElement::HandlePageSignatureElementLocalUpdateRequest(const JsonRequestParameters& params,
                                                                 QVReply& reply) {
  const SigningInput input = ReadSigningInput(params.data);
  if (!input.pairs_match) return reply.Fail(QVDetailCode::kInvalidProperty, CQVPageElement::kPairMismatch);
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  std::shared_ptr<CQVSignaturePage> page = m_signaturePage.lock();
  if (!page) {
    QV_SLOG_ERROR("signature object not found");
    return reply.Fail(QVDetailCode::kInvalidProperty, kNoSignature);
  }
  CQVBoardSignaturePtr signature = page->GetSignature();
  // A signature without a sequence is refused as well, unlike in the request that updates the
  // field on the server.
  if (!signature || signature->GetSequence() == 0) {
    QV_SLOG_ERROR("signature object not found or has deleted");
    return reply.Fail(QVDetailCode::kInvalidProperty, kNoSignature);
  }
  // Only an explicit false without a drawing withdraws the signing, and with it the changes that
  // still wait. A false that comes with an svg_tag takes the other branch and is recorded as a
  // change.
  if (input.has_signed && !input.is_signed && input.svg_tag.empty()) {
    ClearLocalChanges();
  } else {
    Board change;
    BoardPageElement* field = NewFieldChange(change, board->GetObjectId(), *signature, *page, *this, input);
    // Set here even for a field that has a sequence, so the stored entry carries both names.
    field->set_client_uuid(GetClientUuid());
    if (!input.svg_tag.empty()) {
      field->set_svg_tag(input.svg_tag);
      m_signedSvg = input.svg_tag;
    }
    // Comes after the drawing is stored, because false has to clear it again: "<s/>" with
    // is_signed false leaves m_signed false and m_signedSvg empty, while the recorded field still
    // carries "<s/>".
    if (input.has_signed) {
      m_signed = input.is_signed;
      if (!m_signed) m_signedSvg.clear();
    }
    // Kept apart from the offline changes: no server answer confirms it.
    m_localSigning.push_back(std::make_shared<BoardPageElement>(*field));
    // The stored entry is a copy, as change and its field end with this block. The view is rebuilt
    // after the copy is in the list, so that it takes the new signing in.
    UpdateCurrentObject();
  }
  // Replaces the earlier names instead of adding to them. A request without pairs, a withdrawal
  // included, leaves those of the last update in place.
  if (!input.names.empty()) m_resourceNames = input.names;
  if (!input.paths.empty()) m_resourcePaths = input.paths;

  // Notifying comes last, when flags, view and names are final, so that a subscriber who reads the
  // element in return sees the new state. The signature's events are gathered first and posted
  // together.
  std::vector<JsonValuePtr> events;
  CQVObjectUpdateItem<CQVPageElementPtr> element_update;
  element_update.updatedItems.push_back(shared_from_this());
  page->PostElementsUpdate(element_update);
  signature->NotifySigningUpdate(page, events);
  QVCoreServices::PostAll(events);
  return reply.Succeed();
}

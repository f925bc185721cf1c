// The change requests of annotations: a page creates one element (with
// resource files) or several at once and deletes elements; an element changes
// its SVG text and resources. Each shows its change at once as local changes
// of the page and the elements, tells the "elements" subscribers, answers
// pending with the element ids and queues the board request; the page's
// completion gives the final answer.
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVContainerObject.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/page/CQVPageElementInput.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/RequestQueueItem.h"
#include "core/util/CCacheUtil.h"

namespace {

using qvelement::AddResources;
using qvelement::NonEmptyStrings;
using qvelement::ReadResourcePairs;
using qvelement::WriteCreatedElement;
using ElementUpdate = CQVObjectUpdateItem<CQVPageElementPtr>;

// Names the element by its sequence, else its client uuid.
void NameElement(CQVPageElement& element, BoardPageElement* record) {
  if (element.GetSequence() != 0) {
    record->set_sequence(element.GetSequence());
  } else {
    record->set_client_uuid(element.GetClientUuid());
  }
}

// One queued element request: what it sends, who hears the answer, and how
// its answers name the elements.
struct ElementRequest {
  ClientRequestType type;
  // Borrowed from the caller's stack: the board change must live until QueueElementRequest
  // returns.
  const Board* change;
  QVClientParams params;
  CQVResponseTagPtr tag;
  RequestQueueItem item;
  // A function, not a finished builder, because the same ids are answered with a different code on
  // each path: success on a local board, pending on a queued one.
  QVReply::Builder (*answer)(const char* code, const std::vector<std::string>& ids);
  std::vector<std::string> ids;
};

// The builder owns a copy of the id but keeps `code` as a bare pointer, so pass a string literal
// or something else that outlives the builder. With no ids it answers an empty id.
QVReply::Builder AnswerItemId(const char* code, const std::vector<std::string>& ids) {
  const std::string id = ids.empty() ? std::string() : ids.front();
  return [code, id](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetItemIdResponse(request, response, code, id, std::string());
  };
}

// The counterpart of AnswerItemId for requests on several elements. The id list is copied into the
// builder, and the same lifetime rule holds for `code`.
QVReply::Builder AnswerElements(const char* code, const std::vector<std::string>& ids) {
  return [code, ids](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetItemIdListResponse(request, response, "elements", code, ids);
  };
}

// After the change shows: a board that exists only here answers success at
// once; otherwise the reply waits in "pending", the request is queued and the
// pending answer names the elements.
long QueueElementRequest(IQVBoardHost& board, QVPendingReplies& pending, ElementRequest& queued, QVReply& reply) {
  // Nothing is filed or queued on this path, so no completion follows, and the local changes
  // applied by the caller are the whole effect.
  if (board.IsLocalOnly()) return reply.Answer(queued.answer("RESPONSE_SUCCESS", queued.ids));
  // The id, and the request below, are read before the reply is moved into the store. The tag gets
  // the same id, which is how the completion finds both the reply and the local changes.
  const std::string request_id = reply.request_id();
  queued.tag->request_id = request_id;
  queued.item.tag = queued.tag;
  JsonValuePtr request = reply.request();
  JsonValuePtr response = std::make_shared<Json::Value>();
  // Filed before the request is queued: a refusal inside the send answers it
  // through the completion, and no pending answer follows. An id that cannot
  // wait stores and queues nothing.
  if (!pending.Add(std::move(reply))) return QV_RESULT_FAILED;
  board.QueueBoardRequestWithParams(queued.type, *queued.change, queued.params, request, response, queued.item);
  // Searched for again by id because queuing can already have completed the request and taken the
  // reply out; the earlier `reply` has been moved from and must not be used.
  QVReply* waiting = pending.Find(request_id);
  if (!waiting) return QV_RESULT_FAILED;
  return waiting->Pending(queued.answer("RESPONSE_PENDING", queued.ids));
}

CQVResponseTagPtr NewTag(const std::string& type) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = type;
  return tag;
}

void SetIdList(CQVResponseTag& tag, const std::vector<std::string>& ids) {
  CQVResponseTag::VariantList list;
  for (const std::string& id : ids) list.emplace_back(id);
  tag.SetVariantList("item_id", list);
  // The completion answers the list under this key.
  tag.SetVariant("property", CQVVariant("elements"));
}

}  // namespace

void CQVPage::AddElement(const CQVPageElementPtr& element) {
  IQVBoardHostPtr board = m_board.lock();
  if (!element || !board) return;
  // An element without a sequence is keyed by its client uuid, one with sequence 17 by "17". If
  // the key is already in the map, emplace keeps the entry that is there.
  const std::string key = element->GetSequence() != 0 ? std::to_string(element->GetSequence())
                                                      : element->GetClientUuid();
  m_elements.emplace(key, element);
  board->AddItemObject(element);
  // A board that exists only here also gets the element as a local item, under its object id.
  if (board->IsLocalOnly()) board->SetLocalItemObject(element->GetId(), element);
}

void CQVPage::PostElementsUpdate(const ElementUpdate& update) {
  // Events for the subscribers are gathered first and then posted in one go.
  std::vector<JsonValuePtr> events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "elements", update, m_listSubscribers.Of("elements"), events);
  QVCoreServices::PostAll(events);
}

long CQVPage::HandlePageElementCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<CQVVariant> tag_values = QVJsonUtility::GetVariantList(params.data, "svg_tags");
  const std::vector<CQVVariant> type_values = QVJsonUtility::GetVariantList(params.data, "types");
  // The raw lengths are compared before filtering and the usable ones after it. Tags ["a", ""]
  // with types [1, 2] pass here with 2 and 2, then fail below with 1 and 2, so a type cannot slide
  // onto the wrong tag.
  if (!tag_values.empty() && tag_values.size() != type_values.size()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, qvelement::kTagsMismatch);
  }
  const std::vector<std::string> svg_tags = NonEmptyStrings(tag_values);
  const std::vector<uint64_t> types = qvelement::UnsignedValues(type_values);
  if (!svg_tags.empty() && svg_tags.size() != types.size()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, qvelement::kTagsMismatch);
  }
  // The plural lists select the batch path. Without usable entries in them, the request is read as
  // a single element from "svg_tag" and "type", with optional resource files.
  if (!svg_tags.empty() || !types.empty()) return CreatePageElements(svg_tags, types, params, reply);

  std::vector<std::string> names;
  std::vector<std::string> paths;
  const std::vector<CQVVariant> name_values = QVJsonUtility::GetVariantList(params.data, "resource_names");
  if (name_values.size() != QVJsonUtility::GetVariantList(params.data, "resource_paths").size()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, CQVPageElement::kPairMismatch);
  }
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  if (!ReadResourcePairs(params.data, names, paths)) return reply.Fail(QVDetailCode::kInvalidProperty, CQVPageElement::kPairMismatch);
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  const bool silent = params.options && QVJsonUtility::GetBool(params.options, "silent");
  // The feed is on unless the data says otherwise: a missing "generate_feed" counts as true, and
  // an explicit false adds the suppress parameter below.
  const bool generate_feed =
      !QVJsonUtility::HasMember(params.data, "generate_feed") || QVJsonUtility::GetBool(params.data, "generate_feed");
  LoadElements();

  Board change;
  BoardPage* entry = NewPageChange(change);
  // The request id doubles as the client uuid of the new element. The object made below gets the
  // same uuid, so it matches this entry until the server numbers it.
  WriteCreatedElement(params.request_id, QVJsonUtility::GetString(params.data, "svg_tag"),
                      QVJsonUtility::GetUInt64(params.data, "type"), entry->add_contents());
  AddResources(names, paths, entry);
  // The change is applied to the page and then to the element under one request id, so a single
  // completion can settle both. It holds one element entry, so the element can share it as it is.
  board->ApplyLocalChange(change, shared_from_this(), params.request_id);
  auto element = std::make_shared<CQVPageElement>(board, shared_from_this(), 0, params.request_id);
  board->ApplyLocalChange(change, element, params.request_id);
  AddElement(element);
  element->SetResourceNames(names);
  element->SetResourcePaths(paths);
  ElementUpdate added;
  added.newItems.push_back(element);
  // Sent after the element is registered and has its resource names and paths, so a subscriber
  // that reads it at once finds it complete.
  PostElementsUpdate(added);

  // Resource files turn the creation into an upload. The board request type and the tag type must
  // switch together, since the tag type tells the completion which request has ended.
  ElementRequest queued{names.empty() ? BOARD_REQUEST_CREATE_PAGE_ELEMENT : BOARD_REQUEST_UPLOAD_PAGE_ELEMENT,
                        &change,
                        {},
                        NewTag(names.empty() ? "CREATE_PAGE_ELEMENT" : "UPLOAD_PAGE_ELEMENT"),
                        qvkit::MakeQueueItem(*this),
                        AnswerItemId,
                        {element->GetId()}};
  queued.tag->SetVariant("item_id", CQVVariant(element->GetId()));
  if (silent) queued.params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  if (!generate_feed) queued.params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
  return QueueElementRequest(*board, m_PendingRequests, queued, reply);
}

long CQVPage::CreatePageElements(const std::vector<std::string>& svg_tags, const std::vector<uint64_t>& types,
                                 const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  LoadElements();
  Board change;
  BoardPage* entry = NewPageChange(change);
  ElementUpdate added;
  std::vector<std::string> ids;
  // Relies on the caller's length check: `types` is indexed by the position in `svg_tags` and must
  // be at least as long.
  for (std::size_t i = 0; i < svg_tags.size(); ++i) {
    // The position makes the uuid unique within the request: request id "r" with two tags gives
    // "r-0" and "r-1".
    const std::string client_uuid = params.request_id + "-" + std::to_string(i);
    BoardPageElement* created = entry->add_contents();
    WriteCreatedElement(client_uuid, svg_tags[i], types[i], created);
    // Each element shows its own entry; the page itself gets no change.
    Board own;
    *NewPageChange(own)->add_contents() = *created;
    auto element = std::make_shared<CQVPageElement>(board, shared_from_this(), 0, client_uuid);
    // The shared change would not do here, because an element merges just the first entry of a
    // change: "r-1" would show the content of "r-0". The request id is the same for the whole
    // batch, so one answer settles all its elements.
    board->ApplyLocalChange(own, element, params.request_id);
    AddElement(element);
    added.newItems.push_back(element);
    ids.push_back(element->GetId());
  }
  PostElementsUpdate(added);
  // One board request carries the whole batch, and its pending answer lists the ids in the order
  // of the tags.
  ElementRequest queued{BOARD_REQUEST_CREATE_PAGE_ELEMENT, &change, {}, NewTag("CREATE_PAGE_ELEMENT"),
                        qvkit::MakeQueueItem(*this), AnswerElements, ids};
  SetIdList(*queued.tag, ids);
  return QueueElementRequest(*board, m_PendingRequests, queued, reply);
}

long CQVPage::HandlePageElementDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  LoadElements();
  // Only this page's elements: a change names one page, and an element of
  // another page would show deleted there without any request for it.
  std::vector<CQVPageElementPtr> kept;
  for (const CQVVariant& id : QVJsonUtility::GetVariantList(params.data, "elements")) {
    if (id.m_nType != VARIANT_TYPE_STRING) continue;
    // Unknown ids and objects of another class give null and are skipped. The request fails just
    // when no usable element remains, so a partly valid list deletes its valid part.
    auto element = std::dynamic_pointer_cast<CQVPageElement>(board->GetItemObject(id.m_strValue));
    if (element && element->GetPage().get() == this) kept.push_back(element);
  }
  if (kept.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid page element");
  Board change;
  BoardPage* entry = NewPageChange(change);
  ElementUpdate deleted;
  std::vector<std::string> ids;
  for (const CQVPageElementPtr& element : kept) {
    BoardPageElement* record = entry->add_contents();
    NameElement(*element, record);
    // The entry carries a key and the deletion mark alone; merged over the current view, it leaves
    // the other fields as they were.
    record->set_is_deleted(true);
    Board own;
    *NewPageChange(own)->add_contents() = *record;
    // Marks the element's view as deleted while the request waits. This method does not take the
    // object out of m_elements, so the completion still has an element to settle.
    board->ApplyLocalChange(own, element, params.request_id);
    deleted.deletedItems.push_back(element);
    ids.push_back(element->GetId());
  }
  PostElementsUpdate(deleted);
  ElementRequest queued{BOARD_REQUEST_DELETE_PAGE_ELEMENT, &change, {}, NewTag("DELETE_PAGE_ELEMENT"),
                        qvkit::MakeQueueItem(*this), AnswerElements, ids};
  SetIdList(*queued.tag, ids);
  return QueueElementRequest(*board, m_PendingRequests, queued, reply);
}

long CQVPageElement::HandleUpdatePageElementRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::vector<std::string> names;
  std::vector<std::string> paths;
  // The input, the board and the page are checked before the first change to the element, so a
  // failed request leaves its view and resource lists untouched.
  if (!ReadResourcePairs(params.data, names, paths)) return reply.Fail(QVDetailCode::kInvalidProperty, CQVPageElement::kPairMismatch);
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  CQVPagePtr page = m_page.lock();
  if (!page) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid page object");
  Board change;
  change.set_id(board->GetObjectId());
  BoardPage* entry = change.add_pages();
  // The page is named by one key, its sequence once it has one. The element entry below carries
  // its client uuid in any case and adds the sequence when there is one.
  if (page->GetSequence() != 0) {
    entry->set_sequence(page->GetSequence());
  } else {
    entry->set_client_uuid(page->GetClientUuid());
  }
  BoardPageElement* element = entry->add_contents();
  element->set_client_uuid(GetClientUuid());
  if (GetSequence() != 0) element->set_sequence(GetSequence());
  element->set_svg_tag(QVJsonUtility::GetString(params.data, "svg_tag"));
  element->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  AddResources(names, paths, entry);
  // An update without files leaves the earlier lists in place, so "resource_names" and
  // "resource_paths" keep reporting the last files given.
  if (!names.empty()) m_resourceNames = names;
  if (!paths.empty()) m_resourcePaths = paths;
  // Applied to the page as well as the element under the same request id; the completion has to
  // remove it from both.
  board->ApplyLocalChange(change, page, params.request_id);
  board->ApplyLocalChange(change, shared_from_this(), params.request_id);
  ElementUpdate updated;
  updated.updatedItems.push_back(shared_from_this());
  // The page sends the notice because it holds the subscribers of the "elements" list; it goes out
  // after both views have changed.
  page->PostElementsUpdate(updated);

  // The tag type decides where the request ends: "UPLOAD_PAGE_ELEMENT" in the upload callbacks,
  // "UPDATE_PAGE_ELEMENT" in OnClientResponse. Both lead to CompleteQueued.
  ElementRequest queued{names.empty() ? BOARD_REQUEST_UPDATE_PAGE_ELEMENT : BOARD_REQUEST_UPLOAD_PAGE_ELEMENT,
                        &change,
                        {},
                        NewTag(names.empty() ? "UPDATE_PAGE_ELEMENT" : "UPLOAD_PAGE_ELEMENT"),
                        qvkit::MakeQueueItem(*this),
                        AnswerItemId,
                        {GetId()}};
  queued.tag->SetVariant("item_id", CQVVariant(GetId()));
  // Filed in the element's own store, unlike creation and deletion, which use the page's.
  // CompleteQueued depends on this when it looks for the reply.
  return QueueElementRequest(*board, m_PendingRequests, queued, reply);
}

// The board signature: its record, its signee and page objects, the
// current user's signee, its lists and properties, and the merge of the
// board's updates.
#include "core/signature/CQVBoardSignature.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/reflection/CCacheProto.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

namespace {

// These type numbers become part of the object ids built below, so a signee and a page with the
// same sequence in one feed still get different ids.
constexpr int kCreatorActorType = 20;
constexpr int kFeedSigneeType = 23;
constexpr int kFeedPageType = 24;

// The signature keeps this id beside its weak board pointer, so notifications can name the board
// even after it is gone.
std::string BoardIdOf(const std::shared_ptr<IQVBoardHost>& board) { return board ? board->GetObjectId() : std::string(); }

// The order number as atoi reads it (leading blanks, an optional sign, the
// longest run of digits); none when no digit follows. Out of range values
// keep their sign at the largest magnitude.
std::optional<int64_t> ReadOrderNumber(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  bool negative = false;
  // The sign has to be consumed here because from_chars accepts none for an unsigned type.
  // "-12abc" gives -12, while "+-5" gives no number, since the second sign is no digit.
  if (begin != end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  uint64_t magnitude = 0;
  const auto [next, error] = std::from_chars(begin, end, magnitude);
  // On overflow from_chars still moves past all the digits but leaves magnitude at 0. So this test
  // does not mistake a huge number for a missing one, and the range error must be checked
  // separately below. Because magnitude is capped at the int64 maximum, negating it cannot
  // overflow.
  if (next == begin) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (error == std::errc::result_out_of_range || magnitude > kMax) magnitude = kMax;
  const int64_t value = static_cast<int64_t>(magnitude);
  return negative ? -value : value;
}

// The user the signees are matched against: the view token's user on a
// board opened through one, else the signed-in user.
std::shared_ptr<IQVSignedInUser> ReferenceUser(const IQVBoardHost& board) {
  // Returns null when there is no manager, or when a view-token board has no anonymous user. In
  // the second case it does not fall back to the signed-in user, who would be matched against the
  // wrong signee.
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return nullptr;
  if (board.HasViewToken()) {
    QV_SLOG_WARN("current anonymous board signature need anonymous user signee");
    auto anonymous = std::dynamic_pointer_cast<IQVSignedInUser>(manager->GetAnonymousUser());
    if (!anonymous) QV_SLOG_WARN("also cannot get anonymous user");
    return anonymous;
  }
  return IQVSignedInUser::Current();
}

// Either the id or the email is enough. Empty values are excluded first, as otherwise a signee
// without an email would match every user without one.
bool NamesUser(const BoardSignee& signee, const IQVSignedInUser& user) {
  const std::string& id = signee.actor().user().id();
  const std::string& email = signee.actor().user().email();
  return (!id.empty() && id == user.GetUserId()) || (!email.empty() && email == user.GetEmail());
}

}  // namespace

// A signature made this way has no snapshot, so its record is looked up in the board's content at
// each use and follows the board's changes.
CQVBoardSignature::CQVBoardSignature(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()), m_boardId(BoardIdOf(board)), m_board(board) {}

// The sequence and client id come from the snapshot, or are 0 and empty without one. Reading them
// here is sound although snapshot is moved below, because the base class is initialised before the
// members.
CQVBoardSignature::CQVBoardSignature(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<CQVFeed> feed,
                                     std::shared_ptr<const BoardSignature> snapshot)
    : CQVBoardRecordItem(snapshot ? snapshot->sequence() : 0, snapshot ? snapshot->client_uuid() : std::string()),
      m_boardId(BoardIdOf(board)),
      m_board(board),
      m_weakFeed(std::move(feed)),
      m_snapshot(std::move(snapshot)),
      // Made with its feed: its signees and pages are the activity's.
      m_isFeedCopy(true) {}

CQVBoardSignature::~CQVBoardSignature() = default;

// m_weakFeed is left alone, so GetMakerFeed keeps answering for as long as the feed itself lives.
void CQVBoardSignature::ReleaseLinks() {
  m_feed.reset();
  CQVBoardRecordItem::ReleaseLinks();
}

const google::protobuf::Message* CQVBoardSignature::GetRecord() { return GetBoardSignature(); }

// The snapshot wins over the board's record, also when the board is gone. The pointer belongs to
// the snapshot or to the board's content, so callers hold the board while they use it and fetch it
// again later instead of keeping it. It is null when the board or its record no longer exists.
const BoardSignature* CQVBoardSignature::GetBoardSignature() {
  if (m_snapshot) return m_snapshot.get();
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  return board ? FindRecord(board->GetContent().signatures()) : nullptr;
}

CQVFeedPtr CQVBoardSignature::GetMakerFeed() const { return m_weakFeed.lock(); }

// ---- Signees and pages ----

CQVBoardSigneePtr CQVBoardSignature::MakeSignee(const BoardSignee& record) {
  // The signee is registered with the board in any case, but enters the map only with a sequence:
  // the map is keyed by it, and signees without one would overwrite each other at key 0.
  auto signee = std::make_shared<CQVBoardSignee>(m_board, weak_from_this(), record.sequence(), record.client_uuid());
  if (record.sequence() != 0) m_signeemap[record.sequence()] = signee;
  if (IQVBoardHostPtr board = m_board.lock()) board->AddItemObject(signee);
  return signee;
}

// A feed copy's objects: each over its own copy of the feed's record,
// merged with the board's current one when the board still has it.
template <class Records, class Snapshots, class Make>
void CQVBoardSignature::BuildFromFeed(const Records& board_records, const Snapshots& snapshots, int id_type,
                                      Make make) {
  CQVFeedPtr feed = m_weakFeed.lock();
  IQVBoardHostPtr board = m_board.lock();
  if (!feed || !board) return;
  for (const auto* snapshot : snapshots) {
    using Record = std::remove_cv_t<std::remove_pointer_t<decltype(snapshot)>>;
    auto copy = std::make_shared<Record>(*snapshot);
    if (board_records) {
      // The board's record has to be copied first and the feed's snapshot merged into it second,
      // because the assignment overwrites the whole copy. When the board no longer has the record,
      // the plain snapshot copy stands.
      if (const Record* current = CProtoBase::GetObjectFromRepeatedObjects(*board_records, snapshot->sequence())) {
        *copy = *current;
        CCacheProto::ForceMergeRevisionedData(snapshot, copy.get());
      }
    }
    // The feed's sequence goes into the id, so the same signee or page shown by two feeds gets a
    // separate object and a separate record copy in each.
    const std::string id = CCacheUtil::MakePrefixedSequenceObjectId(snapshot->sequence(), feed->GetSequence(), id_type);
    feed->SetRelatedObject(id, copy);
    make(copy, id, *board);
  }
}

void CQVBoardSignature::BuildSignees() {
  const BoardSignature* record = GetBoardSignature();
  IQVBoardHostPtr board = m_board.lock();
  // The list is built once, on first need. The flag is set only at the end, so a call that finds
  // no board or no record leaves it unset and a later call tries again. From then on MergeSignees
  // keeps the map current.
  if (m_isSigneesLoaded || !board || !record) return;
  // A feed copy whose feed has gone takes the other branch and builds its signees from its own
  // record.
  if (m_isFeedCopy && !m_weakFeed.expired()) {
    std::vector<const BoardSignee*> snapshots;
    m_weakFeed.lock()->GetSnapshotSignees(snapshots);
    // The board's content is searched directly because GetBoardSignature would return the feed's
    // snapshot here. A null result means that nothing is merged into the copies.
    const BoardSignature* current = CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().signatures(),
                                                                             GetSequence());
    BuildFromFeed(current ? &current->signees() : nullptr, snapshots, kFeedSigneeType,
                  [this](std::shared_ptr<BoardSignee> copy, const std::string& id, IQVBoardHost& owner) {
                    auto signee = std::make_shared<CQVBoardSignee>(m_board, weak_from_this(), copy->sequence(),
                                                                   copy->client_uuid());
                    // The signee gets its own merged record and is saved under the feed's id.
                    // MakeSignee would instead register it as an ordinary signee of the board.
                    signee->SetFeedCopyRecord(copy);
                    m_signeemap[copy->sequence()] = signee;
                    owner.SaveItemObject(signee, id);
                  });
  } else {
    for (const BoardSignee& signee : record->signees()) {
      if (!signee.is_deleted() && signee.sequence() != 0) MakeSignee(signee);
    }
  }
  m_isSigneesLoaded = true;
}

void CQVBoardSignature::BuildPages() {
  const BoardSignature* record = GetBoardSignature();
  IQVBoardHostPtr board = m_board.lock();
  // Follows the same pattern as BuildSignees: built once, tried again while the board or the
  // record is missing, and kept current by MergePages afterwards.
  if (m_isPagesLoaded || !board || !record) return;
  if (m_isFeedCopy && !m_weakFeed.expired()) {
    std::vector<const BoardPage*> snapshots;
    m_weakFeed.lock()->GetSnapshotSignaturePages(snapshots);
    const BoardSignature* current = CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().signatures(),
                                                                             GetSequence());
    BuildFromFeed(current ? &current->pages() : nullptr, snapshots, kFeedPageType,
                  [this, &board](std::shared_ptr<BoardPage> copy, const std::string& id, IQVBoardHost& owner) {
                    auto page = std::make_shared<CQVSignaturePage>(board, weak_from_this(), m_boardId,
                                                                   copy->sequence(), copy->client_uuid());
                    page->SetFeedCopyRecord(copy);
                    m_pagemap[copy->sequence()] = page;
                    owner.SaveItemObject(page, id);
                  });
  } else {
    for (const BoardPage& record_page : record->pages()) {
      if (record_page.is_deleted()) continue;
      auto page = std::make_shared<CQVSignaturePage>(board, weak_from_this(), m_boardId, record_page.sequence(),
                                                     record_page.client_uuid());
      m_pagemap[record_page.sequence()] = page;
      board->AddItemObject(page);
    }
  }
  m_isPagesLoaded = true;
}

// Appends to the caller's list without clearing it.
void CQVBoardSignature::GetSignees(std::list<CQVBoardSigneePtr>& signees) {
  BuildSignees();
  for (const auto& [sequence, signee] : m_signeemap) signees.push_back(signee);
}

void CQVBoardSignature::GetPages(std::list<CQVSignaturePagePtr>& pages) {
  BuildPages();
  for (const auto& [sequence, page] : m_pagemap) pages.push_back(page);
}

// Works without building the whole signee list: the match is searched in the record, an object
// already in the map is reused, and otherwise just this one is made. The result can be a signee
// marked as deleted, when the user has no live entry.
CQVBoardSigneePtr CQVBoardSignature::GetBoardMySignee() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardSignature* record = GetBoardSignature();
  if (!board || !record || record->signees_size() == 0) return nullptr;
  std::shared_ptr<IQVSignedInUser> me = ReferenceUser(*board);
  if (!me) return nullptr;
  const BoardSignee* found = FindMySignee(*record, *me);
  if (found && board->HasViewToken()) QV_SLOG_WARN("current signee is myself and is anonymous user");
  if (!found) return nullptr;
  // MakeSignee puts no entry in the map for sequence 0, so there is nothing to look up in that
  // case.
  if (found->sequence() != 0) {
    if (auto known = m_signeemap.find(found->sequence()); known != m_signeemap.end()) return known->second;
  }
  return MakeSignee(*found);
}

const BoardSignee* CQVBoardSignature::FindMySignee(const BoardSignature& record, const IQVSignedInUser& user) {
  // A user removed and added again has a deleted entry and a live one: the
  // live one is the signee that signs.
  const BoardSignee* found = nullptr;
  // A live match ends the search, while the first deleted one is only remembered. With a deleted
  // entry 3 and a live entry 7 for the same user the result is 7; with deleted entries 3 and 5 it
  // is 3.
  for (const BoardSignee& signee : record.signees()) {
    if (!NamesUser(signee, user)) continue;
    if (!signee.is_deleted()) return &signee;
    if (!found) found = &signee;
  }
  return found;
}

// A live signature is its own original. A feed copy is resolved through the board by its sequence,
// which needs a sequence other than 0.
std::shared_ptr<CQVBoardSignature> CQVBoardSignature::GetOriginalSignature() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !GetBoardSignature()) return nullptr;
  if (!m_isFeedCopy) return shared_from_this();
  return GetSequence() != 0 ? board->GetSignature(GetSequence()) : nullptr;
}

// This does not build the list: it returns an object only if one is already in the map. A signee
// that is in the record but has no object yet gives null.
CQVBoardSigneePtr CQVBoardSignature::GetSigneeBySequence(uint64_t sequence) {
  const BoardSignature* record = GetBoardSignature();
  const BoardSignee* signee = record ? CProtoBase::GetObjectFromRepeatedObjects(record->signees(), sequence) : nullptr;
  if (!signee || signee->sequence() == 0) return nullptr;
  auto found = m_signeemap.find(signee->sequence());
  return found != m_signeemap.end() ? found->second : nullptr;
}

bool CQVBoardSignature::IsElementAssigned(uint64_t element_sequence) {
  BuildSignees();
  for (const auto& [sequence, signee] : m_signeemap) {
    if (signee->HasElement(element_sequence)) return true;
  }
  return false;
}

std::shared_ptr<CQVBoardActor> CQVBoardSignature::GetCreator() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardSignature* record = GetBoardSignature();
  if (!board || !record) return nullptr;
  // The actor is kept among the board's item objects under an id made from the signature's
  // sequence, so repeated reads return the same object and the same id.
  const std::string id = CCacheUtil::MakeSequenceObjectId(record->sequence(), kCreatorActorType);
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, record->creator());
  board->SaveItemObject(actor, id);
  return actor;
}

// Signees with a readable order number come first, by number, then those without one; equal ranks
// are settled by sequence. Orders "10", "2" and "" with sequences 3, 5 and 1 are listed as 5, 3,
// 1, whereas a text comparison would put "10" before "2". std::sort needs such a consistent strict
// order.
bool CQVBoardSignature::CompareSigneeOrder(const BoardSignee& a, const BoardSignee& b) {
  const std::optional<int64_t> left = ReadOrderNumber(a.order_number());
  const std::optional<int64_t> right = ReadOrderNumber(b.order_number());
  if (left.has_value() != right.has_value()) return left.has_value();
  if (left && *left != *right) return *left < *right;
  return a.sequence() < b.sequence();
}

// ---- Lists and properties ----

long CQVBoardSignature::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                        JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVBoardSignature::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The list names must match those MergeSignees, MergePages and OnObjectDelete pass to
  // m_listSubscribers, since that is how subscribers of a list are found again when it changes.
  static const QVListTable<CQVBoardSignature> table = {
      {"signee", "signee", &CQVBoardSignature::HandleSigneeList},
      {"pages", "pages", &CQVBoardSignature::HandlePagesList},
  };
  return table.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVBoardSignature::HandleSigneeList(const JsonRequestParameters&, QVReply& reply) {
  BuildSignees();
  std::vector<std::pair<const BoardSignee*, CQVBoardSigneePtr>> listed;
  // Stands in for a signee whose record can no longer be found. It has no order number and
  // sequence 0, so it sorts behind the numbered signees. It must outlive the sort because the list
  // holds its address.
  const BoardSignee empty;
  for (const auto& [sequence, signee] : m_signeemap) {
    const BoardSignee* record = signee->GetBoardSignee();
    listed.emplace_back(record ? record : &empty, signee);
  }
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return CompareSigneeOrder(*a.first, *b.first); });
  std::list<std::string> ids;
  for (const auto& [record, signee] : listed) ids.push_back(signee->GetId());
  return reply.AnswerIds("signee", ids);
}

long CQVBoardSignature::HandlePagesList(const JsonRequestParameters&, QVReply& reply) {
  BuildPages();
  std::list<std::string> ids;
  for (const auto& [sequence, page] : m_pagemap) ids.push_back(page->GetId());
  return reply.AnswerIds("pages", ids);
}

const QVPropertyTable<CQVBoardSignature>& CQVBoardSignature::Properties() {
  using S = CQVBoardSignature;
  // Wraps a reader of one record field so that a missing record gives an empty variant and the
  // reader can rely on having a record.
  const auto field = [](auto read) {
    return [read](S& s, QVPropertyRead&) {
      const BoardSignature* record = s.GetBoardSignature();
      return record ? read(*record) : CQVVariant();
    };
  };
  // The table is built on first use and shared by all signatures, so its entries receive the
  // signature as an argument and must not capture one. The plus sign before the is_signing lambda
  // turns it into a plain function pointer; that entry reads the object's own state, not the
  // record.
  static const QVPropertyTable<CQVBoardSignature> table = {
      {"creator", &S::GetCreatorProperty},
      {"status", field([](const BoardSignature& r) { return CQVVariant(static_cast<int32_t>(r.status())); })},
      {"name", &S::GetNameProperty},
      {"my_signee", &S::GetMySigneeProperty},
      {"order_number", field([](const BoardSignature& r) { return CQVVariant(r.order_number()); })},
      {"is_deleted", field([](const BoardSignature& r) { return CQVVariant(r.is_deleted()); })},
      {"created_time", field([](const BoardSignature& r) { return CQVVariant(static_cast<int64_t>(r.created_time())); })},
      {"updated_time", field([](const BoardSignature& r) { return CQVVariant(static_cast<int64_t>(r.updated_time())); })},
      {"is_signing", +[](S& s) { return CQVVariant(s.m_isSigning); }},
      {"original_signature", &S::GetOriginalSignatureProperty},
      {"converted_pdf_resource", &S::GetConvertedPdfProperty},
  };
  return table;
}

bool CQVBoardSignature::IsReservedProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVBoardSignature::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                          const std::string& name, long& result) {
  // An empty name is answered before the table is consulted, and result stays as the caller set
  // it.
  if (name.empty()) return CQVVariant();
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardSignature(), read);
}

// Properties that refer to another object return its id. If there is no such object they return an
// empty text, where a plain field without a record gives an empty variant.
CQVVariant CQVBoardSignature::GetCreatorProperty() {
  std::shared_ptr<CQVBoardActor> creator = GetCreator();
  return CQVVariant(creator ? creator->GetId() : std::string());
}

CQVVariant CQVBoardSignature::GetNameProperty() {
  const BoardSignature* record = GetBoardSignature();
  if (!record) return CQVVariant();
  // A feed copy follows the board's live signature while it lasts.
  if (m_isFeedCopy) {
    IQVBoardHostPtr board = m_board.lock();
    CQVBoardSignaturePtr live = board && GetSequence() != 0 ? board->GetSignature(GetSequence()) : nullptr;
    const BoardSignature* current = live ? live->GetBoardSignature() : nullptr;
    // If the feed recorded the name "A" and the signature was later renamed "B", the copy answers
    // "B"; once the live signature is deleted or gone, it answers "A" again from its own record.
    if (current && !current->is_deleted()) return CQVVariant(current->name());
  }
  return CQVVariant(record->name());
}

CQVVariant CQVBoardSignature::GetMySigneeProperty() {
  CQVBoardSigneePtr signee = GetBoardMySignee();
  return CQVVariant(signee ? signee->GetId() : std::string());
}

CQVVariant CQVBoardSignature::GetOriginalSignatureProperty() {
  CQVBoardSignaturePtr original = GetOriginalSignature();
  return CQVVariant(original ? original->GetId() : std::string());
}

CQVVariant CQVBoardSignature::GetConvertedPdfProperty() {
  const BoardSignature* record = GetBoardSignature();
  IQVBoardHostPtr board = m_board.lock();
  // An unset original has to be caught here, because reading it would yield protobuf's default
  // value and the board would be asked for a resource that nobody set.
  if (!record || !record->has_original() || !board) return CQVVariant(std::string());
  CQVBoardResourcePtr resource = board->GetResource(record->original(), std::string());
  return CQVVariant(resource ? resource->GetId() : std::string());
}

// ---- Board updates ----

void CQVBoardSignature::MergeSignees(const BoardSignature& change, std::vector<JsonValuePtr>& events) {
  const BoardSignature* record = GetBoardSignature();
  IQVBoardHostPtr board = m_board.lock();
  // Before the list is built there is nothing to update: BuildSignees will read the record as it
  // is by then.
  if (!m_isSigneesLoaded || !record || !board) return;
  CQVObjectUpdateItem<CQVBoardSigneePtr> update;
  for (const BoardSignee& changed : change.signees()) {
    // The change must already be in the board's record when this runs, since objects are made and
    // keyed from the full entry. That includes deletions: an entry has to be present, marked as
    // deleted, for its object to be removed here.
    const BoardSignee* full = CProtoBase::GetObjectFromRepeatedObjects(record->signees(), changed.sequence());
    if (!full) continue;
    auto found = m_signeemap.find(changed.sequence());
    if (found != m_signeemap.end() && changed.is_deleted()) {
      update.deletedItems.push_back(found->second);
    } else if (found != m_signeemap.end()) {
      // The key is refreshed before the change is passed on, so the signee carries its current
      // client id while it handles the update.
      found->second->SetRecordKey(full->sequence(), full->client_uuid());
      found->second->OnObjectUpdate(changed);
      update.updatedItems.push_back(found->second);
    } else if (!changed.is_deleted()) {
      // With signees 3 and 5 in the map, a change that deletes 3, alters 5 and brings 9 reports
      // one item of each kind and leaves 5 and 9. A deleted signee that never had an object is
      // passed over.
      update.newItems.push_back(MakeSignee(*full));
    }
  }
  // The events are built while deleted signees are still registered with the board; only then are
  // they removed there and from the map. The update item keeps them alive meanwhile.
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "signee", update, m_listSubscribers.Of("signee"), events);
  for (const CQVBoardSigneePtr& deleted : update.deletedItems) {
    board->RemoveItemObject(deleted);
    m_signeemap.erase(deleted->GetSequence());
  }
}

void CQVBoardSignature::MergePages(const BoardSignature& change, std::vector<JsonValuePtr>& events) {
  const BoardSignature* record = GetBoardSignature();
  IQVBoardHostPtr board = m_board.lock();
  if (!m_isPagesLoaded || !record || !board) return;
  CQVObjectUpdateItem<CQVSignaturePagePtr> update;
  // Runs parallel to update.deletedItems: entry i of both is the same page, so the two must be
  // filled together. The loop at the end uses one for the board and the other for the map.
  std::vector<uint64_t> deleted_sequences;
  for (const BoardPage& changed : change.pages()) {
    const BoardPage* full = CProtoBase::GetObjectFromRepeatedObjects(record->pages(), changed.sequence());
    if (!full) continue;
    auto found = m_pagemap.find(changed.sequence());
    if (found != m_pagemap.end() && changed.is_deleted()) {
      update.deletedItems.push_back(found->second);
      deleted_sequences.push_back(changed.sequence());
    } else if (found != m_pagemap.end()) {
      // The page is handed its full record before it handles the change, so that it does not work
      // from an older one.
      found->second->SetBoardPage(*full);
      found->second->OnObjectUpdate(changed);
      update.updatedItems.push_back(found->second);
    } else if (!changed.is_deleted()) {
      auto page = std::make_shared<CQVSignaturePage>(board, weak_from_this(), m_boardId, full->sequence(),
                                                     full->client_uuid());
      m_pagemap[full->sequence()] = page;
      board->AddItemObject(page);
      update.newItems.push_back(page);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "pages", update, m_listSubscribers.Of("pages"), events);
  for (std::size_t i = 0; i < deleted_sequences.size(); ++i) {
    board->RemoveItemObject(update.deletedItems[i]);
    m_pagemap.erase(deleted_sequences[i]);
  }
}

void CQVBoardSignature::OnObjectUpdate(const BoardSignature& change) {
  // Events of both lists are gathered and posted only after both merges, when the maps and the
  // board's objects are already in their new state.
  std::vector<JsonValuePtr> events;
  MergeSignees(change, events);
  MergePages(change, events);
  QVCoreServices::PostAll(events);
}

void CQVBoardSignature::OnObjectDelete() {
  std::vector<JsonValuePtr> events;
  IQVBoardHostPtr board = m_board.lock();
  // A list that was never built has no objects to report, so its subscribers get no deletion
  // event.
  if (m_isSigneesLoaded) {
    QV_SLOG_WARN("start on signature delete signee m_signeemap size is %d", static_cast<int>(m_signeemap.size()));
    CQVObjectUpdateItem<CQVBoardSigneePtr> update;
    for (const auto& [sequence, signee] : m_signeemap) update.deletedItems.push_back(signee);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "signee", update, m_listSubscribers.Of("signee"), events);
  }
  if (m_isPagesLoaded) {
    QV_SLOG_WARN("start on signature delete page m_pagemap size is %d", static_cast<int>(m_pagemap.size()));
    CQVObjectUpdateItem<CQVSignaturePagePtr> update;
    for (const auto& [sequence, page] : m_pagemap) {
      // Each page drops its elements before it is itself reported as deleted.
      page->RemoveAllElements();
      update.deletedItems.push_back(page);
    }
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "pages", update, m_listSubscribers.Of("pages"), events);
  }
  QVCoreServices::PostAll(events);
  if (board) {
    // Done after the events are built and before the maps are cleared, because the ids come from
    // the objects in the maps. Without a board only this step is skipped.
    for (const auto& [sequence, signee] : m_signeemap) board->RemoveItemObjectById(signee->GetId());
    for (const auto& [sequence, page] : m_pagemap) board->RemoveItemObjectById(page->GetId());
  }
  // The loaded flags stay set, so later list requests find the lists empty and do not build them
  // again.
  m_signeemap.clear();
  m_pagemap.clear();
}

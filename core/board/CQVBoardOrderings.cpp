// The orders of the board's lists.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/page/CQVPage.h"
#include "core/workflow/CQVTodo.h"

namespace {

// What a to-do or file is ordered by. Floats without NaN, integers and texts
// all compare totally, so the tuple order is a strict weak order.
struct OrderKey {
  float order = 0;
  uint64_t created_time = 0;
  uint64_t sequence = 0;
  std::string client_uuid;

  // Compares field by field, each one deciding only when all before it are equal. Adding a field
  // here means adding it to both ties, in the same place.
  bool operator<(const OrderKey& other) const {
    return std::tie(order, created_time, sequence, client_uuid) <
           std::tie(other.order, other.created_time, other.sequence, other.client_uuid);
  }
};

// A null record counts as created at 0, so an item whose record is gone still gets a usable key.
template <class Record>
OrderKey KeyOf(const Record* record, const std::string& order_text, uint64_t sequence,
               const std::string& client_uuid) {
  OrderKey key;
  key.order = CQVBoard::ReadOrderNumber(order_text);
  key.created_time = record ? record->created_time() : 0;
  key.sequence = sequence;
  key.client_uuid = client_uuid;
  return key;
}

OrderKey TodoKey(CQVTodo& todo) {
  const BoardTodo* record = todo.GetCurrentTodo();
  return KeyOf(record, record ? record->order_number() : std::string(), todo.GetRecordSequence(),
               todo.GetRecordClientUuid());
}

OrderKey FileKey(CQVFile& file) {
  // The empty order text reads as 0 and is only a placeholder, replaced by the number the file
  // itself reports.
  OrderKey key = KeyOf(file.GetPageGroup(), std::string(), file.GetRecordSequence(), file.GetRecordClientUuid());
  key.order = file.GetOrderNumber();
  return key;
}

OrderKey PageKey(CQVPage& page) {
  OrderKey key = KeyOf(page.GetBoardPage(), std::string(), page.GetRecordSequence(), page.GetRecordClientUuid());
  // Pages go by page number first; creation time and keys only separate pages with the same
  // number.
  key.order = page.GetPageNumber();
  return key;
}

uint64_t FeedTime(CQVFeed& feed) {
  const ObjectFeed* record = feed.GetObjectFeed();
  return record ? record->created_time() : 0;
}

}  // namespace

// Reads the number at the start of the text and ignores what follows, so "1,5" gives 1. A text
// without a number gives 0.
float IQVBoardHost::ReadOrderNumber(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // std::from_chars does not accept a leading plus, so without this step "+3" would read as 0.
  if (begin != end && *begin == '+') ++begin;
  double value = 0;
  // Besides plain text this also catches a number too large for a double, such as "1e400".
  if (std::from_chars(begin, end, value).ec != std::errc()) return 0;
  const float narrowed = static_cast<float>(value);
  // "inf", "nan" and values beyond the float range would break the order
  // arithmetic and its texts.
  return std::isfinite(narrowed) ? narrowed : 0;
}

// The comparers here dereference both pointers, so a list must be free of nulls before it is
// sorted with them.
bool CQVBoard::CompareTodoOrder(const CQVTodoPtr& a, const CQVTodoPtr& b) { return TodoKey(*a) < TodoKey(*b); }

bool IQVBoardHost::CompareFileOrder(const CQVFilePtr& a, const CQVFilePtr& b) { return FileKey(*a) < FileKey(*b); }

bool CQVBoard::ComparePageOrder(const CQVPagePtr& a, const CQVPagePtr& b) { return PageKey(*a) < PageKey(*b); }

bool IQVBoardHost::CompareFeedTimeAscending(const CQVFeedPtr& a, const CQVFeedPtr& b) {
  // Feeds of the same time are ordered by sequence, which keeps their order the same from one sort
  // to the next.
  return std::make_pair(FeedTime(*a), a->GetSequence()) < std::make_pair(FeedTime(*b), b->GetSequence());
}

bool CQVBoard::CompareFeedTimeDescending(const CQVFeedPtr& a, const CQVFeedPtr& b) {
  // The arguments are swapped and the result is not negated: a negation would put two equal feeds
  // each before the other, which a sort does not allow.
  return CompareFeedTimeAscending(b, a);
}

bool CQVBoard::CompareSequence(const QVItemObjectPtr& a, const QVItemObjectPtr& b) {
  return a->GetSequence() < b->GetSequence();
}

// Calls all items equivalent, which is still a valid order; a stable sort leaves the list as it
// was.
bool CQVBoard::CompareNone(const QVItemObjectPtr&, const QVItemObjectPtr&) { return false; }

size_t CQVBoard::GetSortedTodos(std::vector<CQVTodoPtr>& todos) {
  // Whatever the caller's vector held before is replaced.
  todos = GetItemObjMgr()->GetTodos();
  // Each key is read once: a comparison would otherwise look the record up
  // again every time.
  std::vector<std::pair<OrderKey, CQVTodoPtr>> keyed;
  keyed.reserve(todos.size());
  // The pointers are moved out here and put back in sorted order below, so the vector keeps its
  // size throughout. The key is read before the pair takes over the pointer.
  for (CQVTodoPtr& todo : todos) keyed.emplace_back(TodoKey(*todo), std::move(todo));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) todos[i] = std::move(keyed[i].second);
  return todos.size();
}

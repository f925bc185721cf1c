#include "core/user/CQVBorrowedRecords.h"

#include <chrono>

#include "core/useritems/CQVUserBoard.h"
#include "platform/MainLoop.h"

namespace {

// Long enough to copy a few hundred records, short enough that a key pressed
// meanwhile waits unnoticed.
constexpr std::chrono::milliseconds kSlice(8);

}  // namespace

std::shared_ptr<CQVBorrowedRecords> CQVBorrowedRecords::Make(const PBObjectPtr& holder, size_t count) {
  std::shared_ptr<CQVBorrowedRecords> loans(new CQVBorrowedRecords(holder));
  loans->m_Entries.reserve(count);
  // The holder keeps the loans until its boards change, the user or not.
  holder->BeforeBoardsChange([loans] { loans->CopyAll(); });
  return loans;
}

CQVBorrowedRecords::CQVBorrowedRecords(const PBObjectPtr& holder) : m_pHolder(holder) {}

std::shared_ptr<const UserBoard> CQVBorrowedRecords::Lend(const UserBoard& record) const {
  return std::shared_ptr<const UserBoard>(m_pHolder.lock(), &record);
}

void CQVBorrowedRecords::Add(const std::shared_ptr<CQVUserBoard>& entry) { m_Entries.push_back(entry); }

void CQVBorrowedRecords::CopyInSlices() {
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) return CopyAll();
  loop->Post([weak = weak_from_this()] {
    std::shared_ptr<CQVBorrowedRecords> loans = weak.lock();
    if (loans && loans->CopyUntil(std::chrono::steady_clock::now() + kSlice)) loans->CopyInSlices();
  });
}

void CQVBorrowedRecords::CopyAll() { CopyUntil(std::chrono::steady_clock::time_point::max()); }

bool CQVBorrowedRecords::CopyUntil(std::chrono::steady_clock::time_point end) {
  while (m_Next < m_Entries.size()) {
    if (std::shared_ptr<CQVUserBoard> entry = m_Entries[m_Next].lock()) entry->OwnRecord();
    ++m_Next;
    if (m_Next < m_Entries.size() && std::chrono::steady_clock::now() >= end) return true;
  }
  // The holder may keep the loans long after: they keep no room.
  std::vector<std::weak_ptr<CQVUserBoard>>().swap(m_Entries);
  m_Next = 0;
  return false;
}

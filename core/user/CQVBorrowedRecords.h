// The user's board entries made at sign-in borrow their records from the
// user's cache holder and copy them a slice at a time on the main loop:
// copying five thousand records with their members in one go held the main
// thread for a fifth of a second, most of it the first touches of new memory.
// Before the holder next changes its boards, every entry still borrowing takes
// its copy, so no entry's record changes under it. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/object/PBObject.h"

class CQVUserBoard;
class UserBoard;

class CQVBorrowedRecords : public std::enable_shared_from_this<CQVBorrowedRecords> {
 public:
  // Loans of the boards of "holder"'s object, room made for "count" of them;
  // the holder tells them before its boards change.
  static std::shared_ptr<CQVBorrowedRecords> Make(const PBObjectPtr& holder, size_t count);

  // "record", one of the holder's boards, without a copy; it keeps the holder
  // alive. The entry made over it must be added.
  std::shared_ptr<const UserBoard> Lend(const UserBoard& record) const;
  void Add(const std::shared_ptr<CQVUserBoard>& entry);
  // The entries take their copies over the next turns of the main loop, each
  // turn for a few milliseconds; all at once without a loop.
  void CopyInSlices();
  // Every entry still borrowing takes its copy now.
  void CopyAll();

 private:
  explicit CQVBorrowedRecords(const PBObjectPtr& holder);
  // Copies until "end"; true when entries are left.
  bool CopyUntil(std::chrono::steady_clock::time_point end);

  std::weak_ptr<PBObject> m_pHolder;
  std::vector<std::weak_ptr<CQVUserBoard>> m_Entries;
  size_t m_Next = 0;
};

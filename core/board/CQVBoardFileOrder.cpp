// The order of a folder's files and of a file's pages: a moved file or page
// gets a number between its new neighbours, and when the numbers leave no
// room one side is renumbered in steps of 100. The new numbers show at once
// on each changed item and wait in the board's queue. All arithmetic is in
// 32-bit floats; the texts are printf's "%f" whatever the process locale.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"

namespace {


template <class Ptr>
int FindIndex(const std::vector<Ptr>& list, const Ptr& item) {
  // Items are compared by client uuid, because those not yet on the server have no sequence to
  // tell them apart. An item without a uuid is refused at once, or it would match the first other
  // item without one.
  if (!item || item->GetClientUuid().empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] && list[i]->GetClientUuid() == item->GetClientUuid()) return static_cast<int>(i);
  }
  return -1;
}

// The file or page registered under id, else the one that id names in the
// content, built: a reorder replayed after a restart comes before any list.
template <class T>
std::shared_ptr<T> FindOrBuild(CQVBoard& board, const std::string& id) {
  // The cast gives null when the id names an item of another kind, so a page id passed as a file
  // is refused like an unknown id.
  return std::dynamic_pointer_cast<T>(board.FindItemByName(id));
}

// What differs between moving a file and moving a page.
template <class Ptr>
struct Move {
  Ptr moved;
  Ptr before;  // null: to the end
  // Must hold at least one item and end in a non-null one, since Renumber reads the last entry.
  // The moved item is normally in it too, at its old place.
  std::vector<Ptr> list;  // sorted
  const char* not_found;  // the failure when `before` is not in the list
};

// The new numbers of a move, in the order they are given: the moved item
// first, then the renumbered ones. Null when the item to stand before is
// not in the list.
template <class Ptr, class OrderOf>
std::unique_ptr<std::vector<std::pair<Ptr, float>>> Renumber(const Move<Ptr>& move, const OrderOf& order_of) {
  // Most moves change one number. Others are added just when the gap in front of `before` cannot
  // take a new number. For 100, 200, 300 and 400, moving the last item before the second gives 200
  // - (200 - 100) / 4 = 175, and the rest keep theirs.
  auto numbers = std::make_unique<std::vector<std::pair<Ptr, float>>>();
  const std::vector<Ptr>& list = move.list;
  if (!move.before) {
    // To the end: with 300 as the last number the moved item gets 400. If it is itself the last
    // one, its number simply grows by 100.
    numbers->emplace_back(move.moved, order_of(list.back()) + 100.0f);
    return numbers;
  }
  const int i = FindIndex(list, move.before);
  if (i < 0) return nullptr;
  const float q = order_of(move.before);
  if (i == 0) {
    // To the front there is no lower neighbour, so no gap has to be checked: before an item at 100
    // the moved one gets 0, and before one at 0 it gets -100.
    numbers->emplace_back(move.moved, q - 100.0f);
    return numbers;
  }
  const float p = order_of(list[i - 1]);
  // The gap is divided by the length of the list, so the new number lies close to `before`. The
  // list has at least two items here, as i is above 0, so the step is at most half the gap.
  float n = q - (q - p) / static_cast<float>(list.size());
  numbers->emplace_back(move.moved, n);
  // The moved item itself is passed over by identity: comparing sequences
  // would pass over every other item not yet on the server with it.
  if (q == 0 || n >= q) {
    // Reached when `before` has 0, which is taken as no number, or when the step is lost in
    // rounding. Near 100000 floats are 0.0078125 apart: between 100000 and 100000.0078125 in a
    // list of four, the step of about 0.002 rounds away and n equals q. The moved item takes that
    // number, `before` gets 100 more, and each later item another 100.
    for (size_t k = static_cast<size_t>(i); k < list.size(); ++k) {
      if (list[k] == move.moved) continue;
      n += 100.0f;
      numbers->emplace_back(list[k], n);
    }
  } else if (p >= n || p == 0) {
    // Reached when the lower neighbour has 0 or the new number falls onto it. The items in front
    // are then numbered downwards. With 0, 0, 300 and 400, moving the last before the third gives
    // 300 - 300 / 4 = 225, and the two in front become 125 and 25, nearest first, so their order
    // stays.
    for (int k = i - 1; k >= 0; --k) {
      if (list[k] == move.moved) continue;
      n -= 100.0f;
      numbers->emplace_back(list[k], n);
    }
  }
  return numbers;
}

// The board's subscriptions hear the order event.
void PostOrderEvent(const std::string& board_id, const char* name) {
  QVJsonRequestMap subscribers;
  // Without a current host the subscriber list stays empty and no event is built for anyone.
  if (IQVObjectHost* manager = IQVObjectHost::Current()) manager->GetBoardSubscribers(board_id, subscribers);
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent(name, nullptr, events);
  std::vector<JsonValuePtr> responses;
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  QVCoreServices::PostAll(responses);
}

}  // namespace

// Adds the files to `files` and then sorts the whole vector, including what the caller had put
// there. Callers that want one folder's files must pass an empty vector.
void CQVBoard::GetSortedFolderFiles(std::vector<CQVFilePtr>& files, const CQVFolderPtr& folder) {
  if (folder) {
    std::vector<CQVFilePtr> found = folder->GetFiles();
    files.insert(files.end(), found.begin(), found.end());
  } else {
    CQVBoardItemObjMgrPtr items = GetItemObjMgr();
    // Marks where this call's files begin, so that the search for duplicates below looks at these
    // alone.
    const size_t first = files.size();
    const std::vector<CQVFilePtr> top = items->GetFolderFiles(nullptr);
    files.insert(files.end(), top.begin(), top.end());
    // Files made here and not in the content yet count too (a folder lists
    // its own): a new file is numbered after them and their names are taken.
    // Files inside folders are the folders' to list.
    for (const auto& map : {items->GetLocalFiles(), items->GetSinglePageFiles()}) {
      for (const auto& [key, file] : map) {
        // A file can be in the content and in a local map at once, and may be listed just once.
        // The start of the search is worked out anew each time, because push_back can move the
        // vector's storage.
        if (file && !file->GetParent() && std::find(files.begin() + first, files.end(), file) == files.end()) {
          files.push_back(file);
        }
      }
    }
  }
  std::sort(files.begin(), files.end(), CompareFileOrder);
}

// The number that puts a new file at the end: 100 in an empty folder, otherwise 100 more than the
// last file, so 250 is followed by 350. Files still waiting for the server count too, which keeps
// two files made in a row from getting the same number.
float CQVBoard::GetNextFileOrderNumber(const CQVFolderPtr& folder) {
  std::vector<CQVFilePtr> files;
  GetSortedFolderFiles(files, folder);
  return files.empty() ? 100.0f : files.back()->GetOrderNumber() + 100.0f;
}

// All checks and the new numbers come before the first local change, so a refused request leaves
// every file as it was. After that each changed file is updated locally, the order event is posted
// and one request for all of them is queued.
long CQVBoard::HandleReorderFileRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string src = params.data ? QVJsonUtility::GetString(params.data, "src_file") : std::string();
  const std::string before_id = params.data ? QVJsonUtility::GetString(params.data, "before_file") : std::string();
  if (src.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "src file id required");
  // Gives null for an unknown id, an item that is not a file, a file without a uuid and a deleted
  // one, so a single null test covers these cases.
  const auto valid = [this](const std::string& id) {
    auto file = FindOrBuild<CQVFile>(*this, id);
    return file && !file->GetClientUuid().empty() && !file->IsDeleted() ? file : nullptr;
  };
  Move<CQVFilePtr> move{valid(src), nullptr, {}, "next file not found"};
  if (!move.moved) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid file found");
  if (!before_id.empty()) {
    move.before = valid(before_id);
    // An empty id means "to the end", but an id that is given and not usable is a failure.
    // Treating it as empty would move the file somewhere the caller did not ask for.
    if (!move.before) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid next file found");
    if (move.before->GetClientUuid() == move.moved->GetClientUuid()) {
      return reply.Fail(QVDetailCode::kInvalidProperty, "cannot move file before itself");
    }
    const CQVFolderPtr& a = move.moved->GetParent();
    const CQVFolderPtr& b = move.before->GetParent();
    // This catches two different folders. If just one of the files is in a folder, the check lets
    // it pass, but `before` is then missing from the moved file's list and Renumber gives null,
    // which is refused below.
    if (a && b && a->GetClientUuid() != b->GetClientUuid()) {
      return reply.Fail(QVDetailCode::kInvalidProperty, "cannot move file between different folders");
    }
  }
  const CQVFolderPtr folder = move.moved->GetParent();
  GetSortedFolderFiles(move.list, folder);
  // Renumber reads the last entry without a check of its own, so an empty list or a null at the
  // end has to be refused here.
  if (move.list.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no files in the folder");
  if (!move.list.back()) return reply.Fail(QVDetailCode::kInvalidProperty, "no last file");
  // The request names the files by their folder path, so the folder has to be known to the server.
  // Checked before anything is shown locally.
  if (!IsFolderOnServer(folder)) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);
  auto numbers = Renumber(move, [](const CQVFilePtr& file) { return file->GetOrderNumber(); });
  if (!numbers) return reply.Fail(QVDetailCode::kInvalidProperty, move.not_found);
  const std::string id = reply.request_id();
  Board message;
  message.set_id(m_boardId);
  // One folder path in the request, all the files in its innermost level.
  BoardFolder* innermost = CQVFolder::BuildPath(folder, &message, true);
  std::vector<std::string> ids;
  for (const auto& [file, number] : *numbers) {
    // Each file gets a message of its own for the local change, with its full folder path. The
    // same entry is copied into the one request for the server, where the path stands once.
    Board local;
    local.set_id(m_boardId);
    BoardPageGroup* entry = CQVFolder::AddFileRecord(folder, &local, true);
    // A file not yet numbered by the server goes without a sequence, and the client uuid alone
    // identifies it.
    if (file->GetSequence() != 0) entry->set_sequence(file->GetSequence());
    entry->set_client_uuid(file->GetClientUuid());
    // The message holds the number as text, so 175 is written as "175.000000".
    entry->set_order_number(ReorderNumberText(number));
    *(innermost ? innermost->add_files() : message.add_page_groups()) = *entry;
    ApplyLocalChange(local, file, id);
    ids.push_back(file->GetId());
  }
  auto tag = std::make_shared<CQVResponseTag>();
  std::vector<CQVVariant> listed(ids.begin(), ids.end());
  // One move can change several files, so the tag lists all their ids, the moved one first, as
  // does the pending answer below.
  tag->SetVariantList("item_id", listed);
  tag->SetVariant("property", CQVVariant("files"));
  // Posted after the loop, when all the new numbers are in place: a subscriber that reads the list
  // again on this event must not find it half renumbered.
  PostOrderEvent(m_boardId, "FILE_ORDER_UPDATED");
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE_PAGE_GROUP, message, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetItemIdListResponse(request, response, "files", "RESPONSE_PENDING", ids);
                          });
}

// Runs the same steps as the file reorder, with the page's file in the role of the folder and the
// page number as the order. Here too nothing changes until the checks have passed.
long CQVBoard::HandleReorderPageRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string src = params.data ? QVJsonUtility::GetString(params.data, "src_page") : std::string();
  const std::string before_id = params.data ? QVJsonUtility::GetString(params.data, "before_page") : std::string();
  if (src.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "src page id required");
  const auto valid = [this](const std::string& id) {
    auto page = FindOrBuild<CQVPage>(*this, id);
    return page && !page->GetClientUuid().empty() && !page->IsDeleted() ? page : nullptr;
  };
  Move<CQVPagePtr> move{valid(src), nullptr, {}, "next page not found"};
  if (!move.moved) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid page found");
  CQVFilePtr file = move.moved->GetFile();
  // The file supplies the list of neighbours, so a page without one has no order to be moved in.
  if (!file) return reply.Fail(QVDetailCode::kInvalidProperty, "page must belong to a certain file");
  if (!before_id.empty()) {
    move.before = valid(before_id);
    if (!move.before) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid next page found");
    if (move.before->GetClientUuid() == move.moved->GetClientUuid()) {
      return reply.Fail(QVDetailCode::kInvalidProperty, "cannot move page before itself");
    }
    CQVFilePtr before_file = move.before->GetFile();
    // A `before` page without a file passes this check. It is refused later, when Renumber does
    // not find it among the file's pages.
    if (before_file && before_file->GetClientUuid() != file->GetClientUuid()) {
      return reply.Fail(QVDetailCode::kInvalidProperty, "cannot move page between different files");
    }
  }
  for (const CQVPagePtr& page : GetItemObjMgr()->GetFilePages(file->GetClientUuid())) move.list.push_back(page);
  // Renumber takes the entry in front of `before` as its lower neighbour, which holds just for a
  // sorted list.
  std::sort(move.list.begin(), move.list.end(), ComparePageOrder);
  if (move.list.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no pages in the file");
  if (!move.list.back()) return reply.Fail(QVDetailCode::kInvalidProperty, "no last page");
  auto numbers = Renumber(move, [](const CQVPagePtr& page) { return page->GetPageNumber(); });
  if (!numbers) return reply.Fail(QVDetailCode::kInvalidProperty, move.not_found);
  const std::string id = reply.request_id();
  Board message;
  message.set_id(m_boardId);
  std::vector<std::string> ids;
  for (const auto& [page, number] : *numbers) {
    Board local;
    local.set_id(m_boardId);
    // Pages stand directly in the board's message, without a folder path, so unlike for files no
    // path has to be built.
    BoardPage* entry = local.add_pages();
    if (page->GetSequence() != 0) entry->set_sequence(page->GetSequence());
    entry->set_client_uuid(page->GetClientUuid());
    entry->set_page_number(ReorderNumberText(number));
    *message.add_pages() = *entry;
    ApplyLocalChange(local, page, id);
    ids.push_back(page->GetId());
  }
  auto tag = std::make_shared<CQVResponseTag>();
  std::vector<CQVVariant> listed(ids.begin(), ids.end());
  tag->SetVariantList("item_id", listed);
  tag->SetVariant("property", CQVVariant("pages"));
  PostOrderEvent(m_boardId, "PAGE_ORDER_UPDATED");
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE_PAGE, message, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetItemIdListResponse(request, response, "pages", "RESPONSE_PENDING", ids);
                          });
}

// Callers must have checked that `params.data` is there. Names are compared exactly, including
// upper and lower case. At the top level, files made here and not in the content yet are searched
// too, so their names count as taken.
std::vector<CQVFilePtr> CQVBoard::GetFilesNamed(const JsonRequestParameters& params, const std::string& name) {
  const std::string folder_id = QVJsonUtility::GetString(params.data, "parent_folder_id");
  // No id, an unknown one or the id of something other than a folder all give null, and the search
  // then runs over the top level.
  auto folder = std::dynamic_pointer_cast<CQVFolder>(folder_id.empty() ? nullptr : GetItemObject(folder_id));
  std::vector<CQVFilePtr> files;
  GetSortedFolderFiles(files, folder);
  files.erase(std::remove_if(files.begin(), files.end(), [&](const CQVFilePtr& file) { return file->GetName() != name; }),
              files.end());
  return files;
}

long CQVBoard::HandleGetFileCountWithNameRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no file name in request");
  // No match is a valid answer of 0, not a failure. Just missing data and an empty name are
  // refused.
  const auto count = static_cast<int32_t>(GetFilesNamed(params, name).size());
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetFileCountResponse(request, response, count);
  });
}

long CQVBoard::HandleIsFileExistRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "no data in request");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no file name in request");
  // Uses the same search as the count request, so for the same folder and name this is true
  // exactly when the count is above 0.
  const bool exists = !GetFilesNamed(params, name).empty();
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIsExistResponse(request, response, exists);
  });
}

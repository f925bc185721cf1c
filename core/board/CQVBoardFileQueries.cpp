// Queries of the board about its files that belong to its interface though
// nothing in the client asks them: the file an activity concerns, how many
// activities a file has, a single-page file pointed at its first page, and
// where a resource's downloaded file lies; and the downloads its items start.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/page/CQVPage.h"
#include "core/request/QVHandlerResult.h"
#include "core/user/IQVSignedInUser.h"

CQVFilePtr CQVBoard::GetFileOfFeed(const ObjectFeed& feed) {
  const Board& snapshot = feed.board();
  const BoardPageGroup* file = nullptr;
  CQVBoardMessage::GetFirstFile(snapshot, &file);
  if (file) return GetFile(file->sequence(), std::string());
  if (snapshot.pages_size() > 0) {
    CQVPagePtr page = GetPage(snapshot.pages(0).sequence(), std::string());
    return page ? page->GetFile() : nullptr;
  }
  if (snapshot.resources_size() > 0) return GetFileBySequence(snapshot.resources(0).sequence());
  return nullptr;
}

long CQVBoard::GetFileFeedCount(const std::string& file_client_uuid) {
  CQVFilePtr file = GetFile(0, file_client_uuid);
  return file ? static_cast<long>(GetItemObjMgr()->GetFileFeeds(file, true).size()) : 0;
}

size_t CQVBoard::ResetFileSinglePage(const CQVFilePtr& file) {
  if (!file) return 0;
  const std::list<CQVPagePtr> pages = GetItemObjMgr()->GetFilePages(file->GetClientUuid());
  file->SetSinglePage(pages.empty() ? nullptr : pages.front());
  return pages.size();
}

long CQVBoard::GetCachedResourcePath(const std::string& key, std::string& path) {
  if (key.empty()) return -1;
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  return resources ? resources->GetResourceFromCache(key, path) : QV_RESULT_ANSWERED;
}

long CQVBoard::DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                                const std::string& property, std::string& path) {
  if (key.empty() || url.empty()) return -1;
  // The token is what lets an anonymous viewer read the board: the log
  // names the path it was added to, never the token.
  const std::string address = WithViewToken(url);
  if (address != url) QV_SLOG_WARN("DownloadResource anonymousUrl is %s", url.c_str());
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  return me ? me->DownloadResource(key, address, request_id, property, path) : QV_RESULT_FAILED;
}

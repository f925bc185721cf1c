// The resources of a page element: the page's resources asked for by name,
// the element's own resource, the names and paths of its last local update,
// and the downloads that fetch their files.
#include <fmt/format.h>

#include <list>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/request/QVDetailCodes.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/user/IQVUserHost.h"

namespace {

// Answers what is known of the files attached to an element, either by resource name or for the
// element's own resource. Size, type and existence are read straight from the page's and the
// element's records, while a path may first need a download. A path read finds the record, takes a
// local path if there is one, and otherwise builds a server path and goes through
// DownloadResource, which fills the path at once or enters the request in m_downloads. The
// download callbacks later pass m_PendingRequests to m_downloads, so a request that waits has to
// be stored there. Page and board are held weakly, so lookups lock them anew and give a failure or
// an empty value once they are gone.
const char kNeedsName[] = "require parameter 'resource_name'";

// The reply takes a std::list while the members are vectors, hence the copy, which keeps order and
// duplicates.
long AnswerIds(QVReply& reply, const char* list, const std::vector<std::string>& values) {
  return reply.AnswerIds(list, std::list<std::string>(values.begin(), values.end()));
}

long AnswerResult(QVReply& reply, const CQVVariant& value) {
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetResultResponse(request, response, value);
  });
}

}  // namespace

// Appends to what the caller already holds, so a vector used twice has to be cleared in between.
// GetResourcePaths works the same way.
void CQVPageElement::GetResourceNames(std::vector<std::string>& names) const {
  names.insert(names.end(), m_resourceNames.begin(), m_resourceNames.end());
}

void CQVPageElement::GetResourcePaths(std::vector<std::string>& paths) const {
  paths.insert(paths.end(), m_resourcePaths.begin(), m_resourcePaths.end());
}

long CQVPageElement::HandleResourceNamesList(const JsonRequestParameters&, QVReply& reply) {
  return AnswerIds(reply, "resource_names", m_resourceNames);
}

long CQVPageElement::HandleResourcePathsList(const JsonRequestParameters&, QVReply& reply) {
  return AnswerIds(reply, "resource_paths", m_resourcePaths);
}

// The pointer leads into the page's own record and is not the caller's to keep: use it before the
// record can change and do not store it.
const BoardResource* CQVPageElement::FindPageResource(const std::string& name) {
  CQVPagePtr page = m_page.lock();
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  if (!record || name.empty()) return nullptr;
  // The later of two resources of one name is the current one, as the page
  // itself answers. A deleted one is passed over: its file may be gone from
  // the server, and a read of it would answer a download that cannot end well.
  const auto& resources = record->resources();
  // Walks from the back so that the first hit is the latest one. With live resources 43 and 44 and
  // a deleted 45 of the same name, 45 is passed over and 44 is returned.
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
    if (!it->is_deleted() && it->name() == name) return &*it;
  }
  return nullptr;
}

const BoardResource* CQVPageElement::FindPageResource(uint64_t sequence) {
  CQVPagePtr page = m_page.lock();
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  // Sequence 0 belongs to resources that are still local, so a search for 0 would return whichever
  // of those comes first instead of nothing.
  if (!record || sequence == 0) return nullptr;
  for (const BoardResource& resource : record->resources()) {
    if (resource.sequence() == sequence) return &resource;
  }
  return nullptr;
}

bool CQVPageElement::HasResource(const std::string& name) { return FindPageResource(name) != nullptr; }

// 0 stands both for an unknown name and for an empty file; HasResource tells the two apart.
uint64_t CQVPageElement::GetResourceSize(const std::string& name) {
  const BoardResource* resource = FindPageResource(name);
  return resource ? resource->content_length() : 0;
}

std::string CQVPageElement::GetResourceContentType(const std::string& name) {
  const BoardResource* resource = FindPageResource(name);
  return resource ? resource->content_type() : std::string();
}

// Decided from the element's record alone: a sequence counts even without a look at whether the
// page lists that resource.
bool CQVPageElement::HasResource() {
  QV_SLOG_INFO("CQVPageElement::HasResource()");
  const BoardPageElement* element = GetBoardPageElement();
  return element && (element->resource() != 0 || element->has_resource_path());
}

uint64_t CQVPageElement::GetResourceSize() {
  QV_SLOG_INFO("CQVPageElement::GetResourceSize()");
  const BoardPageElement* element = GetBoardPageElement();
  if (!element) return 0;
  // A local file has no entry under a sequence in the page, so its length is read from disk. If
  // the element has both a sequence and a path, the sequence wins.
  if (element->resource() == 0 && element->has_resource_path()) {
    return static_cast<uint64_t>(CCacheDiskUtil::GetFileLength(element->resource_path()));
  }
  const BoardResource* resource = FindPageResource(element->resource());
  return resource ? resource->content_length() : 0;
}

// The type is known only from the page's resource, so an element that has just a local path
// answers an empty string.
std::string CQVPageElement::GetResourceContentType() {
  QV_SLOG_INFO("CQVPageElement::GetResourceContentType()");
  const BoardPageElement* element = GetBoardPageElement();
  const BoardResource* resource = element ? FindPageResource(element->resource()) : nullptr;
  return resource ? resource->content_type() : std::string();
}

// Ends in one of three ways: ANSWERED with path filled from a local or downloaded file, PENDING
// with the request waiting under key for the download, or FAILED with path left as it was.
long CQVPageElement::GetResourcePath(const std::string& name, const std::string& request_id, const std::string& key,
                                     std::string& path) {
  if (name.empty()) {
    QV_SLOG_ERROR("failed to get resource, empty resource name");
    return QV_RESULT_FAILED;
  }
  CQVPagePtr page = m_page.lock();
  IQVBoardHostPtr board = m_board.lock();
  // The server path needs the board's id and the page's sequence, so the search is not even tried
  // when one of the two is gone. The tests below therefore cover all three pointers with one
  // check.
  const BoardResource* resource = page && board ? FindPageResource(name) : nullptr;
  if (!resource) return QV_RESULT_FAILED;
  // Without a sequence the server cannot be asked for the file; the local path is the one source,
  // and no download starts.
  if (resource->sequence() == 0) {
    if (!resource->has_path()) return QV_RESULT_FAILED;
    path = resource->path();
    return QV_RESULT_ANSWERED;
  }
  // Board B1, page 10 and resource 40 give "/board/B1/10/40".
  std::string server_path =
      fmt::format("/board/{}/{}/{}", board->GetObjectId(), page->GetSequence(), resource->sequence());
  // On a signature page the signature's sequence goes into the path: for signature 7 the example
  // becomes "/board/B1/signature/7/10/40". If the page no longer has its signature, the plain form
  // stays.
  if (std::shared_ptr<CQVSignaturePage> signature_page = m_signaturePage.lock()) {
    if (CQVBoardSignaturePtr signature = signature_page->GetSignature()) {
      server_path = fmt::format("/board/{}/signature/{}/{}/{}", board->GetObjectId(), signature->GetSequence(),
                                page->GetSequence(), resource->sequence());
    }
  }
  return DownloadResource(*resource, server_path, request_id, key, path);
}

long CQVPageElement::GetResourcePath(const std::string& request_id, const std::string& key, std::string& path) {
  const BoardPageElement* element = GetBoardPageElement();
  if (!element) return QV_RESULT_FAILED;
  // Sequence 0 means that the element names no resource of the page, which leaves its local path
  // as the answer, if it has one.
  if (element->resource() == 0) {
    if (!element->has_resource_path()) return QV_RESULT_FAILED;
    path = element->resource_path();
    return QV_RESULT_ANSWERED;
  }
  CQVPagePtr page = m_page.lock();
  IQVBoardHostPtr board = m_board.lock();
  const BoardResource* resource = page && board ? FindPageResource(element->resource()) : nullptr;
  if (!resource) return QV_RESULT_FAILED;
  const std::string server_path =
      fmt::format("/board/{}/{}/{}", board->GetObjectId(), page->GetSequence(), resource->sequence());
  return DownloadResource(*resource, server_path, request_id, key, path);
}

long CQVPageElement::DownloadResource(const BoardResource& resource, const std::string& server_path,
                                      const std::string& request_id, const std::string& key, std::string& path) {
  // The hash is the key that ties a transfer to its waiting requests, both at the host and in
  // m_downloads, so a resource without one cannot be waited for.
  if (resource.hash().empty()) {
    QV_SLOG_ERROR("invalid resource, hash is empty");
    return QV_RESULT_FAILED;
  }
  IQVUserHost* host = IQVUserHost::Current();
  IQVBoardHostPtr board = m_board.lock();
  if (!host || !board) return QV_RESULT_FAILED;
  // The element passes itself weakly as the receiver of the callbacks, so a running transfer does
  // not keep it alive.
  const long result =
      host->DownloadResource(resource.hash(), board->WithViewToken(server_path), path, weak_from_this());
  // The path is looked at before the result: a filled one means the file is at hand, whatever code
  // came with it.
  if (!path.empty()) return QV_RESULT_ANSWERED;
  // A refused download has no end that would answer the read.
  if (result != QV_RESULT_PENDING) return QV_RESULT_FAILED;
  // Entered only once the host has reported the transfer as pending, so a refused one leaves no
  // waiter behind. Several requests may wait for one hash.
  m_downloads.Wait(resource.hash(), request_id, key);
  return QV_RESULT_PENDING;
}

void CQVPageElement::OnResourceDownloadProgress(const std::string& key, long current, long total,
                                                const std::string&) {
  m_downloads.Progress(key, current, total, m_PendingRequests);
}

void CQVPageElement::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  m_downloads.Ready(key, path, m_PendingRequests);
}

void CQVPageElement::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type,
                                             const std::string&, const std::string&) {
  m_downloads.Failed(key, error, code_type, m_PendingRequests);
}

// The return value has room for the path alone, so the outcome travels in read.result. While a
// download is pending the value is an empty string.
CQVVariant CQVPageElement::GetResourcePathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetResourcePath(read.request_id, "resource_path", path);
  return CQVVariant(path);
}

long CQVPageElement::HandleHasResource(const JsonRequestParameters&, QVReply& reply) {
  const std::string name = QVJsonUtility::GetDataString(reply.request(), "resource_name");
  // Without this check an empty name would be answered as a plain "false", since the search by
  // name finds nothing for it.
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedsName);
  return AnswerResult(reply, CQVVariant(HasResource(name)));
}

long CQVPageElement::HandleResourceSize(const JsonRequestParameters&, QVReply& reply) {
  const std::string name = QVJsonUtility::GetDataString(reply.request(), "resource_name");
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedsName);
  // The variant takes a signed number, hence the cast. An unknown name is answered as a success
  // with 0.
  return AnswerResult(reply, CQVVariant(static_cast<int64_t>(GetResourceSize(name))));
}

long CQVPageElement::HandleResourceContentType(const JsonRequestParameters&, QVReply& reply) {
  const std::string name = QVJsonUtility::GetDataString(reply.request(), "resource_name");
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedsName);
  return AnswerResult(reply, CQVVariant(GetResourceContentType(name)));
}

long CQVPageElement::HandleResourcePathRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetDataString(reply.request(), "resource_name");
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedsName);
  // A download's end answers the request again, under the same id.
  const std::string request_id = params.request_id;
  // Checked before the path is asked for, so a request that could not be held starts no transfer.
  // Two requests waiting under one id could not be told apart when the download ends.
  if (request_id.empty() || m_PendingRequests.Contains(request_id)) {
    return reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
  }
  std::string path;
  const long result = GetResourcePath(name, params.request_id, "resource_path", path);
  // Makes the writer for one response code. The code is copied because it is a parameter of the
  // outer lambda and gone when the inner one runs; path is taken by reference and lives until the
  // handler returns.
  const auto answer = [&](const char* code) {
    return [&, code](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, code, "resource_path", path);
    };
  };
  if (result == QV_RESULT_FAILED) return reply.Answer(answer("RESPONSE_FAILED"), QV_RESULT_FAILED);
  if (result == QV_RESULT_ANSWERED) return reply.Answer(answer("RESPONSE_SUCCESS"));
  // The interim answer has to come first: the next step moves the reply into the pending requests,
  // after which it must not be used here.
  reply.Pending(answer("RESPONSE_PENDING"));
  m_PendingRequests.Add(std::move(reply));
  return QV_RESULT_PENDING;
}

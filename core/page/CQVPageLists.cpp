// Who follows the page: its subscribers, its lists, and the editor lock.
#include <algorithm>
#include <list>
#include <tuple>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVServerCall.h"

namespace {

// Oldest first; equal times by key, so the order is strict and stable.
bool CreatedEarlier(const std::pair<const BoardComment*, CQVCommentPtr>& a,
                    const std::pair<const BoardComment*, CQVCommentPtr>& b) {
  // Tuples compare field by field: of two comments created at 500 with sequences 9 and 4, the one
  // with 4 comes first, and the uuid matters only if both numbers are equal. The tuples hold
  // references, so they must not outlive this expression.
  return std::forward_as_tuple(a.first->created_time(), a.first->sequence(), a.first->client_uuid()) <
         std::forward_as_tuple(b.first->created_time(), b.first->sequence(), b.first->client_uuid());
}

}  // namespace

bool CQVPage::AddSubscriber(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response) {
  QV_SLOG_INFO("subscribe page, request id = %s", request_id.c_str());
  if (request_id.empty() || !request) {
    QV_SLOG_ERROR("failed to subscribe page, empty request id or invalid request");
    return false;
  }
  // An id that is already present keeps its first request and response: emplace changes nothing
  // then and yields false, which HandleSubscribe turns into RESPONSE_FAILED.
  return m_pageSubscribers.emplace(request_id, std::make_pair(request, response)).second;
}

bool CQVPage::RemoveSubscriber(const std::string& request_id) {
  QV_SLOG_INFO("unsubscribe page, request id = %s", request_id.c_str());
  if (request_id.empty()) {
    QV_SLOG_ERROR("failed to unsubscribe page, empty request id");
    return false;
  }
  // Erasing an id that was not subscribed does nothing, so repeating an unsubscribe still returns
  // true.
  m_pageSubscribers.erase(request_id);
  return true;
}

long CQVPage::HandleSubscribe(const JsonRequestParameters& params, QVReply& reply) {
  JsonValuePtr request = reply.request();
  // This fresh value is stored with the subscription and is separate from the response that the
  // lambda below fills in for the immediate answer.
  JsonValuePtr response = std::make_shared<Json::Value>();
  const bool added = AddSubscriber(params.request_id, request, response);
  // The outcome is captured by value, so the lambda does not depend on this frame.
  return reply.Answer([added](const JsonValuePtr& req, const JsonValuePtr& resp) {
    QVJsonUtility::SetErrorResponse(req, resp, added ? "RESPONSE_SUCCESS" : "RESPONSE_FAILED", "", "");
  });
}

long CQVPage::HandleUnsubscribe(const JsonRequestParameters& params, QVReply& reply) {
  RemoveSubscriber(params.request_id);
  return reply.Answer([](const JsonValuePtr& req, const JsonValuePtr& resp) {
    QVJsonUtility::SetErrorResponse(req, resp, "RESPONSE_SUCCESS", "", "");
  });
}

long CQVPage::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The table is static and shared by all pages, so it holds member pointers only; the page itself
  // and its m_listSubscribers are passed in at each dispatch.
  static const QVListTable<CQVPage> table = {
      {"page_comments", "page_comments", &CQVPage::HandleCommentsList},
      {"page_position_comments", "page_position_comments", &CQVPage::HandlePositionCommentsList},
      {"elements", "elements", &CQVPage::HandleElementsList},
      {"feeds", "", &CQVPage::HandleFeedsList},
  };
  return table.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVPage::HandleCommentsList(const JsonRequestParameters&, QVReply& reply) {
  QV_SLOG_ERROR("======This API is deprecated: %s=====", "page_comments");
  LoadComments();
  // Each record pointer is kept beside its comment so that CreatedEarlier can read the sort fields
  // directly, while the ids are still taken from the comment object afterwards. The map's own
  // order is by key, hence the separate vector and sort.
  std::vector<std::pair<const BoardComment*, CQVCommentPtr>> listed;
  for (const auto& [key, comment] : m_comments) {
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    if (record && !record->is_deleted()) listed.emplace_back(record, comment);
  }
  std::sort(listed.begin(), listed.end(), CreatedEarlier);
  std::list<std::string> ids;
  for (const auto& [record, comment] : listed) ids.push_back(comment->GetId());
  return reply.AnswerIds("page_comments", ids);
}

long CQVPage::HandlePositionCommentsList(const JsonRequestParameters&, QVReply& reply) {
  LoadComments();
  std::vector<std::pair<const BoardComment*, CQVCommentPtr>> listed;
  for (const auto& [key, comment] : m_comments) {
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    // The null test comes first because it also covers an empty comment pointer, which
    // IsPositionComment must not be called on. Deleted comments stay in m_comments and are skipped
    // here.
    if (record && !record->is_deleted() && comment->IsPositionComment()) listed.emplace_back(record, comment);
  }
  std::sort(listed.begin(), listed.end(), CreatedEarlier);
  std::list<std::string> ids;
  for (const auto& [record, comment] : listed) ids.push_back(comment->GetId());
  return reply.AnswerIds("page_position_comments", ids);
}

long CQVPage::HandleElementsList(const JsonRequestParameters&, QVReply& reply) {
  LoadElements();
  std::list<std::string> ids;
  // Unlike the comment lists, the ids keep the order of m_elements, with no sort by creation time.
  for (const auto& [key, element] : m_elements) {
    const BoardPageElement* record = element ? element->GetBoardPageElement() : nullptr;
    if (record && !record->is_deleted()) ids.push_back(element->GetId());
  }
  return reply.AnswerIds("elements", ids);
}

long CQVPage::HandleFeedsList(const JsonRequestParameters&, QVReply& reply) {
  // GetPageFeeds returns an empty list both for a lost board and for a page without activities.
  // Testing the board first lets the caller tell the failure from a truly empty list.
  if (m_board.expired()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  std::list<std::string> ids;
  for (const CQVFeedPtr& feed : GetPageFeeds()) ids.push_back(feed->GetId());
  return reply.AnswerIds("feeds", ids);
}

long CQVPage::HandleEditorLock(const JsonRequestParameters& params, QVReply& reply) {
  const BoardPage* page = GetBoardPage();
  // A page without a record is refused in the same way as one of another type, before any request
  // is built.
  if (!page || page->page_type() != PAGE_TYPE_WEB) {
    return reply.Fail(QVDetailCode::kBadRequest, "not supported page type");
  }
  // The change carries just the board id and the page's sequence, enough to name the page whose
  // editor is set or removed.
  Board change;
  change.set_id(GetBoardId());
  change.add_pages()->set_sequence(GetSequence());
  // Any type other than the lock request is treated as an unlock, so what reaches this method must
  // be one of the two.
  const bool lock = params.type == "REQUEST_PAGE_EDITOR_LOCK";
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(),
                                              lock ? BOARD_REQUEST_SET_EDITOR : BOARD_REQUEST_REMOVE_EDITOR, change);
  // The tag carries the request type through to OnEditorLockAnswer, which serves both lock and
  // unlock and logs which one was answered.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  // The delegate is passed as a weak pointer, so waiting for the answer does not keep the page
  // alive. shared_from_this needs the page to be owned by a shared pointer already. The reply and
  // m_PendingRequests go along so that the answer can be given later.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

void CQVPage::OnEditorLockAnswer(const ClientResponsePtr& response, const CQVResponseTagPtr& tag) {
  // Without a tag there is no request id, so no pending reply could be found.
  if (!tag) return;
  if (!response) {
    // Take yields the waiting reply if there is one; when none is pending under this id, nothing
    // is answered. The return below keeps the null response from being dereferenced.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  QV_SLOG_INFO("page editor lock answered, type = %s, code = %d", tag->request_type.c_str(), response->code());
  // The reply leaves the pending table as it is answered.
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kCodeOnly,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

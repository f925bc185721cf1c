// Public links to a selection of the board's pages, files and folders: a view
// token made for the selection, answered as its links or mailed by the
// server. Sent at once; nothing changes locally.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/json/QVJsonUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVServerCall.h"
#include "core/settings/CoreSettings.h"

namespace {

// Turns the file, folder and page ids of a request into a Board that holds just their keys, and
// sends it to the server to have a view token made or mailed. The request type chooses between the
// two: HandlePublicUrlRequest builds the selection and sends it, and OnPublicUrlAnswer later
// recognises the answer by the type in its tag. A link request is answered with addresses built
// from the returned token, a mail request with plain success.
const char kGetLink[] = "GET_PAGES_FILES_FOLDERS_PUBLIC_URL";
const char kEmailLink[] = "EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL";

// The string entries of data[key], empty ones included.
std::vector<std::string> Texts(const JsonValuePtr& data, const char* key) {
  std::vector<std::string> texts;
  for (const CQVVariant& value : QVJsonUtility::GetVariantList(data, key)) {
    // An entry of another type does not equal a variant made from its own text, which is how
    // non-strings drop out.
    if (value == CQVVariant(value.StringValue())) texts.push_back(value.StringValue());
  }
  return texts;
}

template <class T>
std::vector<std::shared_ptr<T>> ItemsOf(CQVBoard& board, const JsonValuePtr& data, const char* key) {
  std::vector<std::shared_ptr<T>> items;
  for (const std::string& id : Texts(data, key)) {
    if (id.empty()) continue;
    // Unknown ids and items of another kind are dropped without an error, so a page id under
    // "files" adds nothing. Order and repeats stay as in the request.
    if (auto item = std::dynamic_pointer_cast<T>(board.GetItemObject(id))) items.push_back(item);
  }
  return items;
}

template <class Record>
void SetKeys(Record* record, const QVItemObjectPtr& item) {
  // Sequence 0 means the item has no server number yet. The field is then left unset and the
  // client uuid alone names the item.
  if (item->GetSequence() != 0) record->set_sequence(item->GetSequence());
  record->set_client_uuid(item->GetClientUuid());
}

// A new path from the top level down to the folder, each level with the
// folder's sequence and client uuid; the innermost level, or null for none.
BoardFolder* AddFolderPath(const CQVFolderPtr& folder, Board& selection) {
  BoardFolder* level = nullptr;
  for (const CQVFolderPtr& step : CQVBoardMessage::GetFolderChain(folder)) {
    // The first step hangs under the board, the next ones under the level before. For B inside A
    // this adds A, then B in A, and returns B. Paths are not merged: two files in one folder get a
    // path each.
    level = level ? level->add_folders() : selection.add_folders();
    SetKeys(level, step);
  }
  return level;
}

void AddPage(const QVItemObjectPtr& page, Board& selection) { SetKeys(selection.add_pages(), page); }

}  // namespace

bool CQVBoard::BuildPublicSelection(const JsonRequestParameters& params, bool for_email, Board& selection) {
  selection.set_id(m_boardId);
  // Each file and folder at its own folder path: the server finds every one
  // where it lies.
  for (const CQVFilePtr& file : ItemsOf<CQVFile>(*this, params.data, "files")) {
    // Such a file is sent as its pages, with no record of the file itself. If it has no pages it
    // adds nothing to the selection.
    if (file->IsSinglePageFile()) {
      for (const CQVPagePtr& page : GetItemObjMgr()->GetFilePages(file->GetClientUuid())) {
        if (page) AddPage(page, selection);
      }
      continue;
    }
    BoardFolder* holder = AddFolderPath(file->GetParent(), selection);
    // A file in a folder goes into that folder's files, one at the top level into the board's page
    // groups. File F in A/B becomes A, B, then F.
    SetKeys(holder ? holder->add_files() : selection.add_page_groups(), file);
  }
  for (const CQVFolderPtr& folder : ItemsOf<CQVFolder>(*this, params.data, "folders")) {
    if (for_email) {
      // For mail, the path ends at the parent and the folder follows as a bare key; for a link,
      // BuildFolderPath lays out the path.
      BoardFolder* holder = AddFolderPath(folder->GetParent(), selection);
      SetKeys(holder ? holder->add_folders() : selection.add_folders(), folder);
      continue;
    }
    BoardFolder* innermost = nullptr;
    CQVBoardMessage::BuildFolderPath(folder, &innermost, &selection);
  }
  for (const CQVPagePtr& page : ItemsOf<CQVPage>(*this, params.data, "pages")) AddPage(page, selection);
  // Counting the top-level lists is enough: a file deep in A/B still leaves folder A there, giving
  // 1.
  return selection.pages_size() + selection.page_groups_size() + selection.folders_size() > 0;
}

long CQVBoard::HandlePublicUrlRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const bool for_email = params.type == kEmailLink;
  Board selection;
  // A view token of nothing would be one for the whole board.
  if (!BuildPublicSelection(params, for_email, selection)) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "no page, file or folder found");
  }
  ClientRequestPtr request;
  if (for_email) {
    std::vector<ClientParam> emails;
    for (const std::string& address : Texts(params.data, "emails")) {
      // All addresses travel as parameters of the same name, one for each. The reference must not
      // be kept past the next emplace_back, which may move the list.
      ClientParam& param = emails.emplace_back();
      param.set_name(BOARD_REQUEST_INVITEE_EMAIL);
      param.set_string_value(address);
    }
    QVClientRequests::NewClientRequestWithBoardAndParams(request, reply.request(), BOARD_REQUEST_EMAIL_VIEW_TOKEN,
                                                         selection, emails);
  } else {
    QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CREATE_VIEW_TOKEN, selection);
  }
  return SendClientRequestOf(reply, request);
}

bool CQVBoard::OnPublicUrlAnswer(const ClientResponse& response, const CQVResponseTag& tag) {
  // False leaves the answer to other handlers. Once the type matches the method returns true, even
  // if the request itself failed.
  if (tag.request_type != kGetLink && tag.request_type != kEmailLink) return false;
  const bool link = tag.request_type == kGetLink;
  // The callback captures locals by reference, so it has to run before this method returns.
  qvkit::AnswerDirect(m_PendingRequests, tag, response, QVFailurePolicy::kCodeOnly,
                      [&](QVReply& reply, const ClientResponse& answered) {
                        if (!link) {
                          reply.Succeed();
                          return;
                        }
                        const Board* board = answered.has_object() && answered.object().has_board()
                                                 ? &answered.object().board()
                                                 : nullptr;
                        // No link can be built without a token, so this ends as a failure with the
                        // server's code and message.
                        if (!board || board->view_tokens_size() == 0) {
                          reply.Fail(answered.code(), answered.message());
                          return;
                        }
                        const std::string& token = board->view_tokens(0).token();
                        // For domain D, token T and board B1 the link is D/v/T and the download
                        // D/board/B1/download?d=&t=T. The picture uses the thumbnail's own token.
                        // The slash is added here, so the domain is expected without one at its
                        // end.
                        const std::string url = fmt::format("{}/v/{}", g_strDomainUrl, token);
                        const std::string picture =
                            fmt::format("{}/t/{}", g_strDomainUrl, board->thumbnail_view_token());
                        const std::string download =
                            fmt::format("{}/board/{}/download?d=&t={}", g_strDomainUrl, m_boardId, token);
                        reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& out) {
                          QVJsonUtility::SetUrlResponse(request, out, url, picture, download);
                        });
                      });
  return true;
}

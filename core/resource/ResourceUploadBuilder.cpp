/*
 * Turns a client request into a ResourceUploadItem that says what to upload, from which file and
 * to which URL. The request-based methods pick the object concerned out of the request, check it,
 * and end in Multipart or Raw, which put m_baseUrl before the path. Null means that the request
 * does not hold what the upload needs. Nothing is sent and no body is written here: a multipart
 * item only names its body file and carries the serialized request and the parts.
 */
#include "core/resource/ResourceUploadBuilder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/QvTracerClient.h"
#include "core/board/CQVBoardMessage.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/request/CQVResponseTag.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"
#include "core/util/UrlEscape.h"

namespace quorvel::internal_sdk_core {

namespace {

constexpr char kMultipartExtension[] = ".multipart";

bool IsFile(const std::string& path) {
  // The test is only that stat finds something at the path; an empty path is refused without
  // asking.
  struct stat status;
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

// The value of the last parameter of that name; "" when there is none.
std::string Param(const ClientRequest& request, ClientRequestParameter name, bool* present = nullptr) {
  std::string value;
  // Reset first, so the caller can tell an absent parameter (false) from one with an empty value
  // (true). With values "a" and then "b" under the same name, the result is "b".
  if (present) *present = false;
  for (const ClientParam& param : request.params()) {
    if (param.name() != name) continue;
    value = param.string_value();
    if (present) *present = true;
  }
  return value;
}

// Asks for presence alone: a parameter without a string value counts as well.
bool HasParam(const ClientRequest& request, ClientRequestParameter name) {
  bool present = false;
  Param(request, name, &present);
  return present;
}

// The reference points into the request and lives only as long as it. A request without a board
// yields protobuf's empty default, which then fails the callers' size checks.
const Board& BoardOf(const ClientRequestPtr& request) { return request->object().board(); }

}  // namespace

ResourceUploadBuilder::ResourceUploadBuilder(std::string base_url, Folders folders)
    : m_baseUrl(std::move(base_url)), m_folders(std::move(folders)) {}

// Finds a file whose folder has moved: if "/old/a.png" is gone but temp_folder "/tmp" holds
// "a.png", the result is "/tmp/a.png". When neither exists the path comes back unchanged, so a
// caller that needs the file must still check for it.
std::string ResourceUploadBuilder::GetLocalFilePath(const std::string& path, const std::string& temp_folder) {
  if (IsFile(path)) return path;
  const std::string name = GetFileNameFromPath(path.c_str());
  const std::string in_temp = temp_folder + "/" + name;
  return CCacheDiskUtil::IsSafePathComponent(name) && IsFile(in_temp) ? in_temp : path;
}

// Follows the first folder of each level downwards and joins their ids with commas. A folder with
// sequence 12 that holds one with sequence 0 and client uuid "ab" gives "12,ab". No folders give
// an empty chain and true; false means that a folder had neither id, and the chain is then
// incomplete.
bool ResourceUploadBuilder::FolderChain(const Board& board, std::string& chain) {
  chain.clear();
  const google::protobuf::RepeatedPtrField<BoardFolder>* level = &board.folders();
  while (!level->empty()) {
    const BoardFolder& folder = level->Get(0);
    if (folder.sequence() == 0 && folder.client_uuid().empty()) return false;
    if (!chain.empty()) chain += ",";
    chain += folder.sequence() != 0 ? std::to_string(folder.sequence()) : folder.client_uuid();
    // The pointer stays valid because the folders belong to the board, which is not changed here.
    level = &folder.folders();
  }
  return true;
}

// The temp folder stands in while no resources folder is set.
const std::string& ResourceUploadBuilder::BodyFolder() const {
  return m_folders.resources.empty() ? m_folders.temp : m_folders.resources;
}

// Builds the item for an upload whose body combines the request with files. Each pair in parts is
// a part name and a path; pairs with an empty path are left out, so callers may list optional
// files without checking them. Null when the name is no plain file name or the uuid is empty.
ResourceUploadItemPtr ResourceUploadBuilder::Multipart(
    const ClientRequestPtr& request, const std::string& folder, const std::string& name, const std::string& uuid,
    const std::string& url_path, const std::vector<std::pair<std::string, std::string>>& parts) const {
  // The name comes with the request's data: it may only ever name a file in the folder.
  if (!CCacheDiskUtil::IsSafePathComponent(name) || uuid.empty()) {
    QV_LOG_ERROR("no usable body name for the upload");
    return nullptr;
  }
  auto item = std::make_shared<ResourceUploadItem>();
  item->kind = ResourceUploadItem::kMultipart;
  item->url = m_baseUrl + url_path;
  item->uuid = uuid;
  // Name "u1" in folder "/res" gives "/res/u1.multipart".
  item->file = folder + "/" + name + kMultipartExtension;
  // A copy as of now: later changes to the request do not reach the item.
  item->request_bytes = request->SerializeAsString();
  for (const auto& [part, path] : parts) {
    if (!path.empty()) item->parts.emplace_back(part, Local(path));
  }
  QV_SLOG_INFO("multipart file path=%s", item->file.c_str());
  return item;
}

// Builds the item for an upload whose body is the file itself. It makes no checks and does not
// return null; callers that need an existing file test for it first.
ResourceUploadItemPtr ResourceUploadBuilder::Raw(const std::string& file, const std::string& url_path,
                                                 uint16_t kind) const {
  auto item = std::make_shared<ResourceUploadItem>();
  item->kind = kind;
  item->url = m_baseUrl + url_path;
  item->file = file;
  return item;
}

ResourceUploadItemPtr ResourceUploadBuilder::Page(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  // Exactly one page is required, as only the first is described by the parts and the uuid.
  if (board.pages_size() != 1) return nullptr;
  const BoardPage& page = board.pages(0);
  const std::vector<std::pair<std::string, std::string>> parts = {{"vector", page.vector_path()},
                                                                  {"background", page.background_path()},
                                                                  {"thumbnail", page.thumbnail_path()},
                                                                  {"original", page.original_path()}};
  // One named but missing file refuses the whole page, rather than sending it with a part that
  // cannot be read. A path left empty is no obstacle.
  for (const auto& [name, path] : parts) {
    if (!path.empty() && !IsFile(Local(path))) return nullptr;
  }
  QV_SLOG_INFO("request sequence = %s, board id = %s, original_path=%s", request->sequence().c_str(),
               board.id().c_str(), page.original_path().c_str());
  // The body goes to the temp folder here, while comments and page elements use BodyFolder.
  return Multipart(request, m_folders.temp, page.client_uuid(), page.client_uuid(), "/board", parts);
}

ResourceUploadItemPtr ResourceUploadBuilder::PageComment(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  // The comment is looked up inside the first page; further pages and comments are not looked at.
  if (board.pages_size() == 0 || board.pages(0).comments_size() == 0) return nullptr;
  const BoardComment& comment = board.pages(0).comments(0);
  QV_SLOG_INFO("request sequence = %s, board id = %s, original_path=%s", request->sequence().c_str(),
               board.id().c_str(), comment.resource_path().c_str());
  return Multipart(request, BodyFolder(), comment.client_uuid(), comment.client_uuid(), "/board",
                   {{"resource", comment.resource_path()}});
}

ResourceUploadItemPtr ResourceUploadBuilder::TodoComment(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  if (board.todos_size() == 0 || board.todos(0).comments_size() == 0) return nullptr;
  const BoardComment& comment = board.todos(0).comments(0);
  QV_SLOG_INFO("request sequence = %s, board id = %s, original_path=%s", request->sequence().c_str(),
               board.id().c_str(), comment.resource_path().c_str());
  return Multipart(request, BodyFolder(), comment.client_uuid(), comment.client_uuid(), "/board",
                   {{"resource", comment.resource_path()}});
}

ResourceUploadItemPtr ResourceUploadBuilder::PageElement(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  if (board.pages_size() == 0 || board.pages(0).contents_size() == 0) return nullptr;
  const BoardPage& page = board.pages(0);
  const BoardPageElement& element = page.contents(0);
  std::vector<std::pair<std::string, std::string>> parts;
  // The element's own file is used only when the page lists no resources at all. Once it lists
  // some, they alone supply the parts, even if their paths turn out empty.
  if (page.resources_size() == 0) parts.emplace_back("resource", element.resource_path());
  for (const ::BoardResource& resource : page.resources()) {
    if (resource.path().empty()) continue;
    // A resource without a name takes its file's name as the part name, so each part has something
    // to be told by.
    parts.emplace_back(resource.name().empty() ? CCacheUtil::GetFileName(resource.path()) : resource.name(),
                       resource.path());
  }
  return Multipart(request, BodyFolder(), element.client_uuid(), element.client_uuid(), "/board", parts);
}

ResourceUploadItemPtr ResourceUploadBuilder::UserPicture(const ClientRequestPtr& request) const {
  const User& user = request->object().user();
  // The body is named after the request's sequence, while the item's uuid is the user id; an empty
  // user id makes Multipart return null. The three pictures are optional.
  return Multipart(request, BodyFolder(), request->sequence(), user.id(), "/user",
                   {{"picture", user.picture_path()},
                    {"picture2", user.picture2x_path()},
                    {"picture4", user.picture4x_path()}});
}

ResourceUploadItemPtr ResourceUploadBuilder::Comment(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  // Stricter than PageComment: a board with two comments is refused, not cut down to the first.
  if (board.comments_size() != 1) return nullptr;
  const BoardComment& comment = board.comments(0);
  QV_SLOG_INFO("request sequence = %s, board id = %s, original_path=%s", request->sequence().c_str(),
               board.id().c_str(), comment.resource_path().c_str());
  return Multipart(request, BodyFolder(), comment.client_uuid(), comment.client_uuid(), "/board",
                   {{"resource", comment.resource_path()}});
}

ResourceUploadItemPtr ResourceUploadBuilder::AppConfigByAccessToken(const std::string& access_token,
                                                                    const ClientRequestPtr& request) const {
  // Neither the token nor the request (which may carry secrets) reaches the log.
  QV_SLOG_INFO("handle resourcemgr upload app config by accesstoken request sequence is %s m_TempPath is %s",
               request->sequence().c_str(), m_folders.temp.c_str());
  // A new id serves as both body name and uuid, so two such uploads do not share a body file. The
  // part list is empty because the request itself is all there is to send.
  const std::string name = CCacheUtil::NewUUIDString();
  return Multipart(request, m_folders.temp, name, name, "/user?access_token=" + UrlEscape(access_token), {});
}

ResourceUploadItemPtr ResourceUploadBuilder::SignatureImage(const ClientRequestPtr& request) const {
  // The type chooses both the image and the URL; any other type gives null. For type "signature"
  // and a file "/tmp/s.png" the path is "/user/upload?name=s.png&type=signature".
  const std::string type = Param(*request, RESOURCE_REQUEST_RESOURCE_TYPE);
  const User& user = request->object().user();
  std::string image, url_format;
  if (type == "signature") {
    image = user.signature_path();
    url_format = "/user/upload?name={}&type=signature";
  } else if (type == "initials") {
    image = user.initials_path();
    url_format = "/user/upload?name={}&type=initials";
  } else {
    return nullptr;
  }
  const std::string file = Local(image);
  if (!IsFile(file)) return nullptr;
  // fmt::runtime is needed because the format string is chosen while running and cannot be checked
  // at compile time.
  return Raw(file, fmt::format(fmt::runtime(url_format), UrlEscape(GetFileNameFromPath(file.c_str()))),
             ResourceUploadItem::kRaw);
}

ResourceUploadItemPtr ResourceUploadBuilder::BoardResource(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  if (board.resources_size() != 1) return nullptr;
  const ::BoardResource& resource = board.resources(0);
  const std::string file = Local(resource.path());
  if (!IsFile(file)) return nullptr;
  const std::string type = Param(*request, RESOURCE_REQUEST_RESOURCE_TYPE);
  std::string chain;
  // Checked for each type, though only the last branch uses the chain: a folder without any id
  // refuses the upload in the other branches too.
  if (!FolderChain(board, chain)) return nullptr;
  const std::string name = UrlEscape(resource.name());
  const std::string client_uuid = UrlEscape(resource.client_uuid());
  std::string path;
  if (type == "flow_attachment") {
    // The request brings the whole path, which Raw appends to the base URL; without one there is
    // nowhere to send the file.
    path = Param(*request, RESOURCE_UPLOAD_RESOURCE_URL);
    QV_LOG_INFO("upload flow attachment url is %s", path.c_str());
    if (path.empty()) return nullptr;
  } else if (board.todos_size() > 0) {
    const BoardTodo& todo = board.todos(0);
    const std::string todo_id = todo.sequence() != 0 ? std::to_string(todo.sequence()) : UrlEscape(todo.client_uuid());
    const std::string ref = todo.references_size() > 0 ? todo.references(0).client_uuid() : std::string();
    path = fmt::format("/board/{}/todo/{}/{}?type=original&client_uuid={}&ref={}", board.id(), todo_id, name,
                       client_uuid, UrlEscape(ref));
  } else if (type == "signature_resource") {
    // A missing signature or page is sent as 0 and does not stop the upload.
    const uint64_t signature = board.signatures_size() > 0 ? board.signatures(0).sequence() : 0;
    const uint64_t page = board.signatures_size() > 0 && board.signatures(0).pages_size() > 0
                              ? board.signatures(0).pages(0).sequence()
                              : 0;
    std::string token = Param(*request, BOARD_REQUEST_VIEW_TOKEN);
    // A token in the board itself takes precedence over the request's parameter.
    if (board.view_tokens_size() > 0 && board.view_tokens(0).has_token()) token = board.view_tokens(0).token();
    path = fmt::format("/board/{}/signature/{}/{}/{}?client_uuid={}", board.id(), signature, page, name, client_uuid);
    // The token is a credential: it goes into the URL, never into the log.
    if (!token.empty()) path += "&t=" + token;
  } else if (type == "cover") {
    path = fmt::format("/board/upload?id={}&type=cover&client_uuid={}&name={}&width={}&height={}", board.id(),
                       client_uuid, name, resource.width(), resource.height());
  } else if (type == "COMMON_UPLOAD") {
    // The client_uuid parameter is left out entirely when there is none, instead of being sent
    // empty.
    path = resource.client_uuid().empty()
               ? fmt::format("/board/{}/{}?type=original&name={}", board.id(), name, name)
               : fmt::format("/board/{}/{}?type=original&client_uuid={}&name={}", board.id(), name, client_uuid, name);
  } else {
    // The usual case. Board "b1", file "a.png", uuid "u1", folder chain "12,ab" and a suppressed
    // feed give "/board/b1/a.png?type=original&newfile=u1&name=a.png&destfolder=12,ab&nofeed".
    path = fmt::format("/board/{}/{}?type=original&newfile={}&name={}", board.id(), name, client_uuid, name);
    if (!chain.empty()) path += "&destfolder=" + chain;
    if (HasParam(*request, BOARD_REQUEST_SUPPRESS_FEED)) path += "&nofeed";
  }
  return Raw(file, path, ResourceUploadItem::kRaw);
}

// Builds the upload of a file that replies to something on the board. The first original number
// that is not zero names the target; if all four are zero, the reply is to a file.
ResourceUploadItemPtr ResourceUploadBuilder::FlowCommentResource(const ClientRequestPtr& request) const {
  const Board& board = BoardOf(request);
  const std::string type = Param(*request, RESOURCE_REQUEST_RESOURCE_TYPE);
  if (type != "flow_comment_resource" || board.comments_size() == 0) return nullptr;
  const BoardComment& comment = board.comments(0);
  const std::string file = Local(comment.resource_path());
  if (!IsFile(file)) return nullptr;
  const std::string name = UrlEscape(GetFileNameFromPath(file.c_str()));
  const std::pair<const char*, uint64_t> originals[] = {{"comment", comment.original_comment()},
                                                        {"signature", comment.original_signature()},
                                                        {"session", comment.original_session()},
                                                        {"transaction", comment.original_transaction()}};
  std::string path;
  // The table's order decides when several are set. With comment 0, signature 5 and session 9 the
  // path starts "/board/<id>/reply/signature/5/", and session is not reached.
  for (const auto& [kind, number] : originals) {
    if (number == 0) continue;
    path = fmt::format("/board/{}/reply/{}/{}/{}?media_length={}", board.id(), kind, number, name,
                       comment.resource_length());
    break;
  }
  if (path.empty()) {
    // The replied-to file sits at the top of the board or inside the folder
    // path the request carries.
    std::string chain;
    const BoardPageGroup* replied = nullptr;
    // The page group's value is only tested, not sent: it marks the comment as a reply to a file,
    // which is then looked up in the board.
    if (comment.original_page_group().empty() || !FolderChain(board, chain)) return nullptr;
    CQVBoardMessage::GetFirstFile(board, &replied);
    // Still null when the board yielded no file, and without its sequence there is no URL to
    // build.
    if (!replied) return nullptr;
    path = fmt::format("/board/{}/reply/file/{}/{}?folder={}&media_length={}", board.id(), replied->sequence(), name,
                       chain, comment.resource_length());
  }
  // Both forms of the path already hold a "?" with a parameter, so what follows can be joined with
  // "&".
  if (!comment.text().empty()) path += "&text=" + UrlEscape(comment.text());
  path += "&client_uuid=" + comment.client_uuid();
  return Raw(file, path, ResourceUploadItem::kRaw);
}

// Builds the upload of one file belonging to one page, addressed by board id and page sequence.
// More or fewer than one page, or one resource on it, gives null.
ResourceUploadItemPtr ResourceUploadBuilder::PageResource(const ClientRequestPtr& request,
                                                          const CQVResponseTagPtr& tag) const {
  const Board& board = BoardOf(request);
  if (board.pages_size() != 1 || board.pages(0).resources_size() != 1) return nullptr;
  const BoardPage& page = board.pages(0);
  const ::BoardResource& resource = page.resources(0);
  std::string path = fmt::format("/board/upload?id={}&seq={}&type={}&name={}&client_uuid={}", board.id(),
                                 page.sequence(), UrlEscape(Param(*request, RESOURCE_REQUEST_RESOURCE_TYPE)),
                                 UrlEscape(resource.name()), UrlEscape(resource.client_uuid()));
  if (HasParam(*request, BOARD_REQUEST_SUPPRESS_FEED)) path += "&nofeed";
  // The tag is optional and only adds a destination: its "files" value becomes destfile and its
  // "folders" value destfolder. Empty values add nothing, and both may be present.
  if (tag) {
    for (const auto& [variant, query] : {std::pair{"files", "&destfile="}, std::pair{"folders", "&destfolder="}}) {
      const std::string value = tag->GetVariant(variant).StringValue();
      if (!value.empty()) path += query + UrlEscape(value);
    }
  }
  return Raw(Local(resource.path()), path, ResourceUploadItem::kRaw);
}

// For files that come with no request: the caller supplies the path and URL part, and they are
// taken as given.
ResourceUploadItemPtr ResourceUploadBuilder::GenericFile(const std::string& file, const std::string& url_path,
                                                         bool delete_after_success) const {
  ResourceUploadItemPtr item = Raw(file, url_path, ResourceUploadItem::kGeneric);
  // Only recorded here; the file is not touched by this method.
  item->delete_after_success = delete_after_success ? 1 : 0;
  return item;
}

}  // namespace quorvel::internal_sdk_core

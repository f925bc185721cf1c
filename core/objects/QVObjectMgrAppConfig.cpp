// The application's configuration (the tags of its web application, read by
// client id over the connection or by access token over HTTP) and its
// resource files, fetched once per URL however many reads wait for them.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"

namespace {

// A JSON text of the request, or empty for any other kind.
std::string Text(const JsonValuePtr& json, const char* name) {
  return QVJsonUtility::GetString(json, name);
}

}  // namespace

// The same URL gives the same key, so a later read joins the entry an earlier one made in
// m_appResourceReads, and the download callbacks, which receive the key and not the URL, find
// their waiting reads by it.
std::string QVObjectMgr::AppResourceKey(const std::string& url) {
  // One file-name component of fixed length, distinct for distinct URLs: 128
  // bits of the URL's SHA-256, short enough to name the download's exchange.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
  std::string key = "appres_";
  // Room for two hex digits and the terminating null that snprintf writes.
  char hex[3];
  // Sixteen of the digest's 32 bytes, two digits each, give 32 characters after the 7 of the
  // prefix, so a key is 39 long. A byte of 0x0a is written as "0a"; the padding keeps the length
  // fixed.
  for (unsigned int i = 0; i < std::min(length, 16u); ++i) {
    std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
    key += hex;
  }
  return key;
}

// Checks the request, then picks one of two routes. A missing request id, or the lack of both
// client id and token, is answered at once in the response and nothing is sent.
long QVObjectMgr::HandleReadAppConfigRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                             JsonValuePtr& response) {
  const std::string& request_id = params.request_id;
  const std::string client_id = Text(params.data, "client_id");
  const std::string access_token = Text(params.data, "access_token");
  if (request_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "no request id");
    return QV_RESULT_FAILED;
  }
  // Tested before the client id, so a request that carries both goes by the token and its
  // client_id is ignored.
  if (!access_token.empty()) return GetAppConfigByAccessToken(request, response, request_id, access_token);
  if (client_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "no clientid/accesstoken");
    return QV_RESULT_FAILED;
  }
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequest(client_request, request, WEBAPP_REQUEST_READ);
  client_request->set_sequence(request_id);
  client_request->mutable_object()->mutable_webapp()->set_client_id(client_id);
  CQVResponseTagPtr tag = NewResponseTag("READ_APP_CONFIG", request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Returns pending once the upload is under way; the answer then comes through
// OnUploadAppConfigByAccessTokenCallback. Any other outcome undoes the registration and fails the
// request in this call's response.
long QVObjectMgr::GetAppConfigByAccessToken(JsonValuePtr& request, JsonValuePtr& response,
                                            const std::string& request_id, const std::string& access_token) {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  auto client_request = std::make_shared<ClientRequest>();
  client_request->set_type(WEBAPP_REQUEST_READ);
  client_request->set_sequence(request_id);
  CQVResponseTagPtr tag = NewResponseTag("READ_APP_CONFIG", request_id);
  // Registered before the upload is asked for, because the callback posts nothing for a request id
  // it cannot find.
  AddSdkRequest(request);
  // Having no resource files counts as a refused upload. The manager is passed as a weak pointer,
  // so a running upload does not keep it alive.
  const long result =
      resources ? resources->UploadAppConfigByAccessToken(access_token, tag, client_request, weak_from_this())
                : QV_RESULT_FAILED;
  if (result == QV_RESULT_PENDING) return result;
  QV_LOG_ERROR("app config upload refused, result=%ld", result);
  // With the registration gone, a late callback finds no request and cannot add a second answer to
  // the failure given here.
  RemoveSdkRequest(request_id);
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "upload refused");
  return QV_RESULT_FAILED;
}

// A null response is allowed and is posted as a failure with detail code 0 and an empty
// description. A successful response without an object is posted as a failure too, with its own
// code and message.
void QVObjectMgr::PostAppConfig(const ClientResponse* response, const std::string& request_id) {
  auto answer = std::make_shared<Json::Value>();
  (*answer)["request_id"] = request_id;
  if (response && response->code() == RESPONSE_SUCCESS && response->has_object()) {
    (*answer)["code"] = "RESPONSE_SUCCESS";
    // Without a webapp the answer still succeeds but has no data member.
    if (response->object().has_webapp()) {
      Json::Value& tags = (*answer)["data"]["tags"];
      // Set to an object explicitly: when no tag survives the loop, the reader gets {} and not
      // null.
      tags = Json::Value(Json::objectValue);
      for (const UserTag& tag : response->object().webapp().tags()) {
        // Deleted tags are left out. Of two live tags with one name the later wins: color=red
        // followed by color=blue leaves {"color":"blue"}.
        if (!tag.is_deleted()) tags[tag.name()] = tag.string_value();
      }
    }
  } else {
    (*answer)["code"] = "RESPONSE_FAILED";
    (*answer)["error"]["detail_code"] = response ? static_cast<int>(response->detail_code()) : 0;
    (*answer)["error"]["description"] = response ? response->message() : std::string();
  }
  PostSdkResponse(answer);
}

// The response may be null, but the tag must be set, since the request id is read from it.
void QVObjectMgr::OnAPPConfigRead(ClientResponsePtr& response, ClientRequestPtr& /*request*/, CQVResponseTagPtr& tag,
                                  JsonValuePtr& /*sdk_request*/, JsonValuePtr& /*sdk_response*/) {
  PostAppConfig(response.get(), tag->request_id);
}

void QVObjectMgr::OnUploadAppConfigByAccessTokenCallback(ClientResponsePtr& response, CQVResponseTagPtr& tag) {
  // Looked up before the entry is erased; a request that is no longer registered gets no answer.
  const bool pending = FindSdkRequestById(tag->request_id) != nullptr;
  m_sdkRequests.erase(tag->request_id);
  if (pending) PostAppConfig(response.get(), tag->request_id);
}

long QVObjectMgr::HandleReadAppResourceRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  const std::string url = QVJsonUtility::GetString(params.data, "url");
  const bool report_progress = QVJsonUtility::GetBool(params.options, "report_progress");
  if (url.empty() || params.request_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "url not found in request");
    return QV_RESULT_FAILED;
  }
  return ReadAppResource(params.request_id, url, report_progress, request, response);
}

// Files the read under its URL's key, then asks for the file. Pending leaves the read filed until
// a download callback or FailAppResourceReads takes it; otherwise it is settled in this call.
// Reads r1 and r2 of one URL share a single entry holding both ids.
long QVObjectMgr::ReadAppResource(const std::string& request_id, const std::string& url, bool report_progress,
                                  JsonValuePtr& request, JsonValuePtr& response) {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "no resource manager");
    return QV_RESULT_FAILED;
  }
  const std::string key = AppResourceKey(url);
  auto& waiting = m_appResourceReads[key];
  // An id already waiting for this URL keeps its first read, and added is then false, so a refusal
  // below does not remove what the earlier call filed.
  const bool added = waiting.emplace(request_id, AppResourceRead{request, response, report_progress}).second;
  std::string path;
  const long result = resources->DownloadResource(key, url, std::string(), path, report_progress ? 1 : 0,
                                                  weak_from_this());
  if (result == QV_RESULT_PENDING) return result;
  // Answered now (or refused): this read waits for no download.
  if (added) waiting.erase(request_id);
  // Other reads may still wait under this key, so the entry goes only when it is empty.
  if (waiting.empty()) m_appResourceReads.erase(key);
  // An answered result with an empty path is handled as a refusal.
  if (result == QV_RESULT_ANSWERED && !path.empty()) {
    // Answered in the call's own response only: posting it too would answer twice.
    QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", "file_path", path);
    return QV_RESULT_ANSWERED;
  }
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "download refused");
  return QV_RESULT_FAILED;
}

// Fails the waiting reads of all URLs with one detail code and description.
void QVObjectMgr::FailAppResourceReads(int detail_code, const std::string& description) {
  // Taken out first: an answer may start a new read.
  auto reads = std::move(m_appResourceReads);
  // A moved-from map is valid but its content is unspecified; clearing it makes sure that new
  // reads start from an empty one.
  m_appResourceReads.clear();
  for (auto& [key, waiting] : reads) {
    for (auto& [request_id, read] : waiting)
      PostFailedResponse(read.request, read.response, detail_code, description);
  }
}

// Writes a log line for the reads that asked for progress; nothing is posted to them.
void QVObjectMgr::OnResourceDownloadProgress(const std::string& key, long /*current*/, long /*total*/,
                                             const std::string& /*context*/) {
  auto waiting = m_appResourceReads.find(key);
  if (waiting == m_appResourceReads.end()) return;
  for (const auto& [request_id, read] : waiting->second) {
    if (read.report_progress) QV_LOG_INFO("app resource progress, request id=%s", request_id.c_str());
  }
}

void QVObjectMgr::OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                                          const std::string& /*context*/) {
  auto waiting = m_appResourceReads.find(key);
  if (waiting == m_appResourceReads.end()) return;
  // Taken out first: an answer may start a new read of the same URL.
  auto reads = std::move(waiting->second);
  // Must follow the move, because erasing the entry destroys the map of reads inside it.
  m_appResourceReads.erase(waiting);
  for (auto& [request_id, read] : reads) {
    QVJsonUtility::SetPropertyValueResponse(read.request, read.response, "RESPONSE_SUCCESS", "file_path", file_path);
  }
  // Posted in a second pass, so each response is complete before the first one goes out.
  for (auto& [request_id, read] : reads) PostSdkResponse(read.response);
}

void QVObjectMgr::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type,
                                          const std::string& /*body*/, const std::string& /*context*/) {
  auto waiting = m_appResourceReads.find(key);
  if (waiting == m_appResourceReads.end()) return;
  // Taken out before posting, as on success, so a read started by an answer gets an entry of its
  // own and is not failed with these.
  auto reads = std::move(waiting->second);
  m_appResourceReads.erase(waiting);
  for (auto& [request_id, read] : reads) {
    (*read.response)["tp_error_type"] = code_type;
    // The download's error becomes the detail code, while code_type travels beside it as
    // tp_error_type.
    QVJsonUtility::SetFailedResponse(read.request, read.response, error, "");
  }
  for (auto& [request_id, read] : reads) PostSdkResponse(read.response);
}

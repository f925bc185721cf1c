// The object manager's plain HTTP requests: the service's plan and package
// information, resource and client-credential access tokens, the client login,
// and the outcomes that the HTTP connection manager reports for them (and for
// the pending log-out sent under "HttpLastLogout").
#include <fmt/format.h>

#include <algorithm>

#include "base/QvTracerClient.h"
#include "core/cache/PBObjectMgr.h"
#include "core/interfaces/IQVHttpRequests.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/ClientCredentialGrant.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVHandlerResult.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "core/util/UrlEscape.h"
#include "transport/api/QvTransportRecords.h"

namespace {

// Request id of the log-out, which has no SDK request behind it; OnHttpComplete and OnHttpError
// test for it before they look a request up.
constexpr char kHttpLastLogout[] = "HttpLastLogout";
constexpr char kAcceptJson[] = "application/json";
constexpr char kAcceptProtobuf[] = "application/x-protobuf";
constexpr char kNoToken[] = "access token is empty";

// The queries of these URLs carry passwords, secrets' signatures and tokens:
// only what comes before the query is logged.
std::string UrlForLog(const std::string& url) { return url.substr(0, url.find('?')); }

bool IsClientLogin(const JsonValuePtr& request) {
  return QVJsonUtility::GetRequestType(request) == "LOGIN" &&
         QVJsonUtility::GetString(JsonRequestParameters(request).data, "type") == "client";
}

// The value of the first header of that exact name; empty without one.
std::string FirstHeader(const IHttpConnectionMgrDelegate::Headers& headers, const std::string& name) {
  // lower_bound gives the first of several equal names, but for a missing name it gives the next
  // one in order: with only Date and Server present, Location lands on Server. Hence the name
  // comparison after the end check.
  const auto found = headers.lower_bound(name);
  return found != headers.end() && found->first == name ? found->second : std::string();
}

}  // namespace

// Registers the request but leaves the response untouched on success, so the caller learns of the
// wait from QV_RESULT_PENDING alone. No cookie and no Accept header go with this GET.
long QVObjectMgr::HandleGetPlanPackInfoRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  return StartHttpGet(request, response, HttpStart::kRegisterSilently, g_strDomainUrl + "/service/globalconfig.json",
                      std::string(), nullptr);
}

long QVObjectMgr::HandleRequestAccessTokenRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                                  JsonValuePtr& response) {
  // The load balancer's cookie is put in front when there is one: abc and x=1 become AWSELB=abc;
  // x=1. Otherwise the stored cookie is sent unchanged.
  std::string cookie = GetHttpCookie();
  if (!m_loadBalancerCookie.empty()) cookie = fmt::format("AWSELB={}; {}", m_loadBalancerCookie, cookie);
  return StartHttpGet(request, response, HttpStart::kRegisterPending, g_strDomainUrl + "/user/resourcetoken", cookie,
                      kAcceptJson);
}

long QVObjectMgr::HandleRequestAccessTokenV1Request(const JsonRequestParameters& params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  const auto read = [&](const char* key) { return QVJsonUtility::GetString(params.data, key); };
  return StartClientCredentialGet(params, request, response, HttpStart::kRegisterPending, "appuserlogin",
                                  {{"email", read("email")}, {"pass", read("password")}}, 2, std::string());
}

// Only the first field is mandatory here, so unique_id has to stay first in the list; empty names
// are passed on as they are.
long QVObjectMgr::HandleRequestAccessTokenV2Request(const JsonRequestParameters& params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  const auto read = [&](const char* key) { return QVJsonUtility::GetString(params.data, key); };
  return StartClientCredentialGet(
      params, request, response, HttpStart::kRegisterPending, "appgrouplogin",
      {{"unique_id", read("unique_id")}, {"first_name", read("first_name")}, {"last_name", read("last_name")}}, 1,
      std::string());
}

// The login is registered before it gets here, so the GET must not add it again, and a failure
// before the start has to remove it. The organisation is appended after signing and isn't among
// the fields given to the signing, which is why it is escaped here.
long QVObjectMgr::HandleClientLoginRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  const std::string org_id = QVJsonUtility::GetString(params.data, "org_id");
  // The names are never sent with a login: the server keeps its own.
  return StartClientCredentialGet(params, request, response, HttpStart::kAlreadyRegistered, "appgrouplogin",
                                  {{"unique_id", QVJsonUtility::GetString(params.data, "unique_id")},
                                   {"first_name", std::string()},
                                   {"last_name", std::string()}},
                                  1, org_id.empty() ? std::string() : "&group_id=" + UrlEscape(org_id));
}

// Shared path of the two token requests and the client login: check the credentials, build the
// signed URL with the current time, then hand over to StartHttpGet. The required argument counts
// the mandatory fields from the front of the list and must not exceed its size.
long QVObjectMgr::StartClientCredentialGet(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response, HttpStart start, const char* endpoint,
                                           const ClientCredentialGrant::Fields& fields, size_t required,
                                           const std::string& suffix) {
  const std::string client_id = QVJsonUtility::GetString(params.data, "client_id");
  const std::string secret = QVJsonUtility::GetString(params.data, "secret");
  // With required 1 an empty unique_id fails, but an empty last_name in third place is never
  // looked at; with 2 an empty password in second place fails too.
  const bool missing = std::any_of(fields.begin(), fields.begin() + required,
                                   [](const auto& field) { return field.second.empty(); });
  if (client_id.empty() || secret.empty() || missing) {
    // Only the login is in the table by now. The other starts register later, in StartHttpGet, so
    // removing their id here could drop a different request that waits under the same one.
    if (start == HttpStart::kAlreadyRegistered) RemoveSdkRequest(params.request_id);
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, std::string());
    return QV_RESULT_FAILED;
  }
  const std::string url =
      ClientCredentialGrant::SignedUrl(fmt::format("{}/user/{}", g_strDomainUrl, endpoint), client_id, secret, fields,
                                       CCacheUtil::GetCurrentTimeMillis()) +
      suffix;
  const std::string cookie = start == HttpStart::kAlreadyRegistered ? GetHttpCookie() : std::string();
  return StartHttpGet(request, response, start, url, cookie, kAcceptProtobuf);
}

// Registers the request where needed, fills a transport record and starts the GET; the outcome
// arrives in OnHttpComplete, OnHttpError or OnHttpRedirect, which find the request by its id.
// Registration therefore has to come before the start, or a quick outcome would find nothing and
// be dropped.
long QVObjectMgr::StartHttpGet(JsonValuePtr& request, JsonValuePtr& response, HttpStart start, const std::string& url,
                               const std::string& cookie, const char* accept) {
  const std::string request_id = QVJsonUtility::GetRequestId(request);
  // The order of the test matters: an already registered login skips AddSdkRequest, which would
  // otherwise refuse its own id as a duplicate.
  if (start != HttpStart::kAlreadyRegistered && !AddSdkRequest(request)) {
    // A second GET under a waiting id would never be answered.
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "duplicate request id");
    return QV_RESULT_FAILED;
  }
  IQVHttpRequests* http = IQVHttpRequests::Current();
  if (!http) {
    RemoveSdkRequest(request_id);
    QVJsonUtility::SetFailedResponse(request, response, IQVHttpRequests::kNoTransport, std::string());
    return QV_RESULT_FAILED;
  }
  // Zeroed first, so that the header slots and other fields not set below read as empty.
  QV_TPHTTPCONFIG record{};
  QvSetRecordText(record.wszUuid, request_id);
  QvSetRecordText(record.wszUrl, url);
  QvSetRecordText(record.wszUserAgent, fmt::format("{}/{}", g_strAppName, m_userId));
  QvSetRecordText(record.wszCookie, cookie);
  if (accept) {
    QvSetRecordText(record.headers[0].wszName, "Accept");
    QvSetRecordText(record.headers[0].wszValue, accept);
  }
  QV_LOG_INFO("request_id=%s, url=%s", request_id.c_str(), UrlForLog(url).c_str());
  // A GET that cannot start is reported back as an error, like any failure.
  http->HttpGet(&record, g_pNetworkProxy, weak_from_this(), request_id);
  if (start == HttpStart::kRegisterSilently) return QV_RESULT_PENDING;
  QVJsonUtility::SetPendingResponse(request, response);
  return QV_RESULT_PENDING;
}

// Answered on the spot from the token itself: nothing is registered or sent here, so the failures
// have no id to remove.
long QVObjectMgr::HandleGetUserIdFromAccessTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                        JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetString(params.data, "access_token");
  if (token.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty,
                                     "access token not found in request");
    return QV_RESULT_FAILED;
  }
  std::string user_id;
  if (!CCacheUtil::GetUserIdFromAccessToken(token, user_id) || user_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "decode access token fail");
    return QV_RESULT_FAILED;
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  (*response)["data"]["user_id"] = user_id;
  return QV_RESULT_ANSWERED;
}

// Ends a waiting request with an error. The caller's own shared pointer keeps the JSON alive once
// the table entry is gone, so it can still be read for the answer.
void QVObjectMgr::FailSdkRequest(const JsonValuePtr& request, int detail_code, const std::string& description) {
  RemoveSdkRequest(QVJsonUtility::GetRequestId(request));
  PostFailedResponse(request, nullptr, detail_code, description);
}

// Handles an answer that came without a redirect. Each branch that has found a request removes it
// and leads to one posted answer, so a second outcome for the same id finds nothing and stops at
// the null check.
void QVObjectMgr::OnHttpComplete(std::string request_id, bool /*upload*/, Headers& /*headers*/,
                                 const std::string& body) {
  QV_LOG_INFO("request_id=%s", request_id.c_str());
  if (request_id == kHttpLastLogout) {
    m_pPBObjectMgr->ClearLastLogout();
    return;
  }
  JsonValuePtr request = FindSdkRequestById(request_id);
  if (!request) return;
  const std::string type = QVJsonUtility::GetRequestType(request);
  if (type == "GET_PLAN_PACK_INFO") {
    auto response = std::make_shared<Json::Value>();
    QVJsonUtility::SetPlanPackInfoResponse(request, response, body);
    RemoveSdkRequest(request_id);
    PostSdkResponse(response);
  } else if (type == "REQUEST_ACCESSTOKEN") {
    RemoveSdkRequest(request_id);
    OnRequestAccessTokenComplete(request, body);
  } else {
    // The token requests and the client login expect a redirect; an answer
    // without one brings no token.
    FailSdkRequest(request, QVDetailCode::kBadRequest, kNoToken);
  }
}

void QVObjectMgr::OnRequestAccessTokenComplete(const JsonValuePtr& request, const std::string& body) {
  auto document = std::make_shared<Json::Value>();
  // Valid JSON isn't enough: a body like [1] parses but has no named fields, so it is refused with
  // the same message as a broken one.
  if (!QVJsonUtility::ParseJson(body, *document) || !document->isObject()) {
    PostFailedResponse(request, nullptr, QVDetailCode::kBadRequest, "malformed response body");
    return;
  }
  auto response = std::make_shared<Json::Value>();
  QVJsonUtility::SetSuccessResponse(request, response);
  Json::Value& data = (*response)["data"];
  // The server's names are changed for the client: data abc and expires_in 3600 become
  // access_token abc and expired_in 3600.
  data["access_token"] = QVJsonUtility::GetString(document, "data");
  data["expired_in"] = Json::UInt64(QVJsonUtility::GetUInt64(document, "expires_in"));
  PostSdkResponse(response);
}

void QVObjectMgr::OnHttpError(std::string request_id, bool /*upload*/, int error, uint32_t code_type,
                              Headers& headers, const std::string& body) {
  QV_LOG_INFO("request_id=%s, error=%d, codeType=%u", request_id.c_str(), error, code_type);
  // The server refused the log-out: it is not sent again. A transport
  // failure or a time-out (408) keeps it for the next connection.
  if (request_id == kHttpLastLogout && code_type == kCodeTypeTimeout && error != kErrorTimeout) {
    // Both halves of the condition are needed: another code type keeps the log-out whatever the
    // error, and kErrorTimeout keeps it under this code type.
    m_pPBObjectMgr->ClearLastLogout();
  }
  JsonValuePtr request = FindSdkRequestById(request_id);
  if (!request) return;
  FailSdkRequest(request, error, QVJsonUtility::ParseHttpErrorMessage(headers, body));
}

void QVObjectMgr::OnHttpProgress(std::string /*request_id*/, bool /*upload*/, uint64_t /*total*/,
                                 uint64_t /*current*/) {}

// For V1 and V2 the token is handed back to the client, for a client login it is used to sign in,
// and for the other requests a redirect is an error.
void QVObjectMgr::OnHttpRedirect(std::string request_id, Headers& headers, const std::string& /*body*/) {
  QV_LOG_INFO("request_id=%s", request_id.c_str());
  // Only a client login that waits may sign in with a redirect's token: a
  // redirect for any other request, or for nothing that waits (the pending
  // log-out among them), signs nobody in.
  JsonValuePtr request = FindSdkRequestById(request_id);
  if (!request) return;
  const std::string type = QVJsonUtility::GetRequestType(request);
  const std::string location = FirstHeader(headers, "Location");
  // REQUEST_ACCESSTOKEN is let through even without a Location, so that it ends below as an
  // unexpected redirect and not as a missing token.
  if (type != "REQUEST_ACCESSTOKEN" && location.empty()) {
    FailSdkRequest(request, QVDetailCode::kBadRequest, kNoToken);
    return;
  }
  const ClientCredentialGrant grant = ClientCredentialGrant::FromLocation(location);
  if (type == "REQUEST_ACCESSTOKEN_V1" || type == "REQUEST_ACCESSTOKEN_V2") {
    RemoveSdkRequest(request_id);
    auto response = std::make_shared<Json::Value>();
    QVJsonUtility::SetSuccessResponse(request, response);
    Json::Value& data = (*response)["data"];
    data["access_token"] = grant.access_token;
    data["token_type"] = grant.token_type;
    data["expired_in"] = Json::UInt64(grant.expires_in);
    PostSdkResponse(response);
  } else if (!IsClientLogin(request)) {
    // The plan information and the resource token come in the answer itself.
    FailSdkRequest(request, QVDetailCode::kInternal, "unexpected redirect");
  } else if (grant.access_token.empty()) {
    // Reached when a Location came but gave no token; the request must be ended here, as no login
    // follows to answer it.
    FailSdkRequest(request, QVDetailCode::kBadRequest, kNoToken);
  } else {
    // The login stays pending: the login's result answers it.
    LoginWithToken(grant.access_token, request_id);
  }
}

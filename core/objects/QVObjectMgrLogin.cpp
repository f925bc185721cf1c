// The requests that sign a user in or out, register one and verify an
// e-mail, and the token logins that wait for the server connection.
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"

#include <array>
#include <cctype>
#include <vector>

#include "base/QvTracerClient.h"
#include "core/cache/PBObjectMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/IQVCoreHost.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVHandlerResult.h"
#include "platform/MainLoop.h"

namespace {

// Turns account requests in JSON into client requests for the server, or into a reconnect with a
// token. A handler registers the request under its id, builds a User or parameters and ends in
// SendAccountRequest, which takes the request off again unless an answer is still to come; the
// callbacks then post that answer. Token logins send nothing: their ids wait in
// m_pendingLoginRequests until the connection's outcome or a timer reaches AnswerPendingLogin.
// Whichever comes first erases the id, so the other finds nothing to answer.
std::string Data(const JsonValuePtr& request, const char* key) { return QVJsonUtility::GetDataString(request, key); }

// Each byte through the C library's lower-case conversion.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A login by a third party's token: its user type, the token as password.
template <UserType kType>
void FillTokenLogin(const JsonValuePtr& request, User& user) {
  // The type is a template argument, so each instance is a plain function whose address fits
  // LoginKind::fill.
  user.set_type(kType);
  user.set_pass(Data(request, "token"));
}

// The e-mail goes out as typed, unlike in EmailUser. An empty password leaves the field unset
// instead of setting it to an empty text.
void FillEmailLogin(const JsonValuePtr& request, User& user) {
  user.set_email(Data(request, "email"));
  const std::string password = Data(request, "password");
  if (!password.empty()) user.set_pass(password);
}

void FillWeiboLogin(const JsonValuePtr& request, User& user) {
  FillTokenLogin<USER_TYPE_WEIBO>(request, user);
  user.set_id(Data(request, "user_id"));
}

// The consumer key travels in the user's name field, next to the token as password and the id.
void FillTencentLogin(const JsonValuePtr& request, User& user) {
  FillTokenLogin<USER_TYPE_TENCENT>(request, user);
  user.set_name(Data(request, "oauth_consumer_key"));
  user.set_id(Data(request, "user_id"));
}

// The kinds of "LOGIN" by "data" "type". Those without a fill send nothing:
// they rebuild the connection with the token.
struct LoginKind {
  const char* type;
  // A kind with a single key fills the second place with nullptr, which the check in
  // HandleLoginRequest skips.
  std::array<const char*, 2> required;  // keys of "data" that must not be empty
  const char* missing;                  // the refusal's description
  void (*fill)(const JsonValuePtr& request, User& user);
};

// Types are matched exactly, so "Tencent" needs its capital letter. "client" has no row because
// HandleLoginRequest hands it on before the lookup. A new row without a fill is treated as a login
// by user id and token unless its type is "token", so it has to require both keys.
constexpr LoginKind kLoginKinds[] = {
    {"email", {"email", nullptr}, "can't find email", &FillEmailLogin},
    {"token", {"token", nullptr}, "token not exists", nullptr},
    {"google", {"token", nullptr}, "", &FillTokenLogin<USER_TYPE_GOOGLE>},
    {"google_v3", {"token", nullptr}, "token not exists", &FillTokenLogin<USER_TYPE_GOOGLE_V3>},
    {"facebook", {"token", nullptr}, "", &FillTokenLogin<USER_TYPE_FACEBOOK>},
    {"user_id", {"token", "user_id"}, "", nullptr},
    {"weibo", {"token", "user_id"}, "", &FillWeiboLogin},
    {"Tencent", {"token", nullptr}, "", &FillTencentLogin},
};

// The result points into the constant table and stays valid for the whole run; it is null for a
// type without a row.
const LoginKind* FindLoginKind(const std::string& type) {
  for (const LoginKind& kind : kLoginKinds) {
    if (type == kind.type) return &kind;
  }
  return nullptr;
}

// The user of "REGISTER", "VERIFY_EMAIL" and "VERIFY_EMAIL_CODE": the e-mail
// always, in lower case.
User EmailUser(const JsonValuePtr& request) {
  User user;
  user.set_email(Lower(Data(request, "email")));
  return user;
}

}  // namespace

// Registers the request first and checks it afterwards, so each refusal has to undo the
// registration. A valid login then takes one of two ways: kinds without a fill rebuild the
// connection and wait for its outcome, the others send a login request with the filled user.
long QVObjectMgr::HandleLoginRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                     JsonValuePtr& response) {
  QV_LOG_INFO("");
  // Assigning a new set drops the ids of earlier logins; from here on it holds this request alone.
  m_loginRequestSet = {params.request_id};
  const bool added = AddSdkRequest(request);
  // Cleared for each login, so that the basic output chosen for an earlier e-mail login does not
  // carry over to this one.
  m_bLoginBasicOutput = false;
  const std::string type = Data(request, "type");
  if (type == "client") return HandleClientLoginRequest(params, request, response);
  auto refuse = [&](const char* description) {
    QV_LOG_ERROR("login refused, type=%s: %s", type.c_str(), description);
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, description);
    // Removed only if this call registered it. If the id was already taken, the entry belongs to
    // the earlier request, which goes on waiting.
    if (added) RemoveSdkRequest(params.request_id);
    return static_cast<long>(QV_RESULT_FAILED);
  };
  const LoginKind* kind = FindLoginKind(type);
  if (!kind) return refuse("unsupported login type");
  for (const char* key : kind->required) {
    // A weibo login with a token but no user id passes the first key, fails at the second and is
    // refused with kBadRequest and the row's empty description.
    if (key && Data(request, key).empty()) return refuse(kind->missing);
  }
  if (!kind->fill) {
    if (type == "token") {
      LoginWithToken(Data(request, "token"), params.request_id);
    } else {
      LoginWithUserIdAndToken(Data(request, "user_id"), Data(request, "token"), params.request_id);
    }
    // The answer for now; the final one is posted by AnswerPendingLogin once the connection signs
    // in, is refused or takes too long.
    QVJsonUtility::SetPendingResponse(request, response);
    return QV_RESULT_PENDING;
  }
  User user;
  kind->fill(request, user);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithUser(client_request, request, USER_REQUEST_LOGIN, user);
  // Long polling can sign in with the basic output when the full user is on
  // disk already.
  User stored;
  // The disk is read last, and only for an e-mail login on a core without WebSocket. The loaded
  // user is not used further: that it could be loaded is the whole condition.
  if (type == "email" && m_pCore && !m_pCore->UsesWebSocket() &&
      m_pPBObjectMgr->LoadUserByEmailFromDisk(user.email(), stored)) {
    m_bLoginBasicOutput = true;
    client_request->add_params()->set_name(USER_REQUEST_LOGIN_OUTPUT_BASIC);
  }
  return SendAccountRequest(client_request, request, response, "LOGIN");
}

long QVObjectMgr::HandleLogoutRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                      JsonValuePtr& response) {
  QV_LOG_INFO("");
  return RegisterAndSend(request, response, USER_REQUEST_LOGOUT, nullptr, "LOGOUT");
}

long QVObjectMgr::HandleLogoutWithNotificationRequest(const JsonRequestParameters& /*params*/,
                                                      JsonValuePtr& request, JsonValuePtr& response) {
  QV_LOG_INFO("");
  // The core's log-out replaces this manager in the singleton: it must live
  // until this call returns.
  const std::shared_ptr<QVObjectMgr> keep_alive = weak_from_this().lock();
  if (m_pCore) m_pCore->Logout();
  // Success is reported without waiting for a server answer, and this handler registers no request
  // that would have to be removed.
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long QVObjectMgr::HandleRegisterRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  QV_LOG_INFO("");
  User user = EmailUser(request);
  // The password comes from the key "passcode" here, while the e-mail login reads "password".
  user.set_pass(Data(request, "passcode"));
  // Pairs a key of "data" with the setter of the User field it fills. A further optional field
  // needs just one more row, provided its setter takes a const std::string&.
  struct Optional {
    const char* key;
    void (User::*set)(const std::string&);
  };
  static const Optional kOptional[] = {
      {"first_name", &User::set_first_name}, {"last_name", &User::set_last_name},
      {"full_name", &User::set_name},        {"timezone", &User::set_timezone},
      {"title", &User::set_title},           {"verification_code", &User::set_email_verification_code},
  };
  for (const Optional& field : kOptional) {
    const std::string value = Data(request, field.key);
    // Absent and empty values are treated alike: the field stays unset.
    if (!value.empty()) (user.*field.set)(value);
  }
  return RegisterAndSend(request, response, USER_REQUEST_REGISTER, &user, "REGISTER");
}

long QVObjectMgr::HandleVerifyEmailRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  QV_LOG_INFO("");
  // The e-mail is all this request sends; the server's code comes back through
  // HandleVerifyEmailCodeRequest.
  const User user = EmailUser(request);
  return RegisterAndSend(request, response, USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL, &user, "VERIFY_EMAIL");
}

long QVObjectMgr::HandleVerifyEmailCodeRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  QV_LOG_INFO("");
  User user = EmailUser(request);
  const std::string code = Data(request, "verification_code");
  // Without a code the request still goes out with the e-mail alone, and the refusal is left to
  // the server.
  if (!code.empty()) user.set_email_verification_code(code);
  return RegisterAndSend(request, response, USER_REQUEST_VERIFY_EMAIL_CODE, &user, "VERIFY_EMAIL_CODE");
}

long QVObjectMgr::HandleDuplicateUserTokenRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                                  JsonValuePtr& response) {
  // Checked before the request is registered, so this refusal has nothing to remove.
  if (!m_pCore || !m_pCore->IsUserOnline()) {
    QV_LOG_ERROR("current user not online");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "current user not online");
    return QV_RESULT_FAILED;
  }
  AddSdkRequest(request);
  // The parameter is set by its name alone; no value goes with it.
  ClientParam keep_token;
  keep_token.set_name(USER_REQUEST_KEEP_TOKEN);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithParams(client_request, request, USER_REQUEST_DUPLICATE_TOKEN, {keep_token});
  return SendAccountRequest(client_request, request, response, "DUPLICATE_USER_TOKEN");
}

long QVObjectMgr::HandleGetPasswordRuleRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  return RegisterAndSend(request, response, USER_REQUEST_READ_PASSWORD_RULE, nullptr, "GET_PASSWORD_RULE");
}

// The common way of the handlers that need no check of their own. A null user means a request
// without user data, as for LOGOUT and GET_PASSWORD_RULE. Registration comes before sending,
// because SendAccountRequest removes the entry again when the result is final at once.
long QVObjectMgr::RegisterAndSend(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type,
                                  const User* user, const char* tag_type) {
  AddSdkRequest(request);
  ClientRequestPtr client_request;
  if (user) {
    QVClientRequests::NewClientRequestWithUser(client_request, request, type, *user);
  } else {
    QVClientRequests::NewClientRequest(client_request, request, type);
  }
  return SendAccountRequest(client_request, request, response, tag_type);
}

long QVObjectMgr::SendAccountRequest(ClientRequestPtr& client_request, JsonValuePtr& request,
                                     JsonValuePtr& response, const char* tag_type) {
  // The tag goes along with the request and names its type and id. The id is also needed after the
  // call, to remove the entry.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  tag->request_id = QVJsonUtility::GetRequestId(request);
  // The manager is passed as a weak pointer, so a request on its way does not keep a manager alive
  // that a log-out has replaced.
  const int result = SendClientRequest(client_request, request, response, weak_from_this(), tag);
  // Answered now: no server answer will come for it.
  if (result != QV_RESULT_PENDING) RemoveSdkRequest(tag->request_id);
  return result;
}

void QVObjectMgr::OnGetPasswordRuleCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                            CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                            JsonValuePtr& sdk_response) {
  if (!response || !sdk_request || !sdk_response) return;
  // Whether the rule is there decides between success and failure; the response code serves only
  // to work out the detail code of a failure.
  if (!response->object().has_system_config()) {
    PostFailedResponse(sdk_request, sdk_response,
                       qvkit::FailureDetailCode(*response, QVFailurePolicy::kDetailElseCode), response->message());
    return;
  }
  const SystemPasswordRule& rule = response->object().system_config().password_rule();
  QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
  Json::Value& out = (*sdk_response)["data"]["rule"];
  // The casts store each number as an unsigned 64-bit JSON value, whatever its width in the
  // message.
  out["character"] = static_cast<Json::UInt64>(rule.character());
  out["lowercase"] = static_cast<Json::UInt64>(rule.lowercase());
  out["uppercase"] = static_cast<Json::UInt64>(rule.uppercase());
  out["digit"] = static_cast<Json::UInt64>(rule.digit());
  out["special"] = static_cast<Json::UInt64>(rule.special());
  out["special_characters"] = rule.special_characters();
  PostSdkResponse(sdk_response);
}

void QVObjectMgr::OnAppDuplicateUserTokenCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                  CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                                  JsonValuePtr& sdk_response) {
  // No response at all still has to end the request, so it is answered as a failure if there is a
  // request to answer.
  if (!response) {
    QV_LOG_ERROR("empty response");
    if (sdk_request && sdk_response)
      PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty, "empty response");
    return;
  }
  // The message only: the answer's object carries the new token.
  QV_LOG_INFO("response code = [%d], response message = [%s]", static_cast<int>(response->code()),
              response->message().c_str());
  if (!sdk_request || !sdk_response) return;
  // Needs no check for presence: protobuf returns a default user when the field is not set, which
  // has no tokens and so leads to the failure below.
  const User& user = response->object().user();
  // A non-empty first token makes the answer a success; further tokens are not looked at.
  // Otherwise the failure carries the server's message.
  if (user.tokens_size() > 0 && !user.tokens(0).empty()) {
    QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
    (*sdk_response)["data"]["DUPLICATE_USER_TOKEN_PARAM_TOKEN"] = user.tokens(0);
    PostSdkResponse(sdk_response);
    return;
  }
  PostFailedResponse(sdk_request, sdk_response,
                     qvkit::FailureDetailCode(*response, QVFailurePolicy::kDetailElseCode), response->message());
}

void QVObjectMgr::LoginWithToken(const std::string& token, const std::string& request_id) {
  // The login has to be waiting before ReConnect starts, so that an outcome reported during that
  // call already finds it.
  WaitForConnectionLogin(request_id);
  if (m_pCore) m_pCore->ReConnect(token);
}

void QVObjectMgr::LoginWithUserIdAndToken(const std::string& user_id, const std::string& token,
                                          const std::string& request_id) {
  WaitForConnectionLogin(request_id);
  if (m_pCore) m_pCore->ReConnect(user_id, token);
}

void QVObjectMgr::WaitForConnectionLogin(const std::string& request_id) {
  // The ids form a set, so waiting twice under the same id still leads to one answer.
  m_pendingLoginRequests.insert(request_id);
  // A connection that never signs anybody in must not leave the login
  // waiting for ever.
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  // Without a main loop on this thread there is no timer, and the connection's outcome alone ends
  // the wait.
  if (!loop) return;
  std::weak_ptr<QVObjectMgr> self = weak_from_this();
  // The timer is not cancelled when the login is answered earlier; it then finds the id gone and
  // does nothing. The id is captured by value because the caller's string may be gone by then, and
  // the weak pointer lets the manager be destroyed in the meantime.
  loop->PostDelayed(std::chrono::milliseconds(m_tokenLoginTimeoutMs), [self, request_id] {
    std::shared_ptr<QVObjectMgr> manager = self.lock();
    if (manager && manager->AnswerPendingLogin(request_id, RESPONSE_ERROR_TIMEOUT, "login timed out")) {
      QV_LOG_WARN("token login timed out, request_id=%s", request_id.c_str());
    }
  });
}

// Ends the waiting logins together, since they depend on the same connection: one outcome answers
// them all.
void QVObjectMgr::AnswerPendingLoginRequests(bool success, int detail_code) {
  // Works on a copy, because AnswerPendingLogin erases from the set and would invalidate the
  // iterator of a loop over it.
  const std::set<std::string> waiting = m_pendingLoginRequests;
  // A failure must not pass on 0, which AnswerPendingLogin takes for success. (false, 0) therefore
  // answers RESPONSE_ERROR_INVALID_TOKEN, while (false, 401) keeps 401.
  const int refusal = detail_code != 0 ? detail_code : RESPONSE_ERROR_INVALID_TOKEN;
  for (const std::string& request_id : waiting) {
    AnswerPendingLogin(request_id, success ? 0 : refusal, "invalid token");
  }
  m_pendingLoginRequests.clear();
}

// Posts success for detail code 0 and a failure with the description otherwise. Returns whether
// the login was still waiting, which tells the timer if it really ran out.
bool QVObjectMgr::AnswerPendingLogin(const std::string& request_id, int detail_code, const char* description) {
  // Erasing comes first and decides who answers: a second caller with the same id gets 0 erased
  // entries and leaves.
  if (m_pendingLoginRequests.erase(request_id) == 0) return false;
  JsonValuePtr request = FindSdkRequestById(request_id);
  // The id was waiting but its request is no longer registered, so there is nobody to answer; the
  // wait still counts as ended.
  if (!request) return true;
  auto response = std::make_shared<Json::Value>();
  if (detail_code == 0) {
    QVJsonUtility::SetSuccessResponse(request, response);
    PostSdkResponse(response);
  } else {
    PostFailedResponse(request, response, detail_code, description);
  }
  RemoveSdkRequest(request_id);
  return true;
}

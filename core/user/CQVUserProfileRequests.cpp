// The signed-in user's profile and account requests: profile changes shown at
// once and sent through the user's own queue (names, pictures, signature and
// initials), and the direct account requests.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/RequestQueueItem.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"

namespace {

// The copy of a picture in the user's resource folder; empty when the source
// is missing, cannot be copied or no resource manager runs.
std::string CopyToResourceFolder(const std::string& path) {
  if (path.empty()) return {};
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  return resources ? resources->CopyToResourceFolder(path) : std::string();
}

// A notification level the schema knows: all, related or nothing.
bool IsNotificationLevel(uint64_t level) { return level == 0 || level == 10 || level == 20; }

}  // namespace

// Tells those subscribed to the user's own id that the local profile has changed. Without a host
// there is nobody to look up, and nothing is posted.
void CQVUser::PostUserLocalUpdated() {
  IQVUserHost* host = IQVUserHost::Current();
  if (!host) return;
  QVJsonRequestMap subscribers;
  host->GetSubscribers(GetUserId(), subscribers);
  ResponseList responses;
  AddUserEvent(subscribers, "USER_LOCAL_UPDATED", responses);
  PostResponses(responses);
}

// The shared path of the profile changes: file the reply, show the change locally, tell the
// subscribers, then queue the request for the server. The upload flag keeps the resource delegate
// on the queue item; the pending flag chooses how the waiting reply is left. The callers pass the
// two as opposites: uploads are deferred, plain changes are pending.
long CQVUser::QueueProfileChange(ClientRequestType type, const User& change, const QVClientParams* params,
                                 bool upload, bool pending, QVReply& reply) {
  // Copied, together with the type and the request, before the reply is moved into the pending
  // list; after that the reply must be reached through the list.
  const std::string id = reply.request_id();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = reply.type();
  tag->request_id = id;
  JsonValuePtr request = reply.request();
  // Filed before anything shows or the queue may send: an id that is empty or
  // waits already changes nothing, and an answer always finds it.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  ApplyLocalUserChange(change, shared_from_this(), id);
  PostUserLocalUpdated();
  RequestQueueItem item = qvkit::MakeQueueItem(*this, tag);
  // Without an upload there is no file to send, so the item goes out without its delegate.
  if (!upload) item.resources_delegate.reset();
  JsonValuePtr response = std::make_shared<Json::Value>();
  QueueUserRequest(type, change, params, request, response, item);
  // The reply now belongs to the pending list and is looked up by id. If it is no longer there,
  // nothing is left to mark and the call returns failure.
  QVReply* waiting = m_PendingRequests.Find(id);
  if (!waiting) return QV_RESULT_FAILED;
  return pending ? waiting->Pending() : waiting->Defer();
}

// Builds a change with just the fields the request names, so a property that is left out stays
// unset. A name that is present but empty is still set, which is how a text can be blanked.
long CQVUser::HandleUpdateMeRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  User change = OwnIdOnly();
  using Setter = void (User::*)(const std::string&);
  // Pairs each JSON key with the setter that stores it; the Setter type picks one overload of the
  // generated setters. A further text property needs just another row.
  static const std::pair<const char*, Setter> kTexts[] = {
      {"first_name", &User::set_first_name},     {"last_name", &User::set_last_name},
      {"name", &User::set_name},                 {"title", &User::set_title},
      {"phone_number", &User::set_phone_number}, {"work_phone_number", &User::set_work_phone_number},
  };
  for (const auto& [key, set] : kTexts) {
    if (QVJsonUtility::HasMember(data, key)) (change.*set)(QVJsonUtility::GetString(data, key));
  }
  if (QVJsonUtility::HasMember(data, "board_notification_level")) {
    const uint64_t level = QVJsonUtility::GetUInt64(data, "board_notification_level");
    // An unknown level is left out and does not fail the request: 10 is stored, 15 is skipped, and
    // the other fields are sent either way.
    if (IsNotificationLevel(level)) change.set_board_notification_level(static_cast<NotificationLevel>(level));
  }
  if (QVJsonUtility::HasMember(data, "session_notification_level")) {
    const uint64_t level = QVJsonUtility::GetUInt64(data, "session_notification_level");
    if (IsNotificationLevel(level)) change.set_session_notification_level(static_cast<NotificationLevel>(level));
  }
  if (QVJsonUtility::HasMember(data, "enable_notification_emails")) {
    change.set_enable_notification_emails(QVJsonUtility::GetBool(data, "enable_notification_emails"));
  }
  return QueueProfileChange(USER_REQUEST_UPDATE, change, nullptr, false, true, reply);
}

// The three sizes are copied separately into the resource folder, and the change refers to those
// copies, not to the caller's files.
long CQVUser::HandleUpdateMeThumbnailRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string path = CopyToResourceFolder(QVJsonUtility::GetString(params.data, "thumbnail_path"));
  const std::string path2x = CopyToResourceFolder(QVJsonUtility::GetString(params.data, "thumbnail2x_path"));
  const std::string path4x = CopyToResourceFolder(QVJsonUtility::GetString(params.data, "thumbnail4x_path"));
  // One usable size is enough; the request fails when none of the three could be copied, and then
  // nothing is shown or queued.
  if (path.empty() && path2x.empty() && path4x.empty()) {
    return reply.Fail(QVDetailCode::kNotFound, "thumbnail Path not found");
  }
  User change = OwnIdOnly();
  change.set_picture_path(path);
  change.set_picture2x_path(path2x);
  change.set_picture4x_path(path4x);
  return QueueProfileChange(USER_REQUEST_UPLOAD_PROFILE_PICTURES, change, nullptr, true, false, reply);
}

// The three numbers are set to zero explicitly, because a field that is merely unset would not say
// that the picture is gone.
long CQVUser::HandleClearMeThumbnailRequest(const JsonRequestParameters&, QVReply& reply) {
  User change = OwnIdOnly();
  change.set_picture(0);
  change.set_picture2x(0);
  change.set_picture4x(0);
  return QueueProfileChange(USER_REQUEST_UPDATE_PICTURES, change, nullptr, false, true, reply);
}

// Shared by signature and initials. The key names the request field with the source path, while
// the initials flag picks the profile field and the resource type. A missing or empty path is
// refused before anything is copied or queued.
long CQVUser::UpdateMePicture(const JsonRequestParameters& params, const char* key, bool initials, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, key) || QVJsonUtility::GetString(params.data, key).empty()) {
    QV_SLOG_ERROR("insufficient parameters");
    return reply.Fail(QVDetailCode::kNotFound, "insufficient parameters");
  }
  const std::string copy = CopyToResourceFolder(QVJsonUtility::GetString(params.data, key));
  User change = OwnIdOnly();
  if (!copy.empty()) initials ? change.set_initials_path(copy) : change.set_signature_path(copy);
  // Signature and initials travel under the same request type, so this parameter names which of
  // the two the resource is.
  const QVClientParams resource_type = {{RESOURCE_REQUEST_RESOURCE_TYPE, initials ? "initials" : "signature"}};
  return QueueProfileChange(USER_REQUEST_UPDATE, change, &resource_type, true, false, reply);
}

long CQVUser::HandleUpdateMeSignatureRequest(const JsonRequestParameters& params, QVReply& reply) {
  return UpdateMePicture(params, "signature", false, reply);
}

long CQVUser::HandleUpdateMeInitialsRequest(const JsonRequestParameters& params, QVReply& reply) {
  return UpdateMePicture(params, "initials", true, reply);
}

// HasSignatureResource says yes to either a number or a local path, so both have to be cleared.
long CQVUser::HandleClearMeSignatureRequest(const JsonRequestParameters&, QVReply& reply) {
  User change = OwnIdOnly();
  change.set_signature(0);
  change.set_signature_path("");
  return QueueProfileChange(USER_REQUEST_UPDATE, change, nullptr, false, true, reply);
}

// As with the signature, HasInitials looks at the number and at the path, so both are cleared
// together.
long CQVUser::HandleClearMeInitialsRequest(const JsonRequestParameters&, QVReply& reply) {
  User change = OwnIdOnly();
  change.set_initials(0);
  change.set_initials_path("");
  return QueueProfileChange(USER_REQUEST_UPDATE, change, nullptr, false, true, reply);
}

// Unlike the profile changes above, the new address is sent directly and is not applied to the
// local profile here. An empty address is refused before a request is made.
long CQVUser::HandleUpdateMeEmailRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string email = QVJsonUtility::GetString(params.data, "email");
  if (email.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no email found");
  User payload = OwnIdOnly();
  payload.set_email(email);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_EMAIL, payload);
  return SendForReply(request, reply);
}

// Carries no user record; the request type alone says what is wanted.
long CQVUser::HandleResendVerifyEmailRequest(const JsonRequestParameters&, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), USER_REQUEST_RESEND_VERIFICATION_EMAIL);
  return SendForReply(request, reply);
}

// Sends the user record from OwnIdOnly along, unlike the two mail requests around it, which have
// no payload.
long CQVUser::HandleGetUserCapRequest(const JsonRequestParameters&, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_READ_CAP, OwnIdOnly());
  return SendForReply(request, reply);
}

long CQVUser::HandleSendAboutBusinessProEmailRequest(const JsonRequestParameters&, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), USER_REQUEST_SEND_ABOUT_BUSINESS_PRO_EMAIL);
  return SendForReply(request, reply);
}

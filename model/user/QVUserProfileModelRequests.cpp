// The profile model's single requests: capability records, application
// resources and signing out.
#include <utility>

#include "model/common/QVLog.h"
#include "model/user/QVUserProfileModel.h"

// Builds the request that the commands here start from. An empty object id is left unset, and data
// is copied member by member if it is an object: {"session_key":"S-9"} gives one addDataWithKey
// call, while null or an empty object adds nothing. The request id is not set here, so a caller
// that has to know it, such as sendImage or openSubscription, sets it on the result before
// sending.
QVISDKRequest QVUserProfileModel::makeRequest(const std::string& type, const std::string& objectId,
                                              const Json::Value& data) {
  QVISDKRequest request;
  request.setRequestType(type);
  if (!objectId.empty()) request.setObjectId(objectId);
  if (data.isObject()) {
    for (const std::string& key : data.getMemberNames()) request.addDataWithKey(key, data[key]);
  }
  return request;
}

// Addresses the request to the model's own object id and spares the callers the null checks on the
// answer. The done callback is called without a check, so it must be a real function; fetchCap and
// fetchAppConfigResourceWithName pass lambdas that test their own completion inside.
void QVUserProfileModel::sendProfileRequest(
    const std::string& type, const Json::Value& data,
    std::function<void(const QVErrorOpt& error, const QVISDKResponseData& data)> done) {
  sendCommandRequestWithData(makeRequest(type, objectId(), data),
                             [done = std::move(done)](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
                               // An error, no response and a response without data all end in an
                               // empty QVISDKResponseData, so reading a key from it finds nothing
                               // instead of following a null pointer.
                               const std::shared_ptr<QVISDKResponseData> answer =
                                   error || !response ? nullptr : response->data();
                               done(error, answer ? *answer : QVISDKResponseData());
                             });
}

void QVUserProfileModel::fetchCap(const std::string& type, const Json::Value& data, CapCompletion completion) {
  sendProfileRequest(type, data,
                     [completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponseData& answer) {
                       // A success without "user_cap" is passed on as no error and no record, so a
                       // caller has to check both arguments.
                       if (completion) completion(error, error ? std::nullopt : answer.dictionaryValueWithKey("user_cap"));
                     });
}

void QVUserProfileModel::fetchUserCapWithCompletionHandler(CapCompletion completion) {
  QVMODEL_LOG_INFO("fetch user capabilities");
  fetchCap("GET_USER_CAP", Json::Value(Json::objectValue), std::move(completion));
}

void QVUserProfileModel::fetchSessionOwnerCap(const std::string& sessionKey, CapCompletion completion) {
  QVMODEL_LOG_INFO("fetch meeting owner capabilities");
  Json::Value data(Json::objectValue);
  data["session_key"] = sessionKey;
  fetchCap("GET_MEET_OWNER_USER_CAP", data, std::move(completion));
}

void QVUserProfileModel::fetchAppConfigResourceWithName(const std::string& name, PathCompletion completion) {
  Json::Value data(Json::objectValue);
  data["url"] = name;
  sendProfileRequest("READ_APP_RESOURCE", data,
                     [completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponseData& answer) {
                       if (!completion) return;
                       if (error) return completion(error, std::nullopt);
                       // "file_path" lies one level down, inside "properties". If either is
                       // missing, the completion gets neither an error nor a path.
                       const std::optional<QVISDKResponseData> properties = answer.dataWithKey("properties");
                       completion(std::nullopt, properties ? properties->stringValueWithKey("file_path") : std::nullopt);
                     });
}

void QVUserProfileModel::logoutWithCompletion(LogoutCompletion completion) {
  QVMODEL_LOG_INFO("log out");
  sendCommandRequest(makeRequest("LOGOUT", std::string()), [completion = std::move(completion)](const QVErrorOpt& error) {
    // The success flag is derived from the error, so the two can't disagree: no error gives true,
    // an error gives false together with that error.
    if (completion) completion(!error, error);
  });
}

void QVUserProfileModel::localLogoutWithCompletion(Completion completion) {
  QVMODEL_LOG_INFO("log out on this machine");
  sendCommandRequest(makeRequest("LOGOUT_WITH_NOFITICATION", std::string()), std::move(completion));
}

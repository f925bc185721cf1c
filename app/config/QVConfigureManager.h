// The facade through which the shell reads the server endpoints, the web API
// version, the signed-in user's id and token, the organisation's branding tags
// and the global services' display names. Main thread.
#pragma once

#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/config/QVConfigureProfile.h"

class QVConfigureManager {
 public:
  static QVConfigureManager& sharedInstance();

  // The factory initConfiguration makes the user's profile with.
  void setProfileFactory(QVConfigureProfileFactory factory) { factory_ = std::move(factory); }
  const QVConfigureProfileFactory& profileFactory() const { return factory_; }
  // A new profile of the signed-in user (offline or online); orgUpdated, when
  // given, is called after each change of the organisation's tags for as long
  // as the profile lives.
  void initConfiguration(std::function<void()> orgUpdated = nullptr);
  // Forgets the profile, the branding colours and the tags (signed out).
  void resetConfiguration();

  std::optional<std::string> brandingColorString();
  std::optional<std::string> brandingForegroundColorString();
  std::optional<std::string> brandingBinderCoverPath() const;
  std::optional<std::string> brandingNoteWaterMarkPath() const;
  // The organisation's word by locale key, from the tags "W_Binder",
  // "W_Binders" and "W_Meet"; none unless the tag holds a JSON object.
  std::optional<Json::Value> binderCustomizedStrings() { return customizedStrings("W_Binder"); }
  std::optional<Json::Value> bindersCustomizedStrings() { return customizedStrings("W_Binders"); }
  std::optional<Json::Value> meetCustomizedStrings() { return customizedStrings("W_Meet"); }

  // The server's endpoints: the deployment's, or, when QV_SERVER_DOMAIN
  // names a "host:port", that server's, over HTTPS and the secure web
  // socket; over plain HTTP and web socket only when the host is a loopback
  // address (an address, not a name) and badCertificatesAccepted (the
  // protocol test server on this machine).
  static std::string domainUrl();
  static std::string domainWSS();
  static std::string emailDomain();
  static std::string srcDomainCN();
  static std::string srcDomainUS();
  static std::string webApiVersion() { return "latest"; }
  static std::string agentType() { return "agent"; }
  static bool supportCrossDC() { return true; }
  // The bad-certificate switch: QV_ACCEPT_BAD_CERTIFICATES=1 asks to accept
  // certificates that fail their checks, and plain text, from a server on
  // the loopback address (a test server).
  static bool badCertificatesAccepted();

  // The model wrapper's signed-in user id; the profile's token.
  std::string userId() const;
  std::string userToken() const;

  const std::map<std::string, std::string>& globalServicesInfo() const { return globalServicesInfo_; }
  void setGlobalServicesInfo(std::map<std::string, std::string> info) { globalServicesInfo_ = std::move(info); }
  const std::map<std::string, std::string>& orgInfo() const { return orgInfo_; }

  // The profile reports a change of the organisation: its tags are read anew.
  void userProfileModelUserOrgUpdate();

 private:
  void fillOrgInfo();
  std::optional<std::string> tag(const std::string& name);
  std::optional<std::string> storedColor(std::optional<std::string>& stored, const char* tagName);
  std::optional<Json::Value> customizedStrings(const char* tagName);

  QVConfigureProfileFactory factory_;
  std::unique_ptr<QVConfigureProfile> userProfileModel_;
  std::function<void()> orgUpdated_;
  std::map<std::string, std::string> orgInfo_;
  std::optional<std::string> brandingColorString_;
  std::optional<std::string> brandingForegroundColorString_;
  std::map<std::string, std::string> globalServicesInfo_;
};

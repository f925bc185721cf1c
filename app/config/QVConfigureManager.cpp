/*
 * Answers the server's addresses from constants or one environment override, and the
 * organisation's branding from the signed-in user's profile. The profile comes from the stored
 * factory, so setProfileFactory has to run before initConfiguration; without a profile the
 * branding and the token come out empty. Tags are copied from the profile into orgInfo_ at the
 * first lookup or when the profile reports a change, and the colours and customised words are read
 * out of that copy. resetConfiguration drops the user's data but keeps the factory for the next
 * sign-in.
 */
#include "app/config/QVConfigureManager.h"

#include <cstdlib>
#include <string_view>

#include "base/QvLoopbackAddress.h"

#include "app/uikit/QVColorExtension.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

namespace {

// The deployment's hosts, kept here and nowhere else.
constexpr char kWebHost[] = "app.quorvel.com";
constexpr char kWebSocketHost[] = "ws.quorvel.com";
constexpr char kEmailDomain[] = "quorvel.com";
constexpr char kResourceHostCN[] = "res-cn.quorvel.com";
constexpr char kResourceHostUS[] = "res-us.quorvel.com";

// An unset and an empty variable come out the same, and Endpoint takes both as no override.
std::string ServerOverride() {
  const char* domain = std::getenv("QV_SERVER_DOMAIN");
  return domain ? domain : "";
}

// The host of a "host:port" (an IPv6 address in brackets), as written.
std::string HostOf(const std::string& server) {
  // The bracket case goes first because an IPv6 address has colons of its own: "[::1]:8443" gives
  // "[::1]", while the cut at the first colon would give "[". With no closing bracket, npos + 1
  // wraps to 0 and the host is empty.
  if (server.starts_with('[')) return server.substr(0, server.find(']') + 1);
  return server.substr(0, server.find(':'));
}

std::string Endpoint(const char* secureScheme, const char* host, const char* plainScheme) {
  const std::string server = ServerOverride();
  if (server.empty()) return std::string(secureScheme) + host;
  // Plain text only to this machine, and only when asked for: anywhere else
  // the password would cross the network readable.
  const bool plain = QVConfigureManager::badCertificatesAccepted() && QvIsLoopbackAddress(HostOf(server));
  return std::string(plain ? plainScheme : secureScheme) + server;
}

}  // namespace

QVConfigureManager& QVConfigureManager::sharedInstance() {
  // The initialiser runs once, so the colour source is registered a single time, before the first
  // caller gets the manager.
  static QVConfigureManager& manager = *[] {
    static QVConfigureManager made;
    // The kit's views draw in the organisation's colour, read anew at each call.
    QVColorExtension::setBrandingColorSource([] { return made.brandingColorString(); });
    return &made;
  }();
  return manager;
}

void QVConfigureManager::initConfiguration(std::function<void()> orgUpdated) {
  orgUpdated_ = std::move(orgUpdated);
  userProfileModel_ = factory_ ? factory_([this] { userProfileModelUserOrgUpdate(); }) : nullptr;
}

void QVConfigureManager::resetConfiguration() {
  // reset() nulls the pointer before it deletes the profile, so a report made during the deletion
  // stops at the null check in userProfileModelUserOrgUpdate and cannot refill the tags.
  userProfileModel_.reset();
  orgUpdated_ = nullptr;
  brandingColorString_.reset();
  brandingForegroundColorString_.reset();
  orgInfo_.clear();
}

void QVConfigureManager::fillOrgInfo() {
  // An empty map counts as not yet read, so an organisation without tags is asked for again at
  // each lookup.
  if (orgInfo_.empty() && userProfileModel_) orgInfo_ = userProfileModel_->orgTagsInfo();
}

std::optional<std::string> QVConfigureManager::tag(const std::string& name) {
  fillOrgInfo();
  const auto found = orgInfo_.find(name);
  if (found == orgInfo_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> QVConfigureManager::storedColor(std::optional<std::string>& stored, const char* tagName) {
  // Only a colour that was found is kept; a tag that is missing now, as before sign-in, is looked
  // up again at the next call.
  if (!stored) stored = tag(tagName);
  return stored;
}

std::optional<std::string> QVConfigureManager::brandingColorString() {
  return storedColor(brandingColorString_, "B_Branding_Color");
}

std::optional<std::string> QVConfigureManager::brandingForegroundColorString() {
  return storedColor(brandingForegroundColorString_, "B_Branding_FgColor");
}

std::optional<std::string> QVConfigureManager::brandingBinderCoverPath() const {
  if (!userProfileModel_) return std::nullopt;
  return userProfileModel_->brandingBinderCoverPath();
}

std::optional<std::string> QVConfigureManager::brandingNoteWaterMarkPath() const {
  if (!userProfileModel_ || !userProfileModel_->haveBrandingRecordClipWaterMark()) return std::nullopt;
  return userProfileModel_->brandingRecordClipWaterMarkPath();
}

std::optional<Json::Value> QVConfigureManager::customizedStrings(const char* tagName) {
  const std::optional<std::string> text = tag(tagName);
  if (!text) return std::nullopt;
  std::optional<Json::Value> value = QVString::jsonObj(*text);
  // Callers index the value by locale key, which JsonCpp allows only on an object or null, so
  // arrays, numbers and plain strings are turned away here.
  if (!value || !value->isObject()) return std::nullopt;
  return value;
}

bool QVConfigureManager::badCertificatesAccepted() {
  const char* accept = std::getenv("QV_ACCEPT_BAD_CERTIFICATES");
  // Just the exact text "1" turns the switch on; "true" or "01" leaves it off.
  return accept && std::string_view(accept) == "1";
}

std::string QVConfigureManager::domainUrl() { return Endpoint("https://", kWebHost, "http://"); }
std::string QVConfigureManager::domainWSS() { return Endpoint("wss://", kWebSocketHost, "ws://"); }
std::string QVConfigureManager::emailDomain() { return kEmailDomain; }
std::string QVConfigureManager::srcDomainCN() { return Endpoint("https://", kResourceHostCN, "http://"); }
std::string QVConfigureManager::srcDomainUS() { return Endpoint("https://", kResourceHostUS, "http://"); }

std::string QVConfigureManager::userId() const {
  // The id comes from the model wrapper, not the profile, so it does not depend on
  // initConfiguration as the token does.
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->currentUserId() : std::string();
}

std::string QVConfigureManager::userToken() const {
  return userProfileModel_ ? userProfileModel_->userToken() : std::string();
}

void QVConfigureManager::userProfileModelUserOrgUpdate() {
  if (!userProfileModel_) return;
  // The tags are replaced before the callback runs, so that a callback reading orgInfo() sees the
  // new ones.
  orgInfo_ = userProfileModel_->orgTagsInfo();
  if (orgUpdated_) orgUpdated_();
}

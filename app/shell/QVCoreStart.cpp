/*
 * Builds the core's configuration from the configured endpoints, the cache path and the proxy,
 * starts the model wrapper with it, and then stands between the wrapper and the rest of the shell.
 * Reports flow from the wrapper through the delegate methods to events_; questions flow the other
 * way through getters that read wrapper_. Before setupBinderSDK and after cleanup there is no
 * wrapper, and the getters then answer with neutral values instead of failing.
 */
#include "app/shell/QVCoreStart.h"

#include <QUrl>
#include <cinttypes>

#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVModelEvents.h"
#include "app/shell/QVProxySettings.h"
#include "base/QvLoopbackAddress.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/meet/QVMeetList.h"
#include "model/member/QVCurrentUser.h"
#include "platform/PrivateFiles.h"

QVISDKConfigure QVCoreStart::makeConfigure(const std::optional<QVISDKProxyConfigure>& proxy,
                                           bool acceptBadCertificates) {
  QVISDKConfigure configure;
  configure.appName = QVAppPaths::sdkAppString();
  configure.cachePath = QVAppPaths::userDataPath();
  configure.domainWSS = QVConfigureManager::domainWSS();
  configure.domainUrl = QVConfigureManager::domainUrl();
  configure.domainEmail = QVConfigureManager::emailDomain();
  configure.isCrossDCEnable = QVConfigureManager::supportCrossDC();
  // The two regional resource addresses are filled in only with cross-DC support on; otherwise
  // they keep their defaults.
  if (configure.isCrossDCEnable) {
    configure.resourceURLCN = QVConfigureManager::srcDomainCN();
    configure.resourceURLUS = QVConfigureManager::srcDomainUS();
  }
  // A certificate that fails verification, and plain HTTP, are refused
  // unless asked for, and even then for a server on the loopback address
  // only (a test server on this machine): any other keeps its checks.
  const QString host = QUrl(QString::fromStdString(configure.domainUrl)).host();
  configure.ignorBadCert = acceptBadCertificates && QvIsLoopbackAddress(host.toStdString());
  if (acceptBadCertificates && !configure.ignorBadCert) {
    QV_LOG_WARN("bad certificates and plain HTTP stay refused: the server %s is not on the loopback address",
                qPrintable(host));
  } else if (configure.ignorBadCert) {
    QV_LOG_WARN("bad certificates and plain HTTP are accepted from the loopback server %s", qPrintable(host));
    // The core hands the transport a choice to accept only together with a
    // name to check; the server's own host is the name.
    configure.certCommonName = host.toStdString();
  }
  // The core takes a proxy record in any case, so no proxy is passed as a default-constructed one.
  configure.proxy = proxy.value_or(QVISDKProxyConfigure());
  return configure;
}

// Copies the record's texts and port into a value of its own and turns its integer flags into
// bools, any non-zero number meaning true.
std::optional<QVISDKProxyConfigure> QVCoreStart::proxyConfigureFrom(
    const _tagQUORVEL_TPNETWORKPROXY* record) {
  if (!record) return std::nullopt;
  QVISDKProxyConfigure proxy;
  proxy.proxy = QvRecordText(record->wszProxy);
  proxy.port = record->nPort;
  proxy.Name = QvRecordText(record->wszUserName);
  proxy.Pass = QvRecordText(record->wszPassword);
  proxy.httpsEnabled = record->nHttpsEnabled != 0;
  proxy.httpEnabled = record->nHttpEnabled != 0;
  proxy.authentication = record->nAuthentication != 0;
  return proxy;
}

std::optional<QVISDKProxyConfigure> QVCoreStart::resetAndReadPrixies() {
  QV_LOG_INFO("resetAndReadPrixies");
  QVProxySettings& settings = QVProxySettings::shared();
  // The reset comes before the read, so that a changed system proxy is picked up rather than an
  // earlier result.
  settings.resetProxyListSetting();
  return proxyConfigureFrom(settings.getDefaultNetworkProxy());
}

// The order matters: the cache folder is made private before the core starts writing to it, and
// the proxy is read before the configuration is built. A folder that cannot be made is logged and
// the start goes on.
void QVCoreStart::setupBinderSDK() {
  QV_LOG_INFO("setupBinderSDK");
  const std::string cachePath = QVAppPaths::userDataPath();
  // The cache holds the session's tokens: the user's alone.
  if (!PrivateFiles::makeFolder(cachePath)) QV_LOG_ERROR("no private folder [%s] for the cache", cachePath.c_str());
  // weak_from_this gives a usable pointer only when a shared_ptr already owns this object. Until
  // the assignment is done wrapper_ is not set, so a report made inside this call would meet
  // getters that still answer as if there were no core.
  wrapper_ = QVModelWrapper::initWithConfigure(makeConfigure(resetAndReadPrixies(), acceptBadCertificates_),
                                               weak_from_this());
  if (wrapper_->currentUserState() != QVAppManager::kUserStateNone) {
    statusItem_.startRefresh();
  } else {
    // Takes the same path as a report from the wrapper, so the signed-out state reaches events_ in
    // one way only. That is why events_ has to be set by now: without it the state is dropped.
    modelWrapperDidChanageUserState(*wrapper_, QVAppManager::kUserStateNone, std::nullopt);
  }
}

// Gives up this object's own reference first, then releases the shared instance. Getters called
// later find wrapper_ null and fall back to their defaults.
void QVCoreStart::cleanup() {
  wrapper_.reset();
  QVModelWrapper::releaseInstance();
}

uint64_t QVCoreStart::currentUserState() const {
  return wrapper_ ? wrapper_->currentUserState() : QVAppManager::kUserStateNone;
}

// Makes a binder list without a delegate just for this lookup and returns the topic as a string of
// its own. Signed out, it returns before any list is made; an unknown session key also gives an
// empty text.
std::string QVCoreStart::meetTopic(const std::string& sessionKey) const {
  if (currentUserState() == QVAppManager::kUserStateNone) return std::string();
  const std::shared_ptr<QVBinderListModel> list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVMeetBinder> meet = QVMeetList::of(*list)->meetWithSessionKey(sessionKey);
  return meet ? meet->meetTopic() : std::string();
}

bool QVCoreStart::isConnected() const {
  return wrapper_ && wrapper_->connectionState() == QVModelWrapper::kConnectionStateConnected;
}

uint64_t QVCoreStart::networkState() const {
  return wrapper_ ? wrapper_->networkState() : 0;
}

std::string QVCoreStart::currentUserName() const {
  return wrapper_ && wrapper_->currentUser() ? wrapper_->currentUser()->name() : std::string();
}

std::string QVCoreStart::currentUserId() const {
  return wrapper_ ? wrapper_->currentUserId() : std::string();
}

std::string QVCoreStart::userToken() const {
  return wrapper_ && wrapper_->currentUser() ? wrapper_->currentUser()->userToken() : std::string();
}

// Without a wrapper, done is called with false before this method returns; otherwise it is called
// from the wrapper's completion. A caller must be ready for both.
void QVCoreStart::uploadCrashReportFile(const std::string& path, std::function<void(bool sent)> done) {
  if (!wrapper_) {
    if (done) done(false);
    return;
  }
  wrapper_->uploadCrashReportFile(path, [done = std::move(done)](const QVErrorOpt& error) {
    if (done) done(!error);
  });
}

// The error is only logged: the new state is passed on with or without one, since the manager acts
// on the state.
void QVCoreStart::modelWrapperDidChanageUserState(QVModelWrapper&, uint64_t state, const QVErrorOpt& error) {
  if (error) QV_LOG_INFO("user state error %" PRIu64, error->code);
  if (events_) events_->userStateChanged(state);
}

void QVCoreStart::modelWrapperDidChanageNetworkState(QVModelWrapper&, uint64_t state) {
  if (events_) events_->networkStateChanged(state);
}

void QVCoreStart::modelWrapperDidChanageConnectionState(QVModelWrapper&, uint64_t state, int64_t) {
  if (events_) events_->connectionStateChanged(state);
}

void QVCoreStart::modelWrapperDidReceiveNotification(QVModelWrapper&,
                                                     const std::optional<std::string>& json) {
  if (events_ && json) events_->notificationReceived(*json);
}

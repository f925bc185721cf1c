/*
 * Decodes the organisation's alias and builds its portal address from the server's domain, which
 * comes from the shared model wrapper.
 */
#include "model/member/QVOrg.h"

#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

std::string QVOrg::alias() const { return QVString::percentDecoded(originalAlias()); }

std::optional<std::string> QVOrg::portalURL() const {
  if (!hasPortal()) return std::nullopt;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // A missing wrapper counts as a missing domain, so both end in an absent address.
  const std::optional<std::string> domain = wrapper ? wrapper->domainURL() : std::nullopt;
  if (!domain) return std::nullopt;
  return *domain + "/latest/webapp/#/appPortal";
}

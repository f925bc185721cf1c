// Proxy settings of the runtime from the proxy record a caller hands to the
// transport library. Every transport reads the record the same way.
#pragma once

#include "transport/api/QvTransportRecords.h"
#include "transport/net/QvProxyInfo.h"

// No proxy when the record enables none; an HTTP or HTTPS proxy tunnels with
// CONNECT. A host of 64 characters or more is not used (the host stays empty);
// user name and password are taken only when authentication is on.
QvProxyInfo QvProxyInfoFromRecord(const QV_TPNETWORKPROXY& proxy);

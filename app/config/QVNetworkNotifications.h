// The names of the notifications that tell windows of the network's changes,
// posted on the default QVNotificationCenter by the core's reports
// (shell/QVModelEvents): the connection is back (once for windows, once for
// the download queue, which resumes after them) or lost.
#pragma once

struct QVNetworkNotifications {
  static constexpr char kConnected[] = "kNetworkConnectedNotification";
  static constexpr char kConnectedForDownload[] = "kNetworkConnectedNotificationForDownload";
  static constexpr char kDisconnected[] = "kNetworkDisconnectedNotification";
};

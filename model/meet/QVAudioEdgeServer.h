// One audio edge server that a live session lists: a plain record.
#pragma once

#include <cstdint>
#include <string>

struct QVAudioEdgeServer {
  std::string availabilityZone;
  std::string serverAddr;
  int64_t port = 0;
  int64_t tcpPort = 0;
};

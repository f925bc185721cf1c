#include "QvTracerClient.h"

int main(int argc, char** argv) {
  QV_LOG_INFO("Quorvel Desktop starting, %d argument(s), program %s", argc, argc > 0 ? argv[0] : "");
  return 0;
}

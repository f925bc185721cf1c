/*
 * Hands the settings held at the time of the call to QvAsyncSocket::Create for each new socket.
 */
#include "transport/net/QvSocketFactory.h"

QvSocketFactory::QvSocketFactory(QvThread* thread, std::string user_agent)
    : thread_(thread), user_agent_(std::move(user_agent)) {}

std::unique_ptr<QvAsyncSocket> QvSocketFactory::CreateAsyncSocket() {
  return QvAsyncSocket::Create(thread_, proxy_, user_agent_, ssl_host_, ignore_bad_cert_);
}

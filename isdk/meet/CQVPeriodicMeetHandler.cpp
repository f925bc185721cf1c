#include "meet/CQVPeriodicMeetHandler.h"

#include "QvTracerClient.h"

CQVPeriodicMeetHandler::CQVPeriodicMeetHandler(quorvel::internal_sdk_core::CQVSDKCore* core) : m_pCore(core) {
  QV_LOG_INFO("");
}

CQVPeriodicMeetHandler::~CQVPeriodicMeetHandler() { QV_LOG_INFO(""); }

void CQVPeriodicMeetHandler::RetrieveDurationMeets(uint64_t, uint64_t, std::list<CQVUserBoardPtr>&,
                                                   std::list<CQVUserBoardPtr>&, std::list<CQVUserBoardPtr>&) {}

void CQVPeriodicMeetHandler::OnMeetObjectCreated(CQVUserBoardPtr, std::vector<JsonValuePtr>&) { QV_LOG_INFO(""); }

void CQVPeriodicMeetHandler::OnMeetObjectUpdated(CQVUserBoardPtr, std::vector<JsonValuePtr>&) {
  QV_LOG_INFO("CQVPeriodicMeetHandler::OnMeetObjectUpdated");
}

void CQVPeriodicMeetHandler::OnMeetObjectDeleted(CQVUserBoardPtr, std::vector<JsonValuePtr>&) { QV_LOG_INFO(""); }

/*
 * Connects one service's filter to a shared bitrate control and to the next forward. Data passes
 * the pause check, then the peek hook, which supplies the flag byte, and then goes to the control
 * along with the next forward and the filter. The hook has to be set with kQosOptPeekFlag before
 * the first ForwardData. Options are answered here, by the control or by the next forward,
 * depending on their number. Snapshots go to the evaluator obtained from the control.
 */
#include "transport/qos/CDataForward.h"

#include "base/QvTracerClient.h"
#include "transport/qos/CQvBitrateControl.h"
#include "transport/qos/IMonitorSink.h"

CDataForward::CDataForward(IFilter* filter, uint8_t priority, CQvBitrateControl* control, IDataForward* next)
    : m_pFilter(filter), m_nPriority(priority), m_pFlowControl(control), m_pForward(next) {
  // Without a control the object still exists, but data, pausing and snapshots report failure.
  if (!m_pFlowControl) {
    QV_LOG_ERROR("m_pFlowControl");
    return;
  }
  m_pFlowControl->AddReference();
  m_pFlowControl->RegisterFilter(m_pFilter, m_nPriority, nullptr);
}

CDataForward::~CDataForward() {
  if (!m_pFlowControl) return;
  // The filter is unregistered while the reference is still held, since releasing it may end the
  // control's life.
  m_pFlowControl->UnregisterFilter(m_pFilter);
  m_pFlowControl->ReleaseReference();
}

int CDataForward::ForwardData(QvByteBuffer& buffer, uint32_t tick) {
  if (m_bPause) {
    QV_LOG_ERROR("!m_bPause");
    return kQosFailure;
  }
  if (!m_PeekFlag) {
    QV_LOG_ERROR("m_PeekFlag");
    // A code of its own lets the caller tell a hook not yet set from other failures.
    return kQosNoHook;
  }
  uint8_t flag = 0;
  if (m_PeekFlag(buffer, flag) != 0) {
    QV_LOG_ERROR("0 == rv");
    return kQosFailure;
  }
  if (!m_pFlowControl) {
    QV_LOG_ERROR("m_pFlowControl");
    return kQosFailure;
  }
  return m_pFlowControl->ForwardData(flag, buffer, tick, m_pForward, m_pFilter);
}

int CDataForward::SetOption(uint32_t option, void* value) {
  switch (option) {
    case kQosOptPeekFlag:
      if (!value) {
        QV_LOG_ERROR("optVal");
        return kQosBadArgument;
      }
      // The value points to the hook, which is copied, so the caller's variable need not outlive
      // the call.
      m_PeekFlag = *static_cast<QosPeekFlag*>(value);
      return kQosOk;
    case 25:
    case 26:
    case 27:
      return kQosOk;  // options of a secondary forward that this path has not
    case kQosOptAppLimited:
    case kQosOptLevelCount:
    case kQosOptSpread:
    case kQosOptNetType:
    case kQosOptWiFiLevel:
      if (!m_pFlowControl) {
        QV_LOG_ERROR("m_pFlowControl");
        return kQosFailure;
      }
      return m_pFlowControl->SetOption(option, value);
    case kQosOptId:
      if (!m_pFlowControl) {
        QV_LOG_ERROR("m_pFlowControl");
        return kQosFailure;
      }
      // The id concerns both sides: the control gets it first, its result is ignored, and the next
      // forward's result is returned.
      m_pFlowControl->SetOption(option, value);
      break;
    default:
      break;
  }
  if (!m_pForward) {
    QV_LOG_ERROR("m_pForward");
    return kQosFailure;
  }
  return m_pForward->SetOption(option, value);
}

int CDataForward::GetOption(uint32_t option, void* value) {
  switch (option) {
    // The pointer is handed out without a further reference and is null when there is no control.
    case kQosOptBitrateControl:
      if (!value) return kQosBadArgument;
      *static_cast<CQvBitrateControl**>(value) = m_pFlowControl;
      return kQosOk;
    case kQosOptBitrate:
    case kQosOptLevelCount:
    case kQosOptSpread:
    case kQosOptInputRate:
    case kQosOptOutputRate:
      if (!m_pFlowControl) {
        QV_LOG_ERROR("m_pFlowControl");
        return kQosFailure;
      }
      return m_pFlowControl->GetOption(option, value);
    // These options fail here and are not passed on to the next forward.
    case 9:
    case 26:
    case 27:
      return kQosFailure;
    default:
      if (!m_pForward) {
        QV_LOG_ERROR("m_pForward");
        return kQosFailure;
      }
      return m_pForward->GetOption(option, value);
  }
}

// Pausing twice is an error, as is resuming when not paused, so calls must alternate.
int CDataForward::Pause() {
  if (m_bPause) {
    QV_LOG_ERROR("!m_bPause");
    return kQosFailure;
  }
  return SetPaused(true);
}

int CDataForward::UnPause() {
  if (!m_bPause) {
    QV_LOG_ERROR("m_bPause");
    return kQosFailure;
  }
  return SetPaused(false);
}

int CDataForward::SetPaused(bool paused) {
  // The state changes before the checks, so after a failed pause ForwardData still stops data, and
  // a further Pause fails as already paused.
  m_bPause = paused;
  if (!m_pFlowControl || !m_pFilter) {
    QV_LOG_ERROR("%s", !m_pFlowControl ? "m_pFlowControl" : "m_pFilter");
    return kQosFailure;
  }
  if (paused) {
    m_pFlowControl->Pause(m_pFilter);
  } else {
    m_pFlowControl->UnPause(m_pFilter);
  }
  // The next forward gets the address of this local, which is valid only during the call.
  uint8_t flag = paused ? 1 : 0;
  if (m_pForward) m_pForward->SetOption(kQosOptPause, &flag);
  return kQosOk;
}

IMonitorSink* CDataForward::Evaluator() {
  IMonitorSink* evaluator = nullptr;
  // The control writes the evaluator through the pointer's address; a success that leaves it null
  // counts as a failure too.
  if (!m_pFlowControl || m_pFlowControl->GetOption(kQosOptEvaluator, &evaluator) != kQosOk || !evaluator) {
    QV_LOG_ERROR("%s", !m_pFlowControl ? "m_pFlowControl" : "pEva");
    return nullptr;
  }
  return evaluator;
}

int CDataForward::CreateSnapshot(bool notify) {
  IMonitorSink* evaluator = Evaluator();
  return evaluator ? evaluator->CreateSnapshot(notify) : kQosFailure;
}

int CDataForward::RecoverLatestSnapshot(bool notify) {
  IMonitorSink* evaluator = Evaluator();
  return evaluator ? evaluator->RecoverLatestSnapshot(notify) : kQosFailure;
}

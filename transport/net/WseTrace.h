// Log lines of the media runtime: a prefix ("MSE Info: ", "MSE Warning: ",
// "MSE Error: ") and the streamed operands, composed with CTextFormator in a
// 2,048-byte area and written as one information line through the tracing
// client. Usage: QV_MSE_WARNING("sem_wait() failed! err=" << errno);
#pragma once

#include "base/QvTracerClient.h"
#include "transport/net/CTextFormator.h"

#define QV_MSE_LOG(prefix, operands)                            \
  do {                                                          \
    char qv_mse_area[2048];                                     \
    CTextFormator qv_mse_text(qv_mse_area, sizeof qv_mse_area); \
    qv_mse_text << prefix << operands;                          \
    QV_LOG_INFO("%s", qv_mse_text.c_str());                     \
  } while (0)
#define QV_MSE_INFO(operands) QV_MSE_LOG("MSE Info: ", operands)
#define QV_MSE_WARNING(operands) QV_MSE_LOG("MSE Warning: ", operands)
#define QV_MSE_ERROR(operands) QV_MSE_LOG("MSE Error: ", operands)

// Whether an item id names a content record: ids are the sequence object id
// of the record's server sequence (type 0), or its client uuid while the
// server has not numbered it. Used where a stored request names an item
// that nothing has built yet.
#pragma once

#include <string>

#include "base/CCacheUtil.h"

template <class Record>
bool IsRecordNamed(const Record& record, const std::string& id) {
  return (record.sequence() != 0 && id == CCacheUtil::MakeSequenceObjectId(record.sequence(), 0)) ||
         (!record.client_uuid().empty() && id == record.client_uuid());
}

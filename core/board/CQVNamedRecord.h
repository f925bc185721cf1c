// Whether an item id names a content record: ids are the sequence object id
// of the record's server sequence (type 0), or the client uuid this client
// made it under, which a stored request keeps naming after the server
// numbered it. Used where a request names an item that nothing has built
// yet, or built under its sequence.
#pragma once

#include <string>

#include "core/util/CCacheUtil.h"

template <class Record>
bool IsRecordNamed(const Record& record, const std::string& id) {
  return (record.sequence() != 0 && id == CCacheUtil::MakeSequenceObjectId(record.sequence(), 0)) ||
         (!record.client_uuid().empty() && id == record.client_uuid());
}

// The KV1 payload: a whole work record as "KV1:" + Base64URL (no padding) of
// the zlib-compressed compact JSON array of its eight elements. This is the
// content of a work record's QR code.
#pragma once

#include <string>

#include "common_core/core/json.hpp"
#include "common_core/core/work_record.hpp"

namespace korvo::core {

inline constexpr int KV1_FORMAT_VERSION = 1;

// Writes the payload. The work date is normalised and the revision converted
// to an integer; all other values go in unchanged. Throws korvo::Error from
// `normalize_work_date` or "Revīzijai jābūt veselam skaitlim.".
std::string encode_kv1(const json::Json& document_id, const json::Json& revision, const json::Json& work_date,
                       const json::Json& address, const json::Json& workers, const json::Json& items,
                       const json::Json& expenses, const json::Json& params);

// The payload of a stored record (as read back from its rows): its document
// ID, revision, date, address, workers, items (code, quantity, unit price
// and the machinery flag as 1 or 0), expenses and the five parameters, each
// value as the row holds it. Throws as the writer above.
std::string encode_kv1(const WorkRecord& record);

// Reads a scanned payload, checks every element and recomputes the amounts.
// Returns the decoded record (`format`, `document_id`, `revision`,
// `work_date`, `address`, `workers`, `items`, `expenses`, the five parameters,
// `calculations`, `source_payload`). Throws korvo::Error with the Latvian
// message of the first failed check, or ArithmeticError.
json::Json decode_kv1(const json::Json& payload);

}  // namespace korvo::core

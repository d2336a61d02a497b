// The Latvian order on ICU's collator for the locale "lv".
#include "common_core/core/latvian_order.hpp"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace korvo::text {
namespace {

// The lambda runs once per thread, on the first call. A failed creation is kept as null too, so
// that thread stays on byte order and does not try again.
icu::Collator* latvian_collator() {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> latvian(icu::Collator::createInstance(icu::Locale("lv"), status));
    return U_SUCCESS(status) ? std::move(latvian) : nullptr;
  }();
  return collator.get();
}

icu::StringPiece piece(std::string_view text) { return {text.data(), static_cast<int32_t>(text.size())}; }

}  // namespace

int compare_latvian(std::string_view a, std::string_view b) {
  icu::Collator* collator = latvian_collator();
  UErrorCode status = U_ZERO_ERROR;
  if (collator) {
    UCollationResult result = collator->compareUTF8(piece(a), piece(b), status);
    if (U_SUCCESS(status)) return result;
  }
  // Reached without a collator or when ICU reports an error for this pair.
  return a.compare(b);
}

std::string latvian_sort_key(std::string_view text) {
  icu::Collator* collator = latvian_collator();
  // The raw text as key gives the same byte order that compare_latvian falls back on.
  if (!collator) return std::string(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(piece(text));
  std::string key(64, '\0');
  int32_t length =
      collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  // getSortKey returns the length the whole key needs, even when the buffer is too small: for 90
  // against 64 bytes, the key grows to 90 and is written again.
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  // Cuts the unused zero bytes; the length ICU returns counts the key's own terminating zero,
  // which stays.
  key.resize(static_cast<std::size_t>(std::max(length, 0)));
  return key;
}

}  // namespace korvo::text

// Search keys on ICU (canonical decomposition, combining marks dropped,
// full case folding) and the Latvian order of names.
#include "korvo/server/api/customers/customer_search.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common_core/core/latvian_order.hpp"
#include "common_core/core/text.hpp"

namespace korvo::api {

// Builds comparison keys for names and numbers, matches a search text against a customer's fields
// by those keys, and sorts rows by name. search_key decomposes accented letters into a base letter
// plus marks, drops the marks and folds case, so "Bērziņš" becomes "berzins"; if ICU reports a
// failure, the undecomposed text is folded instead. Query and field must go through the same key
// function, as they do in CustomerQuery, or equal texts would not meet.
std::string search_key(std::string_view text) {
  std::string collapsed = text::collapse_spaces(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(collapsed.data(), static_cast<int32_t>(collapsed.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  if (U_FAILURE(status)) decomposed = source;
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 code_point = decomposed.char32At(i);
    if (u_charType(code_point) != U_NON_SPACING_MARK) bare.append(code_point);
    // Code points above U+FFFF take two UTF-16 units, so a step of one would land inside a
    // surrogate pair.
    i += U16_LENGTH(code_point);
  }
  bare.foldCase();
  std::string key;
  bare.toUTF8String(key);
  return key;
}

std::string number_key(std::string_view text) {
  std::string key = search_key(text);
  std::erase_if(key, [](char ch) { return ch == ' ' || ch == '-' || ch == '.' || ch == '/'; });
  return key;
}

CustomerQuery::CustomerQuery(std::string_view q) : text_key_(search_key(q)) {
  // A lone "-" would strip to an empty key, which is found in any number, so without a digit
  // number_key_ stays empty and matches skips it. With digits, "4000-12" becomes "400012" and
  // finds "40001234567".
  if (std::any_of(text_key_.begin(), text_key_.end(), text::is_ascii_digit)) number_key_ = number_key(q);
}

bool CustomerQuery::matches(std::string_view name, std::string_view reg_number, std::string_view personal_code) const {
  if (empty()) return true;
  for (std::string_view field : {name, reg_number}) {
    if (search_key(field).find(text_key_) != std::string::npos) return true;
  }
  if (!number_key_.empty() && number_key(reg_number).find(number_key_) != std::string::npos) return true;
  // A personal code is shown masked: only the whole of it finds its
  // customer, so that a search cannot confirm hidden digits one by one.
  return !personal_code.empty() &&
         (search_key(personal_code) == text_key_ || (!number_key_.empty() && number_key(personal_code) == number_key_));
}

void sort_by_name(std::vector<json::Json>& rows) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json::Json& name = rows[i]["name"];
    // A name that is not text sorts as an empty one.
    keys.emplace_back(text::latvian_sort_key(name.is_string() ? name.get_ref<const std::string&>() : std::string()), i);
  }
  auto id_of = [&](std::size_t i) {
    const json::Json& id = rows[i]["id"];
    return id.is_number_integer() ? id.get<std::int64_t>() : 0;
  };
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return id_of(a.second) < id_of(b.second);
  });
  std::vector<json::Json> sorted;
  sorted.reserve(rows.size());
  // Rows are moved only after the sort is done, because the tie-break reads ids from them in
  // place.
  for (const auto& [key, index] : keys) sorted.push_back(std::move(rows[index]));
  rows = std::move(sorted);
}

}  // namespace korvo::api

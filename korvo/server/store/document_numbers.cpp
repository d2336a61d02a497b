// The two indexes of document numbers and the queries that use them. The
// SQL expressions stand once each here: an expression index is used only
// by a query that writes the same expression.
#include "korvo/server/store/document_numbers.hpp"

#include "common_core/core/sequence_number.hpp"
#include "common_core/core/text.hpp"

namespace korvo::store {
namespace {

// The ID without its trailing digits ("KV-7F3A2C-2025-" for KV-7F3A2C-2025-00012).
#define KORVO_HEAD "rtrim(document_id, '0123456789')"
// The trailing digits without leading zeros ("12").
#define KORVO_NUMBER "ltrim(substr(document_id, length(" KORVO_HEAD ") + 1), '0')"
// The service's own shape: "KV-", a code without "-", "-", four digits, "-", digits.
#define KORVO_REGULAR                                                        \
  "(" KORVO_HEAD " GLOB 'KV-*-[0-9][0-9][0-9][0-9]-' AND length(" KORVO_HEAD \
  ") < length(document_id) "                                                 \
  "AND instr(substr(" KORVO_HEAD ", 4, length(" KORVO_HEAD ") - 9), '-') = 0)"

constexpr std::string_view INDEXES =
    "CREATE INDEX IF NOT EXISTS works_document_sequence ON works(lower(" KORVO_HEAD "), length(" KORVO_NUMBER
    "), " KORVO_NUMBER ") WHERE " KORVO_REGULAR
    ";\n"
    "CREATE INDEX IF NOT EXISTS works_document_irregular ON works(document_id) WHERE NOT " KORVO_REGULAR ";\n";

// The regular ID of `prefix` with the largest number.
constexpr std::string_view LARGEST_REGULAR =
    "SELECT document_id FROM works WHERE " KORVO_REGULAR " AND lower(" KORVO_HEAD
    ") = lower(?) ORDER BY length(" KORVO_NUMBER ") DESC, " KORVO_NUMBER " DESC LIMIT 1";

// The rule's LIKE pattern is the prefix and a "%". It is built in the SQL:
// a parameter that stands alone as a LIKE pattern makes SQLite compile the
// statement again every time it is bound, which cost more than the rest of
// the numbering.
#define KORVO_PREFIX_LIKE "document_id LIKE (? || '%')"

// Every irregular ID that the rule's LIKE matches.
constexpr std::string_view IRREGULAR_MATCHES =
    "SELECT document_id FROM works WHERE NOT " KORVO_REGULAR " AND " KORVO_PREFIX_LIKE;

// Every ID that the rule's LIKE matches.
constexpr std::string_view ALL_MATCHES = "SELECT document_id FROM works WHERE " KORVO_PREFIX_LIKE;

#undef KORVO_PREFIX_LIKE
#undef KORVO_REGULAR
#undef KORVO_NUMBER
#undef KORVO_HEAD

// The digits that end `id` directly after a hyphen; empty when it has none.
std::string_view trailing_number(std::string_view id) {
  std::size_t start = id.size();
  while (start > 0 && text::is_ascii_digit(id[start - 1])) --start;
  if (start == id.size() || start == 0 || id[start - 1] != '-') return {};
  return id.substr(start);
}

// True when every ID the prefix's LIKE matches has the prefix itself as its
// head or is irregular: the code holds no "-" and no LIKE wildcard.
bool code_of_regular_shape(std::string_view code) { return code.find_first_of("-%_") == std::string_view::npos; }

void offer_each(ClosingConnection& c, std::string_view sql, const Params& params, core::LargestNumber& largest) {
  c.each_row(sql, params, [&](const RowView& row) {
    if (row.type(0) == RowView::Type::text) largest.offer(trailing_number(row.text(0)));
  });
}

}  // namespace

std::string_view document_number_indexes() { return INDEXES; }

std::string next_document_number(ClosingConnection& c, std::string_view code, std::string_view prefix) {
  core::LargestNumber largest;
  std::string prefix_text(prefix);
  if (!code_of_regular_shape(code)) {
    offer_each(c, ALL_MATCHES, {prefix_text}, largest);
    return largest.next();
  }
  offer_each(c, LARGEST_REGULAR, {prefix_text}, largest);
  offer_each(c, IRREGULAR_MATCHES, {prefix_text}, largest);
  return largest.next();
}

}  // namespace korvo::store

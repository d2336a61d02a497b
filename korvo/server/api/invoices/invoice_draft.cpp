/*
 * Builds an invoice draft from stored work records and turns it into JSON. draft_invoice loads the
 * seller, the records and their one customer, then add_record_lines makes lines from each record's
 * items, surcharges and expenses. Every line gets a VAT category and rate as it is made, which is
 * why seller and buyer must be in the draft before the first record is added. total_draft runs
 * last and fills the net amounts and totals that the JSON writers read. The records' own stored
 * VAT and total are summed beside this, so that preview_json can show the difference.
 */
#include "korvo/server/api/invoices/invoice_draft.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "common_core/core/error.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "korvo/server/store/settings.hpp"

namespace korvo::api {
namespace {

using json::Json;
using store::RowView;

// The refusal text below repeats this limit, so the two must change together.
constexpr std::size_t MAX_BILLED_WORKS = 500;
constexpr const char* WORK_IDS_REFUSAL = "Norādi rēķina darbus: no 1 līdz 500 dažādiem darbu numuriem.";

// The surcharges of a record as its row stores them, in the order the
// record shows them, with the words a line names them by.
struct Surcharge {
  const char* column;
  LineSource source;
  const char* name;
};

// The order is shared with the columns of STORED_WORK, the surcharges array and the `bases` in
// add_record_lines, all of which are matched by index.
constexpr Surcharge SURCHARGES[] = {
    {"mechanism_amount", LineSource::machinery, "Tehnikas piemaksa"},
    {"work_coefficient_amount", LineSource::work_coefficient, "Koeficienta piemaksa"},
    {"transport_amount", LineSource::transport, "Transports"},
};

// A stored number as the decimal it was written as (the shortest text that
// reads back as the same double); a text or null column counts as zero, as
// the record's own calculation counts it.
core::Decimal stored_number(const RowView& row, int column) {
  switch (row.type(column)) {
    case RowView::Type::integer:
      return core::Decimal::from_int(row.integer(column));
    case RowView::Type::real:
      return core::decimal_from_double(row.real(column));
    default:
      return core::Decimal();
  }
}

// Null reads as "", so callers can test for emptiness alone.
std::string stored_text(const RowView& row, int column) {
  return row.type(column) == RowView::Type::null ? std::string() : std::string(row.text(column));
}

// The category of a record's lines: standard VAT at the record's rate; a
// firm that charges no VAT bills outside its scope when it has no VAT
// number, at a zero rate when it has one.
void set_vat(core::InvoiceLine& line, const core::Decimal& rate, bool seller_vat_payer) {
  if (!rate.is_zero()) {
    line.category = core::VatCategory::standard;
    line.vat_rate = rate;
  } else {
    line.category = seller_vat_payer ? core::VatCategory::zero_rated : core::VatCategory::outside_scope;
    line.vat_rate = core::Decimal();
  }
}

// Settings that were never stored read as "". An empty VAT number has consequences here:
// add_record_lines takes it to mean that the firm is not a VAT payer.
InvoiceParty seller_of(store::ClosingConnection& c) {
  InvoiceParty seller;
  seller.name = store::setting(c, "firm_name");
  seller.reg_number = store::setting(c, "firm_reg_number");
  seller.vat_number = store::setting(c, "firm_vat_number");
  seller.address = store::setting(c, "firm_address");
  seller.email = store::setting(c, "firm_email");
  seller.iban = store::setting(c, "firm_iban");
  seller.bank = store::setting(c, "firm_bank");
  return seller;
}

// Empty both when the record has no row in work_customers and when the row's customer is null.
std::optional<std::int64_t> customer_of(store::ClosingConnection& c, std::int64_t work_id) {
  std::optional<std::int64_t> customer;
  c.each_row("SELECT customer_id FROM work_customers WHERE work_id = ?", {work_id}, [&](const RowView& row) {
    if (row.type(0) == RowView::Type::integer) customer = row.integer(0);
  });
  return customer;
}

// The VAT number lies in a table of its own; a customer without a row there keeps an empty one.
InvoiceParty buyer_of(store::ClosingConnection& c, std::int64_t customer_id) {
  InvoiceParty buyer;
  c.each_row("SELECT name, reg_number, address, email FROM customers WHERE id = ?", {customer_id},
             [&](const RowView& row) {
               buyer.name = stored_text(row, 0);
               buyer.reg_number = stored_text(row, 1);
               buyer.address = stored_text(row, 2);
               buyer.email = stored_text(row, 3);
             });
  c.each_row("SELECT vat_number FROM customer_vat WHERE customer_id = ?", {customer_id},
             [&](const RowView& row) { buyer.vat_number = stored_text(row, 0); });
  return buyer;
}

// Reads the mark itself, not the presence of a VAT number; without a row the buyer is no VAT
// payer.
bool buyer_vat_payer(store::ClosingConnection& c, std::int64_t customer_id) {
  bool payer = false;
  c.each_row("SELECT vat_payer FROM customer_vat WHERE customer_id = ?", {customer_id},
             [&](const RowView& row) { payer = row.type(0) == RowView::Type::integer && row.integer(0) != 0; });
  return payer;
}

// A billed record as its works row stores it.
struct StoredWork {
  BilledWork work;
  core::Decimal vat_rate;
  std::array<core::Decimal, 3> surcharges;  // as SURCHARGES lists them
  core::Decimal vat;
  core::Decimal total;
};

// Columns are read by position in stored_work: the three surcharges must stay side by side from
// column 3 + 1 on, in the order of SURCHARGES.
constexpr const char* STORED_WORK =
    "SELECT document_id, work_date, address, vat_rate, mechanism_amount, work_coefficient_amount, "
    "transport_amount, vat_amount, total FROM works WHERE id = ?";

// Empty when no record has this id. The money is rounded to the cent on reading, so later sums
// work on whole cents; the VAT rate is kept as stored.
std::optional<StoredWork> stored_work(store::ClosingConnection& c, std::int64_t id) {
  std::optional<StoredWork> found;
  c.each_row(STORED_WORK, {id}, [&](const RowView& row) {
    found.emplace();
    found->work = BilledWork{id, stored_text(row, 0), stored_text(row, 1), stored_text(row, 2)};
    found->vat_rate = stored_number(row, 3);
    for (int at = 0; at < 3; ++at) found->surcharges[at] = core::money_round(stored_number(row, 4 + at));
    found->vat = core::money_round(stored_number(row, 7));
    found->total = core::money_round(stored_number(row, 8));
  });
  return found;
}

// The VAT of one line: its category and rate.
struct VatKey {
  core::VatCategory category = core::VatCategory::standard;
  core::Decimal rate;
  bool operator==(const VatKey& other) const { return category == other.category && rate == other.rate; }
};

// The items' amounts per VAT key, in the order the keys were met.
using VatWeights = std::vector<std::pair<VatKey, core::Decimal>>;

// Adds to the key's running sum or appends a new key. Items of 100 at 21 %, 50 at 12 % and 20 at
// 21 % end as 120 and 50, in that order.
void weigh(VatWeights& weights, const VatKey& key, const core::Decimal& amount) {
  for (auto& [known, total] : weights) {
    if (known == key) {
      total = total + amount;
      return;
    }
  }
  weights.emplace_back(key, amount);
}

// `amount` split over `weights` in proportion, to the cent; the heaviest
// key takes what rounding leaves, so the parts add up to `amount` exactly.
// Empty weights (or all zero): one part at `fallback`.
VatWeights split(const core::Decimal& amount, const VatWeights& weights, const VatKey& fallback) {
  core::Decimal whole;
  for (const auto& [key, weight] : weights) whole = whole + weight;
  // Also guards the division below against a zero sum.
  if (weights.empty() || whole.is_zero()) return {{fallback, amount}};
  std::size_t heaviest = 0;
  for (std::size_t i = 1; i < weights.size(); ++i) {
    // Strictly greater, so the first of several equal weights stays the heaviest.
    if (weights[i].second > weights[heaviest].second) heaviest = i;
  }
  VatWeights parts;
  core::Decimal given;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // The heaviest part is left for last, when the sum of the others is known. For 10.00 over
    // weights 200 and 100, the second gets 3.33 and the first 10.00 - 3.33 = 6.67.
    if (i == heaviest) continue;
    core::Decimal part = core::money_round(amount * weights[i].second / whole);
    given = given + part;
    parts.emplace_back(weights[i].first, part);
  }
  // `parts` lacks just the heaviest key, so inserting at its old index restores the order of
  // `weights`.
  parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(std::min(heaviest, parts.size())),
               {weights[heaviest].first, amount - given});
  return parts;
}

// The VAT a catalog entry gives its items: construction work (the entry's
// mark or its group's) and a reduced rate; none for an item of no entry.
struct EntryVat {
  bool construction = false;
  std::optional<core::Decimal> rate;
};

EntryVat entry_vat(store::ClosingConnection& c, const RowView& item, int column) {
  EntryVat vat;
  // An item not taken from the catalog has no entry id, so it gets the defaults and later the
  // record's rate.
  if (item.type(column) != RowView::Type::integer) return vat;
  // The left joins keep the entry's row even if neither the entry nor its group has VAT data; the
  // missing columns are then null and count as unmarked. If the entry itself is gone, no row comes
  // and the defaults stand.
  c.each_row(
      "SELECT v.construction, v.vat_rate, g.construction FROM catalog AS e LEFT JOIN catalog_vat AS v "
      "ON v.catalog_id = e.id LEFT JOIN catalog_group_vat AS g ON g.group_id = e.group_id WHERE e.id = ?",
      {item.integer(column)}, [&](const RowView& row) {
        vat.construction = (row.type(0) == RowView::Type::integer && row.integer(0) != 0) ||
                           (row.type(2) == RowView::Type::integer && row.integer(2) != 0);
        std::string rate = stored_text(row, 1);
        // "" means that the entry has no rate of its own, so `rate` stays empty and the record's
        // rate applies.
        if (!rate.empty()) vat.rate = core::Decimal::parse(rate);
      });
  return vat;
}

// Reverse charge wins over any rate and always carries 0. Otherwise the entry's own rate goes
// before the record's: an entry at 12 in a record at 21 gives 12.
VatKey key_of(const EntryVat& entry, const core::Decimal& record_rate, bool buyer_vat_payer) {
  core::VatCategory category = core::construction_line_category(entry.construction, buyer_vat_payer);
  if (category == core::VatCategory::reverse_charge) return VatKey{category, core::Decimal()};
  return VatKey{core::VatCategory::standard, entry.rate.value_or(record_rate)};
}

// A line's VAT at `key`: a zero standard rate is no VAT (set_vat).
void apply(core::InvoiceLine& line, const VatKey& key, bool seller_vat_payer) {
  // A standard key may still hold rate 0, when the record has no VAT; set_vat then picks the
  // category by whether the seller has a VAT number.
  if (key.category == core::VatCategory::standard) return set_vat(line, key.rate, seller_vat_payer);
  line.category = key.category;
  line.vat_rate = key.rate;
}

// Adds the lines of `record`, and its own VAT and total to the draft's.
void add_record_lines(store::ClosingConnection& c, InvoiceDraft& draft, const StoredWork& record) {
  const BilledWork& work = record.work;
  const VatKey record_key{core::VatCategory::standard, record.vat_rate};
  // draft.seller must be filled by now, as draft.buyer_vat_payer must be for key_of below.
  bool seller_vat_payer = !draft.seller.vat_number.empty();
  VatWeights all_items;
  VatWeights machinery_items;
  c.each_row(
      "SELECT name, unit, quantity, unit_price, catalog_id, mechanism FROM work_items WHERE work_id = ? ORDER BY id",
      {work.id}, [&](const RowView& item) {
        DraftLine line{work.id, LineSource::item, stored_text(item, 0), stored_text(item, 1), {}, std::nullopt};
        line.money.quantity = stored_number(item, 2);
        line.money.unit_price = stored_number(item, 3);
        VatKey key = key_of(entry_vat(c, item, 4), record.vat_rate, draft.buyer_vat_payer);
        apply(line.money, key, seller_vat_payer);
        // The weights use line amounts rounded to the cent: 3 × 1.234 counts as 3.70. The line
        // itself keeps its unrounded quantity and price, and gets its net amount in total_draft.
        core::Decimal amount = core::money_round(line.money.quantity * line.money.unit_price);
        weigh(all_items, key, amount);
        // Items marked as machinery work count twice, once here and once among all items, because
        // each surcharge is split over its own base.
        if (!stored_number(item, 5).is_zero()) weigh(machinery_items, key, amount);
        draft.lines.push_back(std::move(line));
      });
  // The surcharges' bases: machinery on its items, the coefficient on all.
  const VatWeights* bases[] = {&machinery_items, &all_items, nullptr};
  for (int at = 0; at < 3; ++at) {
    const core::Decimal& amount = record.surcharges[at];
    if (amount.is_zero()) continue;
    // A surcharge follows the VAT of the items it was charged on, so one surcharge may become
    // several lines. Transport has no base and goes whole to the record's rate, as does a
    // machinery surcharge when no item is marked.
    VatWeights parts = bases[at] ? split(amount, *bases[at], record_key) : VatWeights{{record_key, amount}};
    for (const auto& [key, part] : parts) {
      // Small amounts can leave empty shares: 0.01 over weights 200 and 100 gives 0.01 and 0.00,
      // and the second makes no line.
      if (part.is_zero()) continue;
      DraftLine line{work.id, SURCHARGES[at].source, SURCHARGES[at].name, "", {}, std::nullopt};
      line.money.quantity = core::Decimal::from_int(1);
      line.money.unit_price = part;
      apply(line.money, key, seller_vat_payer);
      draft.lines.push_back(std::move(line));
    }
  }
  c.each_row("SELECT description, amount FROM work_expenses WHERE work_id = ? ORDER BY id", {work.id},
             [&](const RowView& expense) {
               DraftLine line{work.id, LineSource::expense, stored_text(expense, 0), "", {}, std::nullopt};
               // Expenses have an amount only, so each is billed as quantity 1 at that price and
               // at the record's rate.
               line.money.quantity = core::Decimal::from_int(1);
               line.money.unit_price = core::money_round(stored_number(expense, 1));
               // Both conditions are needed: a zero expense with a description still gets its
               // line.
               if (line.money.unit_price.is_zero() && line.name.empty()) return;  // not a stored expense
               apply(line.money, record_key, seller_vat_payer);
               draft.lines.push_back(std::move(line));
             });
  // These are the sums the records were stored with, kept apart from the draft's own totals for
  // comparison.
  draft.records_vat = draft.records_vat + record.vat;
  draft.records_total = draft.records_total + record.total;
}

// Rounds before converting to a JSON number. Quantities, unit prices and rates are converted
// without it, to keep their decimals.
Json money(const core::Decimal& amount) { return core::fnum(core::money_round(amount)); }

// The bank details are shown for the seller only, as the one who is paid.
Json party_json(const InvoiceParty& party, bool seller) {
  Json shown{{"name", party.name},
             {"reg_number", party.reg_number},
             {"vat_number", party.vat_number},
             {"address", party.address}};
  if (seller) {
    shown["iban"] = party.iban;
    shown["bank"] = party.bank;
  }
  return shown;
}

}  // namespace

// These words go into the JSON and are read back by line_source_of, so changing one breaks texts
// written earlier. The return after the switch serves a value outside the enum.
const char* line_source_text(LineSource source) {
  switch (source) {
    case LineSource::item:
      return "item";
    case LineSource::machinery:
      return "machinery";
    case LineSource::work_coefficient:
      return "work_coefficient";
    case LineSource::transport:
      return "transport";
    case LineSource::expense:
      return "expense";
  }
  return "item";
}

// Compares with line_source_text, so the words are written in one place only. A new source must be
// added to this list too, or its word is read as unknown.
std::optional<LineSource> line_source_of(std::string_view text) {
  for (LineSource source : {LineSource::item, LineSource::machinery, LineSource::work_coefficient,
                            LineSource::transport, LineSource::expense}) {
    if (text == line_source_text(source)) return source;
  }
  return std::nullopt;
}

// Returns the ids in the order given. Every fault gets the same refusal: no array, an empty one,
// more than 500 ids, an id that is not a positive integer, or a repeated one.
std::vector<std::int64_t> billed_work_ids(const Json& body) {
  auto refuse = [] { return invalid_input(WORK_IDS_REFUSAL, "work_ids"); };
  if (!body.is_object() || !body.contains("work_ids") || !body["work_ids"].is_array()) throw refuse();
  const Json& given = body["work_ids"];
  if (given.empty() || given.size() > MAX_BILLED_WORKS) throw refuse();
  std::vector<std::int64_t> ids;
  std::set<std::int64_t> seen;
  for (const Json& id : given) {
    if (!id.is_number_integer() || id.get<std::int64_t>() <= 0) throw refuse();
    // insert() reports false for an id already seen; billing a record twice would double its
    // lines.
    if (!seen.insert(id.get<std::int64_t>()).second) throw refuse();
    ids.push_back(id.get<std::int64_t>());
  }
  return ids;
}

// work_ids must hold at least one id, which billed_work_ids ensures, because the supply dates are
// taken from the first and last record. A missing record or a second customer throws before any
// line is made.
InvoiceDraft draft_invoice(store::ClosingConnection& c, const std::vector<std::int64_t>& work_ids) {
  InvoiceDraft draft;
  draft.seller = seller_of(c);
  std::vector<StoredWork> found;
  for (std::int64_t id : work_ids) {
    std::optional<StoredWork> record = stored_work(c, id);
    if (!record) throw not_found("Darbs nav atrasts.");
    std::optional<std::int64_t> customer = customer_of(c, id);
    // The first record sets the customer and the others must equal it. No customer counts as a
    // value of its own, so records without one can be billed together but not mixed with a
    // customer's.
    if (found.empty()) {
      draft.customer_id = customer;
    } else if (customer != draft.customer_id) {
      throw invalid_input("Rēķinā var būt tikai viena klienta darbi.", "work_ids");
    }
    found.push_back(std::move(*record));
  }
  // Orders by date, then by id for records of the same day, so the lines don't depend on the order
  // of the request.
  std::sort(found.begin(), found.end(), [](const StoredWork& a, const StoredWork& b) {
    return a.work.work_date != b.work.work_date ? a.work.work_date < b.work.work_date : a.work.id < b.work.id;
  });
  // Without a customer the buyer stays empty and is treated as no VAT payer.
  if (draft.customer_id) {
    draft.buyer = buyer_of(c, *draft.customer_id);
    draft.buyer_vat_payer = buyer_vat_payer(c, *draft.customer_id);
  }
  for (const StoredWork& record : found) {
    add_record_lines(c, draft, record);
    draft.works.push_back(record.work);
  }
  // Relies on the sort above: the first and last records bound the period.
  draft.supply_from = draft.works.front().work_date;
  draft.supply_to = draft.works.back().work_date;
  total_draft(draft);
  return draft;
}

// Works on a copy of the lines' money, because total_invoice takes plain invoice lines, and then
// copies the net amounts back by index. The totals are replaced, not added to, so it can be run
// again after the lines change.
void total_draft(InvoiceDraft& draft) {
  std::vector<core::InvoiceLine> money;
  money.reserve(draft.lines.size());
  for (const DraftLine& line : draft.lines) money.push_back(line.money);
  draft.totals = core::total_invoice(money);
  for (std::size_t i = 0; i < money.size(); ++i) draft.lines[i].money.net_amount = money[i].net_amount;
}

// Without a customer both "customer_id" and "buyer" are null, which sets this case apart from a
// customer with empty details.
Json draft_json(const InvoiceDraft& draft) {
  Json works = Json::array();
  for (const BilledWork& work : draft.works) {
    works.push_back(Json{
        {"id", work.id}, {"document_id", work.document_id}, {"work_date", work.work_date}, {"address", work.address}});
  }
  Json lines = Json::array();
  for (const DraftLine& line : draft.lines) {
    lines.push_back(Json{{"work_id", line.work_id},
                         {"source", line_source_text(line.source)},
                         {"name", line.name},
                         {"unit", line.unit},
                         {"quantity", core::fnum(line.money.quantity)},
                         {"unit_price", core::fnum(line.money.unit_price)},
                         {"net_amount", money(line.money.net_amount)},
                         {"vat_category", std::string(core::vat_category_code(line.money.category))},
                         {"vat_rate", core::fnum(line.money.vat_rate)}});
  }
  Json breakdown = Json::array();
  for (const core::VatSubtotal& row : draft.totals.breakdown) {
    breakdown.push_back(Json{{"vat_category", std::string(core::vat_category_code(row.category))},
                             {"vat_rate", core::fnum(row.rate)},
                             {"taxable_amount", money(row.taxable_amount)},
                             {"tax_amount", money(row.tax_amount)}});
  }
  return Json{{"seller", party_json(draft.seller, true)},
              {"customer_id", draft.customer_id ? Json(*draft.customer_id) : Json(nullptr)},
              {"buyer", draft.customer_id ? party_json(draft.buyer, false) : Json(nullptr)},
              {"works", std::move(works)},
              {"supply_from", draft.supply_from},
              {"supply_to", draft.supply_to},
              {"lines", std::move(lines)},
              {"vat_breakdown", std::move(breakdown)},
              {"line_total", money(draft.totals.line_total)},
              {"tax_total", money(draft.totals.tax_total)},
              {"total", money(draft.totals.payable)}};
}

// Adds the comparison with the stored records to draft_json's object. The difference is the
// draft's VAT less the records': 4.21 against 4.20 shows 0.01, and a negative value means that the
// invoice charges less.
Json preview_json(const InvoiceDraft& draft) {
  Json shown = draft_json(draft);
  shown["records_vat"] = money(draft.records_vat);
  shown["records_total"] = money(draft.records_total);
  shown["vat_difference"] = money(draft.totals.tax_total - draft.records_vat);
  return shown;
}

}  // namespace korvo::api

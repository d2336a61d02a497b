// The invoice routes: the preview of records' invoice, issuing, the list,
// one invoice and its e-invoice.
#include "korvo/server/api/invoices/invoices_api.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/numbers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/invoices/einvoice_ubl.hpp"
#include "korvo/server/api/invoices/invoice_draft.hpp"
#include "korvo/server/api/invoices/invoice_store.hpp"
#include "korvo/server/store/local_time.hpp"
#include "korvo/server/store/settings.hpp"

namespace korvo::api {
namespace {

using http::Json;

constexpr const char* NOT_FOUND = "Rēķins nav atrasts.";
// Used when the body leaves payment_days out or gives null.
constexpr int DEFAULT_PAYMENT_DAYS = 14;
// The refusal text in read_issue_request spells out 365 too, so the two must change together.
constexpr int MAX_PAYMENT_DAYS = 365;

// A calendar date written YYYY-MM-DD, as a day.
std::optional<std::chrono::sys_days> day_of(std::string_view text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  char rest = 0;
  // The length and both dashes are checked first because sscanf alone would also take shorter
  // forms such as "2024-1-5".
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // The trailing %c catches leftovers: in "2024-01-1x" the day reads as 1 and the x becomes a
  // fourth value, so the count is 4 and the text is refused.
  if (std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &rest) != 3) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // The fields can be in form and still name no day: 2024-02-30 is refused here, while 2024-02-29
  // passes because 2024 is a leap year.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

// The inverse of day_of. The zero padding matters: it makes dates compare as text in calendar
// order, which owed_on relies on.
std::string text_of(std::chrono::sys_days day) {
  std::chrono::year_month_day date{day};
  char written[32];
  std::snprintf(written, sizeof written, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return written;
}

// Absent and null both give empty text. The length is taken after stripping and in code points, so
// a letter with a diacritic that is two bytes long counts as one character.
std::string text_field(const Json& body, const char* key, std::size_t longest) {
  if (!body.contains(key) || body[key].is_null()) return "";
  if (!body[key].is_string()) throw invalid_input(std::string("Laukā \"") + key + "\" jābūt tekstam.", key);
  std::string value = text::strip(body[key].get_ref<const std::string&>());
  if (text::code_points(value) > longest) {
    throw invalid_input(std::string("Lauks \"") + key + "\" ir garāks par " + std::to_string(longest) + " zīmēm.", key);
  }
  return value;
}

// The checked body of an issuing request. Its head has dates, references and note but no number
// yet; issue_invoice fills that in. With rebill set, records that are already on an invoice may be
// billed again.
struct IssueRequest {
  std::vector<std::int64_t> work_ids;
  EInvoiceHead head;
  bool rebill = false;
};

// The date part, the first ten characters, of the same clock text that is stored as created_at.
std::string today() { return store::now().substr(0, 10); }

// The body's date `key` (YYYY-MM-DD), today when absent.
std::string date_of(const Json& body, const char* key, const char* refusal) {
  std::string date = today();
  if (body.contains(key) && !body[key].is_null()) {
    // A value that isn't text becomes empty text, which day_of refuses by its length, so wrong
    // types and wrong dates share one refusal.
    date = body[key].is_string() ? text::strip(body[key].get_ref<const std::string&>()) : "";
    if (!day_of(date)) throw invalid_input(refusal, key);
  }
  return date;
}

// Shared by invoices and credit notes, so both default to today and refuse with the same text.
std::string issue_date_of(const Json& body) {
  return date_of(body, "issue_date", "Rēķina datumam jābūt YYYY-MM-DD formātā.");
}

// What is still owed on an invoice: its total less its credit notes and
// payments, and the state that follows.
struct Owed {
  // Worked out on demand and never written to the invoice row, so a new payment, a new credit note
  // or the passing of the due date shows at the next read.
  core::Decimal credited;
  core::Decimal paid;
  core::Decimal due;
  const char* status = "open";
};

// The first matching state wins, in the order paid, overdue, partly_paid, open. With a total of
// 121.00, credit notes of 21.00 and payments of 40.00, 60.00 is due: partly_paid until the due
// date has passed, overdue after it.
Owed owed_on(store::ClosingConnection& c, const StoredInvoice& invoice) {
  Owed owed;
  // A credit note's lines are copies of the invoice's with their signs kept, so its total is
  // subtracted from the invoice's rather than added.
  for (const CreditNoteOf& note : credit_notes_of(c, invoice.id)) owed.credited = owed.credited + note.total;
  for (const Payment& payment : payments_of(c, invoice.id)) owed.paid = owed.paid + payment.amount;
  owed.due = invoice.draft.totals.payable - owed.credited - owed.paid;
  // Covers an invoice settled by credit notes alone, and one where a line is credited after
  // payment, which takes the balance below zero.
  if (owed.due <= core::Decimal()) {
    owed.status = "paid";
  } else if (!invoice.head.due_date.empty() && invoice.head.due_date < today()) {
    owed.status = "overdue";
  } else if (!owed.paid.is_zero()) {
    owed.status = "partly_paid";
  }
  return owed;
}

// Checks everything the body alone can tell, before the database is opened. Whether the records
// exist and can be billed together is left to draft_invoice.
IssueRequest read_issue_request(const Json& body) {
  IssueRequest request;
  request.work_ids = billed_work_ids(body);
  std::string issue_date = issue_date_of(body);
  int days = DEFAULT_PAYMENT_DAYS;
  if (body.contains("payment_days") && !body["payment_days"].is_null()) {
    const Json& given = body["payment_days"];
    // A number written with a fraction, even 14.0, is refused. The range is checked on the 64-bit
    // value, so the cast to int below can't cut anything off. Zero is allowed and makes the
    // invoice due on its issue date.
    if (!given.is_number_integer() || given.get<std::int64_t>() < 0 || given.get<std::int64_t>() > MAX_PAYMENT_DAYS) {
      throw invalid_input("Apmaksas termiņam jābūt no 0 līdz 365 dienām.", "payment_days");
    }
    days = static_cast<int>(given.get<std::int64_t>());
  }
  request.head.issue_date = issue_date;
  request.head.payment_days = days;
  // Adding to a day count carries over month ends: 2024-01-25 plus 14 days gives 2024-02-08. The
  // optional is read without a check because issue_date_of gives either today or a date that
  // day_of has accepted.
  request.head.due_date = text_of(*day_of(issue_date) + std::chrono::days{days});
  request.head.buyer_reference = text_field(body, "buyer_reference", 200);
  request.head.order_reference = text_field(body, "order_reference", 200);
  request.head.note = text_field(body, "notes", 2000);
  if (body.contains("rebill")) {
    // Unlike the other optional fields, an explicit null is refused here.
    if (!body["rebill"].is_boolean()) throw invalid_input("Laukā \"rebill\" jābūt true vai false.", "rebill");
    request.rebill = body["rebill"].get<bool>();
  }
  return request;
}

// Takes the connection because credit notes and payments are not part of StoredInvoice. It must
// run in the caller's block, so that they come from the same state as the invoice.
Json invoice_json(store::ClosingConnection& c, const StoredInvoice& invoice) {
  Json shown = draft_json(invoice.draft);
  // Relies on draft_json showing the lines in the draft's order, so that index i means the same
  // line on both sides.
  for (std::size_t i = 0; i < invoice.draft.lines.size(); ++i) {
    if (invoice.draft.lines[i].credited_position) {
      shown["lines"][i]["credited_position"] = *invoice.draft.lines[i].credited_position;
    }
  }
  shown["id"] = invoice.id;
  shown["kind"] = store::invoice_kind_text(invoice.kind);
  shown["number"] = invoice.head.number;
  shown["issue_date"] = invoice.head.issue_date;
  shown["due_date"] = invoice.head.due_date;
  shown["payment_days"] = invoice.head.payment_days;
  shown["buyer_reference"] = invoice.head.buyer_reference;
  shown["order_reference"] = invoice.head.order_reference;
  shown["notes"] = invoice.head.note;
  shown["created_at"] = invoice.created_at;
  // A credit note shows what it corrects; an invoice shows its credit notes, its payments and the
  // balance. A credit note has no balance or status of its own.
  if (invoice.kind == store::InvoiceKind::credit_note) {
    shown["corrects_invoice_id"] = invoice.corrects_invoice_id ? Json(*invoice.corrects_invoice_id) : Json(nullptr);
    shown["corrects_number"] = invoice.head.corrected_number;
  } else {
    Json notes = Json::array();
    for (const CreditNoteOf& note : credit_notes_of(c, invoice.id)) {
      Json positions = Json::array();
      for (std::int64_t position : note.positions) positions.push_back(position);
      notes.push_back(Json{{"id", note.id},
                           {"number", note.number},
                           {"total", core::fnum(note.total)},
                           {"positions", std::move(positions)}});
    }
    shown["credit_notes"] = std::move(notes);
    Json payments = Json::array();
    for (const Payment& payment : payments_of(c, invoice.id)) {
      payments.push_back(Json{{"id", payment.id},
                              {"paid_on", payment.paid_on},
                              {"amount", core::fnum(payment.amount)},
                              {"note", payment.note}});
    }
    shown["payments"] = std::move(payments);
    Owed owed = owed_on(c, invoice);
    shown["credited"] = core::fnum(owed.credited);
    shown["paid"] = core::fnum(owed.paid);
    shown["due"] = core::fnum(owed.due);
    shown["status"] = owed.status;
  }
  return shown;
}

// The positions a credit note credits: those of the body's "positions"
// (distinct, at least one), or every line of the invoice.
std::vector<std::int64_t> credited_positions(const Json& body, const StoredInvoice& invoice) {
  std::vector<std::int64_t> positions;
  if (!body.contains("positions") || body["positions"].is_null()) {
    // Positions count from 1, as stored. Lines credited earlier are included too, and
    // post_credit_note then refuses the request as a conflict.
    for (std::size_t i = 1; i <= invoice.draft.lines.size(); ++i) positions.push_back(static_cast<std::int64_t>(i));
    return positions;
  }
  const Json& given = body["positions"];
  auto refuse = [] { return invalid_input("Norādi kredītrēķina rindas: dažādus rēķina rindu numurus.", "positions"); };
  if (!given.is_array() || given.empty()) throw refuse();
  std::set<std::int64_t> seen;
  for (const Json& position : given) {
    // insert reports false for a number already seen, so [2, 2] is refused along with anything
    // that isn't a whole number.
    if (!position.is_number_integer() || !seen.insert(position.get<std::int64_t>()).second) throw refuse();
    std::int64_t at = position.get<std::int64_t>();
    if (at < 1 || at > static_cast<std::int64_t>(invoice.draft.lines.size())) {
      throw invalid_input("Rēķinā nav " + std::to_string(at) + ". rindas.", "positions");
    }
    positions.push_back(at);
  }
  // The credit note's lines follow the invoice's order whatever order was asked for: [3, 1]
  // becomes 1, 3.
  std::sort(positions.begin(), positions.end());
  return positions;
}

}  // namespace

// Goes through the same draft_invoice as issuing, but takes no number, stores nothing and doesn't
// look for earlier billings.
void post_invoice_preview(const store::Database& db, http::H& h, const http::RouteParams&, const Json& body) {
  std::vector<std::int64_t> ids = billed_work_ids(body);
  Json draft = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();  // every record as one committed state shows it
    return preview_json(draft_invoice(c, ids));
  });
  h.send_json(draft);
}

// Issues from the records as they stand inside the write block, not from figures the client saw in
// a preview, so the amounts differ if a record was changed in between.
void post_invoice(const store::Database& db, http::H& h, const http::RouteParams&, const Json& body) {
  IssueRequest request = read_issue_request(body);
  Json issued = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();  // the records as billed and the series' next number: one state
    // Checked after begin_write, in the same block that inserts the invoice. The conflict names
    // just the first earlier billing; the client can repeat the request with rebill set to true.
    if (!request.rebill) {
      std::vector<EarlierBilling> earlier = earlier_billings(c, request.work_ids);
      if (!earlier.empty()) {
        throw Error("Darbs " + earlier.front().document_id + " jau ir rēķinā " + earlier.front().number +
                        ". Izrakstīt vēlreiz?",
                    ErrorKind::conflict, "work_ids");
      }
    }
    InvoiceDraft draft = draft_invoice(c, request.work_ids);
    // The series depends on the year of the issue date, not of today: an invoice dated 2024-12-31
    // passes "2024" even if it is issued in January.
    std::string prefix = store::default_series_prefix(
        store::InvoiceKind::invoice, store::setting(c, "installation_code"), request.head.issue_date.substr(0, 4));
    return invoice_json(c, issue_invoice(c, store::InvoiceKind::invoice, prefix, draft, request.head));
  });
  h.send_json(issued, 201);
}

// Status and balance are not columns, so each invoice is read whole and filtered here rather than
// in SQL. The cost grows with the number of stored invoices, with several queries for each.
void get_invoices(const store::Database& db, http::H& h, const http::RouteParams&, const Json&) {
  std::optional<std::int64_t> customer;
  if (std::optional<std::string> given = h.query_param("customer_id")) {
    auto number = core::read_whole_number(text::strip(*given), {.sign = false});
    // A number too large for 64 bits gives no value and is refused like text that is no number.
    customer = number ? number->to_int64() : std::nullopt;
    if (!customer) throw invalid_input("Nederīgs customer_id parametrs.");
  }
  std::optional<std::string> status = h.query_param("status");
  // The first four are the states owed_on gives; "unpaid" is a filter of its own that takes in all
  // of them but "paid".
  constexpr const char* STATUSES[] = {"open", "partly_paid", "paid", "overdue", "unpaid"};
  if (status && std::find(std::begin(STATUSES), std::end(STATUSES), *status) == std::end(STATUSES)) {
    throw invalid_input("Nederīgs status parametrs: open, partly_paid, paid, overdue vai unpaid.");
  }
  Json answer = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    // The ids are gathered before any invoice is read, so read_invoice's queries don't run inside
    // this one. The highest id comes first.
    std::vector<std::int64_t> ids;
    c.each_row("SELECT id FROM invoices ORDER BY id DESC", {},
               [&](const store::RowView& row) { ids.push_back(row.integer(0)); });
    Json rows = Json::array();
    std::int64_t unpaid_count = 0;
    std::int64_t overdue_count = 0;
    core::Decimal unpaid_due;
    core::Decimal overdue_due;
    for (std::int64_t id : ids) {
      std::optional<StoredInvoice> invoice = read_invoice(c, id);
      // An invoice without a customer never matches a customer filter. Skipping here also leaves
      // the invoice out of the counts and sums, which therefore cover the chosen customer alone.
      if (!invoice || (customer && invoice->draft.customer_id != customer)) continue;
      Json row{{"id", id},
               {"kind", store::invoice_kind_text(invoice->kind)},
               {"number", invoice->head.number},
               {"issue_date", invoice->head.issue_date},
               {"due_date", invoice->head.due_date},
               {"customer_id", invoice->draft.customer_id ? Json(*invoice->draft.customer_id) : Json(nullptr)},
               {"buyer_name", invoice->draft.buyer.name},
               {"total", core::fnum(invoice->draft.totals.payable)}};
      // Stays empty for a credit note, which the filter below uses to tell it from an invoice.
      std::string state;
      if (invoice->kind == store::InvoiceKind::invoice) {
        Owed owed = owed_on(c, *invoice);
        row["due"] = core::fnum(owed.due);
        row["status"] = owed.status;
        state = owed.status;
        // Overdue invoices count in both sums: with 60.00 open and 40.00 overdue, unpaid shows 2
        // and 100.00, overdue 1 and 40.00.
        if (state != "paid") {
          ++unpaid_count;
          unpaid_due = unpaid_due + owed.due;
        }
        if (state == "overdue") {
          ++overdue_count;
          overdue_due = overdue_due + owed.due;
        }
      }
      // Decides the row alone; the sums above are already taken, so they stay the same whichever
      // status is asked for. Credit notes are listed only when no status is given, as their empty
      // state matches none of the filters.
      bool listed = !status || *status == state || (*status == "unpaid" && !state.empty() && state != "paid");
      if (listed) rows.push_back(std::move(row));
    }
    return Json{{"invoices", std::move(rows)},
                {"unpaid", Json{{"count", unpaid_count}, {"due", core::fnum(unpaid_due)}}},
                {"overdue", Json{{"count", overdue_count}, {"due", core::fnum(overdue_due)}}}};
  });
  h.send_json(answer);
}

// Lists credit notes as well as invoices, since both store the records they concern in
// invoice_works.
void get_work_invoices(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<Json> shown;
  if (id) {
    shown = store::with_block(db, [&](store::ClosingConnection& c) -> std::optional<Json> {
      c.begin_read();
      // Tells a record that has never been billed, which gets an empty list, from an id that names
      // no record, which gets a not found error.
      if (!c.query_one("SELECT 1 FROM works WHERE id = ?", {*id})) return std::nullopt;
      Json invoices = Json::array();
      c.each_row(
          "SELECT i.id, i.kind, i.number, i.issue_date FROM invoice_works AS w JOIN invoices AS i "
          "ON i.id = w.invoice_id WHERE w.work_id = ? ORDER BY i.id",
          {*id}, [&](const store::RowView& row) {
            invoices.push_back(Json{{"id", row.integer(0)},
                                    {"kind", row.value(1)},
                                    {"number", row.value(2)},
                                    {"issue_date", row.value(3)}});
          });
      return Json{{"work_id", *id}, {"invoices", std::move(invoices)}};
    });
  }
  if (!shown) throw not_found("Darbs nav atrasts.");
  h.send_json(*shown);
}

// An id that doesn't fit the id type and one that names no invoice end in the same not found
// error.
void get_invoice(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<Json> shown;
  if (id) {
    shown = store::with_block(db, [&](store::ClosingConnection& c) -> std::optional<Json> {
      c.begin_read();
      std::optional<StoredInvoice> invoice = read_invoice(c, *id);
      if (!invoice) return std::nullopt;
      return invoice_json(c, *invoice);
    });
  }
  if (!shown) throw not_found(NOT_FOUND);
  h.send_json(*shown);
}

// Credits whole lines, never part of one. The new document is built from the stored invoice, not
// from the records, so later changes to them have no effect on it.
void post_credit_note(const store::Database& db, http::H& h, const http::RouteParams& params, const Json& body) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::string issue_date = issue_date_of(body);
  std::string note = text_field(body, "notes", 2000);
  Json issued = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();  // the credited lines and the series' next number: one state
    std::optional<StoredInvoice> invoice = id ? read_invoice(c, *id) : std::nullopt;
    if (!invoice) throw not_found(NOT_FOUND);
    if (invoice->kind != store::InvoiceKind::invoice) {
      throw invalid_input("Kredītrēķinu izraksta rēķinam, nevis kredītrēķinam.");
    }
    std::vector<std::int64_t> positions = credited_positions(body, *invoice);
    for (const CreditNoteOf& earlier : credit_notes_of(c, invoice->id)) {
      for (std::int64_t position : positions) {
        if (std::find(earlier.positions.begin(), earlier.positions.end(), position) != earlier.positions.end()) {
          throw Error("Rēķina " + std::to_string(position) + ". rinda jau ir kredītrēķinā " + earlier.number + ".",
                      ErrorKind::conflict, "positions");
        }
      }
    }
    // The copy keeps the parties as issued, and also the invoice's supply dates, which are not
    // narrowed to the credited records.
    InvoiceDraft credit = invoice->draft;
    credit.lines.clear();
    std::set<std::int64_t> credited_works;
    for (std::int64_t position : positions) {
      // Within bounds because credited_positions allows 1 up to the number of lines, and
      // read_invoice gives the lines in position order.
      DraftLine line = invoice->draft.lines[static_cast<std::size_t>(position - 1)];
      line.credited_position = position;
      credited_works.insert(line.work_id);
      credit.lines.push_back(std::move(line));
    }
    // Drops the records none of whose lines are credited, so the note isn't listed under them by
    // get_work_invoices.
    std::erase_if(credit.works, [&](const BilledWork& work) { return !credited_works.count(work.id); });
    // Needed because the copied totals are still those of the whole invoice.
    total_draft(credit);
    // Starts from the invoice's head to keep the buyer and order references. The copied number is
    // replaced when issue_invoice takes a new one; due date and payment days are emptied, as
    // nothing falls due on a credit note.
    EInvoiceHead head = invoice->head;
    head.credit_note = true;
    head.issue_date = issue_date;
    head.due_date.clear();
    head.payment_days = 0;
    head.note = note;
    head.corrected_number = invoice->head.number;
    head.corrected_issue_date = invoice->head.issue_date;
    // The kind and the note's own issue date choose the series, so a note dated in 2025 for an
    // invoice of 2024 passes "2025".
    std::string prefix = store::default_series_prefix(store::InvoiceKind::credit_note,
                                                      store::setting(c, "installation_code"), issue_date.substr(0, 4));
    return invoice_json(c, issue_invoice(c, store::InvoiceKind::credit_note, prefix, credit, head, invoice->id));
  });
  h.send_json(issued, 201);
}

// Checks the body first, then compares the amount with the balance inside the write block, since
// other payments and credit notes may have changed it.
void post_payment(const store::Database& db, http::H& h, const http::RouteParams& params, const Json& body) {
  if (!body.is_object()) throw invalid_input("Pieprasījuma saturam jābūt JSON objektam.");
  Payment payment;
  payment.paid_on = date_of(body, "paid_on", "Maksājuma datumam jābūt YYYY-MM-DD formātā.");
  payment.note = text_field(body, "note", 500);
  const char* amount_refusal = "Maksājuma summai jābūt pozitīvam skaitlim ar ne vairāk kā diviem decimāliem.";
  std::optional<core::Decimal> amount;
  if (body.contains("amount") && body["amount"].is_number()) {
    // The number is parsed from its JSON text, not from the double: 12.1 stays exactly 12.1 rather
    // than its nearest binary fraction.
    amount = core::Decimal::parse(body["amount"].dump());
  } else if (body.contains("amount") && body["amount"].is_string()) {
    amount = core::Decimal::parse(text::strip(body["amount"].get_ref<const std::string&>()));
  }
  // Rounding to cents must leave the amount unchanged: 10.5 and 10.50 pass, 10.505 is refused.
  // Zero and negative amounts are refused as well.
  if (!amount || !amount->is_finite() || *amount <= core::Decimal() || core::money_round(*amount) != *amount) {
    throw invalid_input(amount_refusal, "amount");
  }
  payment.amount = core::money_round(*amount);
  std::optional<std::int64_t> id = params.id_if_fits();
  Json shown = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();
    std::optional<StoredInvoice> invoice = id ? read_invoice(c, *id) : std::nullopt;
    if (!invoice) throw not_found(NOT_FOUND);
    if (invoice->kind != store::InvoiceKind::invoice) throw invalid_input("Maksājumu reģistrē rēķinam.");
    Owed owed = owed_on(c, *invoice);
    // Paying exactly what is due is allowed and turns the status to paid. On an invoice with
    // nothing left to pay, any amount is refused.
    if (payment.amount > owed.due) {
      throw invalid_input(
          "Maksājums pārsniedz neapmaksāto summu " + core::money_round(owed.due).to_sci_string() + " EUR.", "amount");
    }
    add_payment(c, invoice->id, payment);
    // The invoice was read before the payment was added, but invoice_json queries the payments
    // again, so the answer includes the new payment and the reduced balance.
    return invoice_json(c, *invoice);
  });
  h.send_json(shown, 201);
}

// Serves credit notes too: read_invoice sets the head's credit_note flag and the corrected
// invoice's number and date.
void get_invoice_einvoice(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<StoredInvoice> invoice;
  if (id) {
    invoice = store::with_block(db, [&](store::ClosingConnection& c) {
      c.begin_read();
      return read_invoice(c, *id);
    });
  }
  if (!invoice) throw not_found(NOT_FOUND);
  // Built after the database block has ended, from the stored copy alone, so it needs no
  // connection.
  std::string document = einvoice_document(invoice->draft, invoice->head);
  h.send_bytes(std::move(document), "application/xml; charset=utf-8", invoice->head.number + ".xml");
}

}  // namespace korvo::api

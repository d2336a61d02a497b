// The signature routes: listing with staleness, signing, removal and the
// SVG of one signature.
#include "korvo/server/api/signatures/signatures_api.hpp"

#include <array>
#include <optional>
#include <string>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "korvo/server/api/request/request_values.hpp"
#include "korvo/server/document_rules/document_fields.hpp"
#include "korvo/server/document_rules/signature_image.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

using http::Json;
using rules::read_signature_image;
using rules::signature_svg;
using rules::SignatureImage;

constexpr const char* NO_RECORD = "Darbs nav atrasts.";
constexpr const char* NO_SIGNATURE = "Paraksts nav atrasts.";

// The id of a GET path; an id beyond 64 bits names nothing either.
std::int64_t work_id_of(const http::RouteParams& params) {
  std::optional<std::int64_t> id = params.id_if_fits();
  if (!id) throw not_found(NO_RECORD);
  return *id;
}

// The signature id of the path's <name> segment.
std::int64_t signature_id_of(const http::RouteParams& params) {
  auto number = core::read_whole_number(params.name, {.sign = false});
  auto id = number ? number->to_int64() : std::nullopt;
  if (!id) throw not_found(NO_SIGNATURE);
  return *id;
}

// What a signature is given for: the record's revision and the customer it
// names (null: none).
struct SignedState {
  std::int64_t revision;
  Json customer_id;
};

std::optional<SignedState> current_state(store::ClosingConnection& c, std::int64_t work_id) {
  // The inner SELECT gives null for a record without a customer row, so the record itself is still
  // found.
  auto work = c.query_one(
      "SELECT revision, (SELECT customer_id FROM work_customers WHERE work_id = works.id) AS customer_id "
      "FROM works WHERE id = ?",
      {work_id});
  // A record whose revision is not an integer is treated like a missing one, since staleness could
  // not be judged against it.
  if (!work || !work->at("revision").is_number_integer()) return std::nullopt;
  return SignedState{work->at("revision").get<std::int64_t>(), work->at("customer_id")};
}

// The stored image read back by the rules it was stored under; nullopt for
// one that does not read (a hand-edited import).
std::optional<SignatureImage> stored_image(const Json& row) {
  try {
    // Rebuilds the shape of a POST body, so that read_signature_image judges stored and incoming
    // images alike. The strokes are kept as JSON text and must be parsed before they take the
    // place of the null.
    Json body{{"width", row.at("width")}, {"height", row.at("height")}, {"strokes", nullptr}};
    const Json& strokes = row.at("strokes");
    if (!strokes.is_string()) return std::nullopt;
    body["strokes"] = json::parse(strokes.get_ref<const std::string&>());
    return read_signature_image(body);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The signature as the routes show it: a signature is stale once the
// record has changed since, or names another customer (or none) than when it
// was given ("customer_changed").
Json signature_object(Json row, const SignedState& now) {
  // Read before the next line overwrites "strokes", which still holds the stored text here.
  std::optional<SignatureImage> image = stored_image(row);
  row["strokes"] = image ? std::move(image->strokes) : Json(nullptr);
  const Json& given_for = row.at("revision");
  // A signature given for revision 3 is stale when the record is at 5. A stored revision that is
  // not an integer counts as changed.
  bool revision_changed = !given_for.is_number_integer() || given_for.get<std::int64_t>() != now.revision;
  auto found = row.find("customer_id");
  // Compared as JSON values, so null equals null: no customer then and none now is no change.
  // Customer 7 then and none now is a change, and makes the signature stale even at the same
  // revision.
  bool customer_changed = (found == row.end() ? Json(nullptr) : *found) != now.customer_id;
  row["stale"] = revision_changed || customer_changed;
  row["customer_changed"] = customer_changed;
  return row;
}

std::string role_of(const Json& body) { return rules::checked_signature_role(values::member_text(body, "role")); }

}  // namespace

void get_signatures(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::int64_t work_id = work_id_of(params);
  Json answer = store::with_block(db, [&](store::ClosingConnection& c) {
    // The revision and the signatures come from one read transaction; otherwise a change to the
    // record between the two queries could give wrong "stale" flags.
    c.begin_read();
    std::optional<SignedState> now = current_state(c, work_id);
    if (!now) throw not_found(NO_RECORD);
    Json signatures = Json::array();
    // The CASE sets the order of the roles, with any other role last; the id settles ties.
    for (auto& row : c.query("SELECT * FROM signatures WHERE work_id = ? ORDER BY CASE role WHEN 'customer' THEN 0 "
                             "WHEN 'worker' THEN 1 WHEN 'firm' THEN 2 ELSE 3 END, id",
                             {work_id})) {
      signatures.push_back(signature_object(std::move(row), *now));
    }
    return Json{{"work_id", work_id}, {"current_revision", now->revision}, {"signatures", std::move(signatures)}};
  });
  h.send_json(answer);
}

// Role, name and image are checked before the block opens, so a refused body never starts a write
// transaction. A bad body is therefore reported ahead of a missing record.
void post_signature(const store::Database& db, http::H& h, const http::RouteParams& params, const Json& body) {
  std::int64_t work_id = params.id();
  std::string role = role_of(body);
  const Json* name = values::member(body, "signer_name");
  // An absent name is passed on as empty text, which leaves the refusal and its message to the one
  // check.
  std::string signer = rules::checked_signer_name(name ? *name : Json(""));
  SignatureImage image = read_signature_image(body);
  Json signature = store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_write();  // what is read here holds until the signature is stored
    std::optional<SignedState> now = current_state(c, work_id);
    if (!now) throw not_found(NO_RECORD);
    // Removing the earlier signature of the role and inserting the new one share a transaction, so
    // other connections never see the role with two signatures or briefly with none.
    c.execute("DELETE FROM signatures WHERE work_id = ? AND role = ?", {work_id, role});
    c.execute(
        "INSERT INTO signatures(work_id, role, signer_name, signed_at, revision, width, height, strokes, customer_id) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {work_id, role, signer, store::now(), now->revision, image.width, image.height,
         json::dump_compact(image.strokes), now->customer_id});
    // Read back so that the answer has the stored columns, id included, and passes through
    // signature_object like the rows of the list. last_insert_rowid must be asked before another
    // insert on this connection.
    auto row = c.query_one("SELECT * FROM signatures WHERE id = ?", {c.last_insert_rowid()});
    return signature_object(std::move(*row), *now);
  });
  h.send_json(signature, 201);
}

void delete_signature(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::int64_t work_id = params.id();
  std::int64_t signature_id = signature_id_of(params);
  store::with_block(db, [&](store::ClosingConnection& c) {
    // Both ids must match, so a signature id that belongs to another record deletes nothing.
    c.execute("DELETE FROM signatures WHERE id = ? AND work_id = ?", {signature_id, work_id});
  });
  h.send_json(Json{{"ok", true}});
}

void get_signature_svg(const store::Database& db, http::H& h, const http::RouteParams& params, const Json&) {
  std::int64_t work_id = work_id_of(params);
  std::int64_t signature_id = signature_id_of(params);
  // The block only fetches the row; parsing the strokes and drawing the SVG happen after it.
  auto row = store::with_block(db, [&](store::ClosingConnection& c) {
    return c.query_one("SELECT * FROM signatures WHERE id = ? AND work_id = ?", {signature_id, work_id});
  });
  if (!row) throw not_found(NO_SIGNATURE);
  std::optional<SignatureImage> image = stored_image(*row);
  // The list can show an unreadable image as null strokes, but here the image is the whole answer,
  // so the request fails.
  if (!image) throw internal_error("Paraksta attēlu neizdevās nolasīt.");
  h.send_bytes(signature_svg(*image), "image/svg+xml; charset=utf-8");
}

}  // namespace korvo::api

// The routing table: every route of the service, in the order each method
// tries them. Body::json rows read the request body before their path is
// tested, so an unknown POST or PUT path with a malformed body answers 400.
#include "korvo/server/routes/routes.hpp"

#include "korvo/server/api/catalog/catalog_api.hpp"
#include "korvo/server/api/customers/customers_api.hpp"
#include "korvo/server/api/data_safety/data_safety_api.hpp"
#include "korvo/server/api/firm/firm_api.hpp"
#include "korvo/server/api/invoices/invoices_api.hpp"
#include "korvo/server/api/qr/qr_api.hpp"
#include "korvo/server/api/reference/reference_api.hpp"
#include "korvo/server/api/signatures/signatures_api.hpp"
#include "korvo/server/api/works/work_dashboard.hpp"
#include "korvo/server/api/works/work_page.hpp"
#include "korvo/server/api/works/works_api.hpp"
#include "korvo/server/http/cookie.hpp"
#include "korvo/server/pages/page_routes.hpp"
#include "korvo/server/routes/typed_routes.hpp"

namespace korvo {
namespace {

using http::Body;
using http::FailureRule;
using http::Json;
using http::Route;
using http::RouteParams;

// A route handler that calls `route` with `context` first: the area's
// functions name what they need (the database, the folders) as their first
// parameter, and the table hands it over.
template <class Context, class Route>
http::RouteHandler bind_first(const Context& context, Route route) {
  // The handler keeps a reference, not a copy, so `context` must outlive every copy of the
  // handler. In this table that is the ServiceConfig, which make_server keeps alive in a
  // shared_ptr.
  return
      [&context, route](http::H& h, const RouteParams& params, const Json& body) { route(context, h, params, body); };
}

// The form for shared contexts: the handler holds its own shared_ptr, so the object lives as long
// as any handler using it, even after build_routes has returned. It is chosen over the one above
// only for a shared_ptr to const, which is why build_routes makes its objects with
// make_shared<const ...>; a pointer to a non-const type would go to the reference form and refer
// to a short-lived pointer.
template <class Context, class Route>
http::RouteHandler bind_first(std::shared_ptr<const Context> context, Route route) {
  return
      [context, route](http::H& h, const RouteParams& params, const Json& body) { route(*context, h, params, body); };
}

http::RouteHandler typed_put_handler(const std::shared_ptr<const store::Database>& db,
                                     const routes::TypedStep& update) {
  // Both captures are copies: `update` comes in by reference and may be a temporary made from a
  // function name in the table, gone long before the first request.
  return [db, update](http::H& h, const RouteParams& params, const Json& body) {
    routes::typed_put(*db, h, params, body, update);
  };
}

http::RouteHandler typed_delete_handler(const std::shared_ptr<const store::Database>& db, const std::string& table,
                                        const routes::TypedStep& step) {
  // Table name and step are copied for the same reason. The JSON parameter has no name because the
  // DELETE rows read no body.
  return [db, table, step](http::H& h, const RouteParams& params, const Json&) {
    routes::typed_delete(*db, h, params, table, step);
  };
}

// Builds the objects the handlers share, then small helpers that bind a route function to one of
// them, then the table itself. Handlers reach `config` by reference and everything else through
// shared pointers, so the caller has to keep `config` alive for as long as the returned routes or
// any copies of them are in use.
std::vector<Route> build_routes(const ServiceConfig& config) {
  // One Database object serves all handlers made here and is also passed to the shared reads, the
  // creations, the work pages and the QR route. It is const, so the route functions get only const
  // access to it.
  auto db = std::make_shared<const store::Database>(config.db());
  // Captures by reference on purpose: bind_first then refers to the caller's ServiceConfig itself.
  // Capturing a copy would leave the handlers pointing into this local lambda, which ends with the
  // function.
  auto with_config = [&config](auto route) { return bind_first(config, route); };
  // Made once per table, so the shared assets, the index page and the static files use the same
  // store of compressed copies.
  auto files = std::make_shared<const pages::PageFiles>(config);
  auto with_files = [files](auto route) { return bind_first(files, route); };
  auto with_db = [db](auto route) { return bind_first(db, route); };
  // The bootstrap, works and dashboard rows are all given this one object; making one for each row
  // would leave them nothing in common but the database.
  auto reads = std::make_shared<const api::SharedReads>(db);
  auto with_reads = [reads](auto route) { return bind_first(reads, route); };
  auto creates = std::make_shared<const api::WorkCreates>(db);
  // This variable has the name of the namespace, yet pages::get_index and the like below still
  // work: a name before "::" is looked up among namespaces, types and templates only, not
  // variables.
  auto pages = std::make_shared<const api::WorkPages>(db);
  auto qr = std::make_shared<const api::QrRoute>(db);
  auto put_typed = [db](const routes::TypedStep& update) { return typed_put_handler(db, update); };
  // With no step given, typed_delete receives an empty one; among the rows below only "objects"
  // relies on that.
  auto delete_typed = [db](const std::string& table, const routes::TypedStep& step = nullptr) {
    return typed_delete_handler(db, table, step);
  };
  // Order matters within a method: "/api/works/page" stands ahead of "/api/works/<id>", so the
  // fixed path is tried before the one with a parameter. A new fixed path that a parameter could
  // also match belongs above that row. After the handler a row may give its own path test, a
  // failure rule and a body plan; nullptr fills the path test where only a later field is needed.
  // The first row has an empty pattern and depends on its path test. The import row alone is
  // Body::own, with a plan made from the request's head and the configuration.
  return {
      // Pages.
      {"GET", "", Body::none, with_files(pages::get_shared_asset), pages::is_shared_asset_path},
      {"GET", "/", Body::none, with_files(pages::get_index)},
      {"GET", "/static/<rest>", Body::none, with_files(pages::get_static)},
      // API reads.
      {"GET", "/api/bootstrap", Body::none, with_reads(api::get_bootstrap)},
      {"GET", "/api/workers", Body::none, with_db(api::get_workers), nullptr, FailureRule::refuses_query},
      {"GET", "/api/catalog_groups", Body::none, with_db(api::get_catalog_groups)},
      {"GET", "/api/catalog", Body::none, with_db(api::get_catalog)},
      {"GET", "/api/works", Body::none, with_reads(api::works)},
      {"GET", "/api/backups", Body::none, with_config(data_safety::get_backups)},
      {"GET", "/api/automatic-backups", Body::none, with_config(data_safety::get_automatic_backups)},
      {"GET", "/api/export", Body::none, with_config(data_safety::get_export)},
      {"GET", "/api/works/page", Body::none, bind_first(pages, api::get_work_page), nullptr,
       FailureRule::refuses_query},
      {"GET", "/api/dashboard", Body::none, with_reads(api::get_dashboard), nullptr, FailureRule::refuses_query},
      {"GET", "/api/works/<id>/qr", Body::none, bind_first(qr, api::get_work_qr), nullptr, FailureRule::all_400},
      {"GET", "/api/refusals", Body::none, api::get_refusals},
      {"GET", "/api/works/<id>", Body::none, with_db(api::get_work)},
      // Creation and actions.
      {"POST", "/api/import", Body::own, with_config(data_safety::post_import), nullptr, FailureRule::by_method,
       [&config](const http::RequestHead& head) { return data_safety::import_body_plan(config, head); }},
      {"POST", "/api/backups", Body::none, with_config(data_safety::post_backups)},
      {"POST", "/api/backups/<name>/restore", Body::none, with_config(data_safety::post_backup_restore)},
      {"POST", "/api/automatic-backups/<name>/restore", Body::none,
       with_config(data_safety::post_automatic_backup_restore)},
      {"POST", "/api/settings", Body::json, with_db(api::post_settings)},
      {"POST", "/api/profile", Body::json, with_db(api::post_profile)},
      {"POST", "/api/objects", Body::json, with_db(api::post_objects)},
      {"POST", "/api/workers", Body::json, with_db(api::post_workers)},
      {"POST", "/api/catalog_groups", Body::json, with_db(api::post_catalog_groups)},
      {"POST", "/api/catalog", Body::json, with_db(api::post_catalog)},
      {"POST", "/api/works", Body::json, bind_first(creates, api::save_work)},
      {"POST", "/api/calculate", Body::json, with_db(api::calculate)},
      // Changes.
      {"PUT", "/api/works/<id>", Body::json, with_db(api::update_work)},
      {"PUT", "/api/objects/<id>", Body::json, put_typed(api::update_object)},
      {"PUT", "/api/workers/<id>", Body::json, put_typed(api::update_worker)},
      {"PUT", "/api/catalog/<id>", Body::json, put_typed(api::update_catalog_entry)},
      {"PUT", "/api/catalog_groups/<id>", Body::json, put_typed(api::update_catalog_group)},
      // Deletions.
      {"DELETE", "/api/backups/<name>", Body::none, with_config(data_safety::delete_backup)},
      {"DELETE", "/api/automatic-backups/<name>", Body::none, with_config(data_safety::delete_automatic_backup)},
      {"DELETE", "/api/objects/<id>", Body::none, delete_typed("objects")},
      {"DELETE", "/api/workers/<id>", Body::none, delete_typed("workers", api::delete_worker_step)},
      {"DELETE", "/api/catalog/<id>", Body::none, delete_typed("catalog", api::delete_catalog_entry_step)},
      {"DELETE", "/api/catalog_groups/<id>", Body::none,
       delete_typed("catalog_groups", api::delete_catalog_group_step)},
      {"DELETE", "/api/works/<id>", Body::none, delete_typed("works", api::delete_work_step)},
      // The customer's document: the firm's details, the customer register, a record's customer and
      // signatures. Routes of our own: a refusal answers the field it is about too.
      {"GET", "/api/firm", Body::none, with_db(api::get_firm)},
      {"PUT", "/api/firm", Body::json, with_db(api::put_firm), nullptr, FailureRule::names_field},
      {"GET", "/api/customers", Body::none, with_db(api::get_customers), nullptr, FailureRule::refuses_query},
      {"GET", "/api/customers/<id>", Body::none, with_db(api::get_customer)},
      {"POST", "/api/customers", Body::json, with_db(api::post_customer), nullptr, FailureRule::names_field},
      {"PUT", "/api/customers/<id>", Body::json, put_typed(api::update_customer), nullptr, FailureRule::names_field},
      {"DELETE", "/api/customers/<id>", Body::none, delete_typed("customers", api::delete_customer_step)},
      {"PUT", "/api/customers/<id>/objects", Body::json, with_db(api::put_customer_objects), nullptr,
       FailureRule::names_field},
      {"GET", "/api/customers/<id>/vat", Body::none, with_db(api::get_customer_vat)},
      {"PUT", "/api/customers/<id>/vat", Body::json, with_db(api::put_customer_vat), nullptr, FailureRule::names_field},
      {"GET", "/api/objects/<id>/customer", Body::none, with_db(api::get_object_customer)},
      {"GET", "/api/works/<id>/customer", Body::none, with_db(api::get_work_customer)},
      {"PUT", "/api/works/<id>/customer", Body::json, with_db(api::put_work_customer), nullptr,
       FailureRule::names_field},
      {"GET", "/api/works/<id>/signatures", Body::none, with_db(api::get_signatures)},
      {"GET", "/api/works/<id>/signatures/<name>/svg", Body::none, with_db(api::get_signature_svg)},
      {"POST", "/api/works/<id>/signatures", Body::json, with_db(api::post_signature), nullptr,
       FailureRule::names_field},
      {"DELETE", "/api/works/<id>/signatures/<name>", Body::none, with_db(api::delete_signature)},
      // Invoices.
      {"POST", "/api/invoices/preview", Body::json, with_db(api::post_invoice_preview), nullptr,
       FailureRule::names_field},
      {"POST", "/api/invoices", Body::json, with_db(api::post_invoice), nullptr, FailureRule::names_field},
      {"GET", "/api/invoices", Body::none, with_db(api::get_invoices), nullptr, FailureRule::refuses_query},
      {"GET", "/api/invoices/<id>", Body::none, with_db(api::get_invoice)},
      {"GET", "/api/works/<id>/invoices", Body::none, with_db(api::get_work_invoices)},
      {"GET", "/api/catalog/<id>/vat", Body::none, with_db(api::get_catalog_vat)},
      {"PUT", "/api/catalog/<id>/vat", Body::json, with_db(api::put_catalog_vat), nullptr, FailureRule::names_field},
      {"GET", "/api/catalog_groups/<id>/vat", Body::none, with_db(api::get_catalog_group_vat)},
      {"PUT", "/api/catalog_groups/<id>/vat", Body::json, with_db(api::put_catalog_group_vat), nullptr,
       FailureRule::names_field},
      {"POST", "/api/invoices/<id>/payments", Body::json, with_db(api::post_payment), nullptr,
       FailureRule::names_field},
      {"POST", "/api/invoices/<id>/credit-notes", Body::json, with_db(api::post_credit_note), nullptr,
       FailureRule::names_field},
      // What the e-invoice lacks is a refusal of the request, answered 400.
      {"GET", "/api/invoices/<id>/einvoice", Body::none, with_db(api::get_invoice_einvoice), nullptr,
       FailureRule::refuses_query},
  };
}

}  // namespace

// The routes refer to `config` without owning it, so the caller must keep it alive while using the
// table; passing a temporary would leave the handlers with a dangling reference. make_server calls
// build_routes itself and ties the two lifetimes together.
std::vector<Route> route_table(const ServiceConfig& config) { return build_routes(config); }

// Takes the configuration by value, so the caller's object may go away once this returns. Binding
// happens in the ThreadedServer constructor, whose std::system_error passes through to the caller;
// serving starts only when the caller runs serve_forever().
std::unique_ptr<http::ThreadedServer> make_server(ServiceConfig config, std::uint16_t port,
                                                  const std::optional<RequestSecret>& secret) {
  // The configuration and the routes live as long as the server's dispatch.
  auto service = std::make_shared<const ServiceConfig>(std::move(config));
  // Built from *service and not from `config`, which has been moved from and ends with this
  // function. The object behind the shared_ptr does not move, so the references inside the
  // handlers stay valid when the pointer is copied.
  auto routes = std::make_shared<const std::vector<Route>>(build_routes(*service));
  // The server gets two callbacks over one table: the first answers a request on a worker thread,
  // the second decides from the head alone how its body is read. Workers run at the same time, so
  // the table is const and is not changed after this point.
  return std::make_unique<http::ThreadedServer>(
      "127.0.0.1", port,
      [service, routes, secret](http::H& h) {
        // Without a secret every request goes on to the routes. With one, the cookie is required
        // for pages and static files as well as for the API, and the check comes before any route
        // is looked up, so an unknown path without the cookie gets 403 and not 404.
        if (secret && !http::carries_cookie(h, secret->cookie_name, secret->value)) {
          // API callers get the message through send_error, other paths the error page. The slash
          // at the end is part of the test, so "/api" alone counts as a page.
          if (h.path().starts_with("/api/")) {
            h.send_error(403, NO_SECRET_MESSAGE);
          } else {
            h.send_error_page(403);
          }
          // The request has been answered by now; going on to dispatch would answer it a second
          // time.
          return;
        }
        // `routes` is captured as a shared_ptr, so the table lives as long as this callback.
        // `service` is not named in the body, but its capture has to stay: it keeps alive the
        // configuration that the handlers refer to.
        http::dispatch(h, *routes);
      },
      http::ServerLimits{},
      [routes, secret](const http::RequestHead& head, std::uint16_t server_port) {
        // A request without the run's secret is refused before its body is read.
        if (secret && !http::carries_cookie(head, secret->cookie_name, secret->value)) return http::BodyPlan{};
        // Uses the same table as the dispatch above, so the plan for a body comes from the same
        // rows that will handle the request. A refused request gets the default plan instead, and
        // the dispatch then answers it 403.
        return http::plan_body(head, server_port, *routes);
      });
}

}  // namespace korvo

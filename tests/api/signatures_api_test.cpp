// Signatures over a real server: signing a record stores the image with
// the signer's name, the time and the record's revision; a change of the
// record makes earlier signatures stale until they are given again; a new
// signature of a role replaces the older one; refusals of names, roles and
// images; and the SVG as Python's XML reader reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "tests/support/needed_programs.hpp"
#include "tests/support/test_service.hpp"

namespace korvo {
namespace {

using json::Json;
using testing::Response;

// Builds a body the service accepts as it stands: one stroke of two points on a pad 300 wide and
// 100 high. The clamping in ImageIsBoundedAndKeptWithinThePad and the viewBox in the SVG test rest
// on these two sizes, so changing them here changes what those tests must expect.
Json signature(const std::string& role, const std::string& name,
               const Json& strokes = Json::array({{{10, 20}, {30, 40}}})) {
  return Json{{"role", role}, {"signer_name", name}, {"width", 300}, {"height", 100}, {"strokes", strokes}};
}

// GoogleTest makes a new fixture for each test, so each starts with its own service object and one
// freshly created record at revision 1, without signatures.
class SignaturesApi : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp and keeps the test body from running, so no test goes on with
  // an empty work_.
  void SetUp() override {
    Response created = service_.post("/api/works", testing::work_request("Rīga, Brīvības iela 1"));
    ASSERT_EQ(created.status, 201);
    work_ = "/api/works/" + std::to_string(created.json()["id"].get<std::int64_t>());
  }

  // Uses EXPECT because ASSERT can only return from a void function; after a wrong status the
  // answer's body is still parsed and given back.
  Json listing() {
    Response answer = service_.get(work_ + "/signatures");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  // Leaves the status to the caller, since the tests sign both to succeed (201) and to be refused
  // (400).
  Response sign(const Json& body) { return service_.post(work_ + "/signatures", body); }

  testing::TestService service_;
  // Path of the record without a closing slash; the tests append "/signatures" or "/customer" to
  // it.
  std::string work_;
};

// One record is followed through its whole life, and each step builds on the one before: signed
// twice at revision 1, changed to revision 2, signed again by the customer only, one signature
// removed, then the record deleted.
TEST_F(SignaturesApi, SignaturesBelongToTheRevisionTheyWereGivenFor) {
  Json empty = listing();
  EXPECT_EQ(empty["current_revision"], 1);
  EXPECT_EQ(empty["signatures"], Json::array());

  // The blanks around the name are there to be trimmed; the answer must give the name without
  // them, its inner blank kept.
  Response customer = sign(signature("customer", "  Jānis Bērziņš "));
  ASSERT_EQ(customer.status, 201) << customer.body;
  Json given = customer.json();
  EXPECT_EQ(given["role"], "customer");
  EXPECT_EQ(given["signer_name"], "Jānis Bērziņš");
  EXPECT_EQ(given["revision"], 1);
  EXPECT_EQ(given["stale"], false);
  EXPECT_EQ(given["strokes"], Json::array({{{10, 20}, {30, 40}}}));
  // regex_match must cover the whole text, so a fraction of a second or a zone suffix after the
  // seconds would fail.
  EXPECT_TRUE(
      std::regex_match(given["signed_at"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")));
  ASSERT_EQ(sign(signature("worker", "Anna")).status, 201);
  Json both = listing();
  ASSERT_EQ(both["signatures"].size(), 2u);
  // Compares the whole object: the list must show a signature with the same members and values as
  // the answer to its signing.
  EXPECT_EQ(both["signatures"][0], given);
  EXPECT_EQ(both["signatures"][1]["role"], "worker");

  // The record changes: both were given for revision 1, it is at 2 now.
  ASSERT_EQ(service_.put(work_, testing::work_request("Rīga, Brīvības iela 2")).status, 200);
  Json changed = listing();
  EXPECT_EQ(changed["current_revision"], 2);
  // A change of the record marks the signatures stale but neither removes them nor moves the
  // revision they were given for.
  for (const auto& item : changed["signatures"]) {
    EXPECT_EQ(item["revision"], 1);
    EXPECT_EQ(item["stale"], true);
  }

  // Signed again: the customer's new signature replaces the old one.
  Response again = sign(signature("customer", "Jānis Bērziņš", Json::array({{{5, 5}}})));
  ASSERT_EQ(again.status, 201);
  // A new id together with an unchanged count of two shows replacement: the older customer
  // signature is gone, not listed beside the new one. The worker's stays stale, as signing again
  // renews only the role that signed.
  EXPECT_NE(again.json()["id"], given["id"]);
  Json now = listing();
  ASSERT_EQ(now["signatures"].size(), 2u);
  EXPECT_EQ(now["signatures"][0]["id"], again.json()["id"]);
  EXPECT_EQ(now["signatures"][0]["revision"], 2);
  EXPECT_EQ(now["signatures"][0]["stale"], false);
  EXPECT_EQ(now["signatures"][1]["stale"], true);

  // Removal, also of one that is gone already.
  std::string path = work_ + "/signatures/" + std::to_string(now["signatures"][1]["id"].get<std::int64_t>());
  // The second pass deletes an id that no longer exists and must get the same status and body as
  // the first, so a repeated delete is no error.
  for (int i = 0; i < 2; ++i) {
    Response removed = service_.del(path);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, R"({"ok": true})");
  }
  EXPECT_EQ(listing()["signatures"].size(), 1u);

  // The record's delete takes its signatures with it.
  ASSERT_EQ(service_.del(work_).status, 200);
  EXPECT_EQ(service_.get(work_ + "/signatures").status, 404);
}

// A signature is given for the customer the record names at the time: once
// the record names another customer, or none, the signature is stale
// although the record's own revision did not move; a customer removed from
// the register later leaves the fact with the signature.
TEST_F(SignaturesApi, SignaturesBelongToTheCustomerTheRecordNamed) {
  auto customer = [&](const std::string& name) {
    return service_.post("/api/customers", {{"name", name}}).json()["id"].get<std::int64_t>();
  };
  // Takes Json rather than an integer so that a null can be sent, which leaves the record without
  // a customer.
  auto name_customer = [&](const Json& id) {
    Response answer = service_.put(work_ + "/customer", {{"customer_id", id}});
    EXPECT_EQ(answer.status, 200) << answer.body;
  };
  std::int64_t first = customer("SIA Koks");
  std::int64_t second = customer("SIA Akmens");

  // Signed before the record names anyone, so its customer_id is null. Null counts as a state of
  // its own: this signature goes stale when a customer is named and is current again when none is.
  Response unnamed = sign(signature("firm", "Anna"));
  ASSERT_EQ(unnamed.status, 201);
  EXPECT_EQ(unnamed.json()["customer_id"], nullptr);
  name_customer(first);
  Response named = sign(signature("customer", "Jānis"));
  ASSERT_EQ(named.status, 201);
  EXPECT_EQ(named.json()["customer_id"], first);

  struct Step {
    std::string label;
    Json customer_id;  // the record's customer after the step
    bool customer_signature_stale;
    bool firm_signature_stale;
  };
  // The customer's signature holds the first id and the firm's holds null; each is stale when the
  // record's present customer differs from what it holds. Naming the second makes both stale, null
  // frees only the firm's. The last step returns to the first customer and shows that staleness is
  // a comparison with the present, not a mark that stays.
  const std::vector<Step> steps = {
      {"the customer it was given for", first, false, true},
      {"another customer", second, true, true},
      {"no customer", nullptr, true, false},
      {"the first one again", first, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    name_customer(step.customer_id);
    Json now = listing();
    // With the revision still at 1, the customer alone decides staleness in this loop, which is
    // why customer_changed below must equal stale.
    EXPECT_EQ(now["current_revision"], 1) << "the record itself did not change";
    ASSERT_EQ(now["signatures"].size(), 2u);
    // The customer comes first although the firm signed earlier, so the list does not follow the
    // order of signing.
    EXPECT_EQ(now["signatures"][0]["role"], "customer");
    EXPECT_EQ(now["signatures"][0]["stale"], step.customer_signature_stale);
    EXPECT_EQ(now["signatures"][0]["customer_changed"], step.customer_signature_stale);
    EXPECT_EQ(now["signatures"][1]["stale"], step.firm_signature_stale);
  }

  // The customer leaves the register (once no record names it): the
  // signature still knows whom it was given for.
  name_customer(second);
  ASSERT_EQ(service_.del("/api/customers/" + std::to_string(first)).status, 200);
  Json after = listing();
  // The id must outlast the customer's own row. A null here would look like a signature given
  // while no customer was named, as the firm's was.
  EXPECT_EQ(after["signatures"][0]["customer_id"], first);
  EXPECT_EQ(after["signatures"][0]["stale"], true);
}

// First one image that is accepted but corrected, then bodies that are each refused for a single
// wrong member, and last a count showing that no refused body was stored.
TEST_F(SignaturesApi, ImageIsBoundedAndKeptWithinThePad) {
  // Worked through on the 300 by 100 pad: 10.04 becomes 10, -5 becomes 0, 300.55 becomes 300, 1.25
  // rounds up to 1.3, 99.96 becomes 100 and 1e9 is cut to 100. The empty middle stroke disappears.
  Json points = Json::array(
      {Json::array({{10.04, -5}, {300.55, 20}, {1.25, 99.96}, {12, 1e9}}), Json::array(), Json::array({{7, 7}})});
  Response answer = sign(signature("firm", "SIA Korvo", points));
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(answer.json()["strokes"],
            Json::array({Json::array({{10, 0}, {300, 20}, {1.3, 100}, {12, 100}}), Json::array({{7, 7}})}))
      << "onto the pad, to a tenth, empty strokes dropped";

  // Each oversized image breaks one limit: 2001 points in a stroke, or 201 strokes. The third has
  // 11 strokes of exactly 2000 points, so both of those limits hold and only the total, 22000
  // against 20000, can refuse it.
  Json long_stroke = Json::array();
  for (int i = 0; i < 2001; ++i) long_stroke.push_back({i % 300, 1});
  Json many_strokes = Json::array();
  for (int i = 0; i < 201; ++i) many_strokes.push_back(Json::array({{1, 1}}));
  Json too_many_points = Json::array();
  for (int i = 0; i < 11; ++i) too_many_points.push_back(Json(std::vector<Json>(2000, Json::array({1, 1}))));
  // Changes one member of a good body, so that a refusal can have only that member as its cause.
  auto with = [](const std::string& key, const Json& value) {
    Json body = signature("customer", "Anna");
    body[key] = value;
    return body;
  };
  constexpr const char* SIDE =
      "Paraksta attēls nav korekts: laukuma platumam un augstumam jābūt veseliem skaitļiem "
      "no 1 līdz 4000.";
  struct Case {
    std::string label;
    Json body;
    std::string message;
  };
  // The numeric cases sit just outside the range: 4001 is one above the widest pad and 0 one below
  // the smallest height.
  const std::vector<Case> cases = {
      {"no name", with("signer_name", "  "), "Parakstītāja vārds ir obligāts."},
      {"a name that is no text", with("signer_name", 5), "Laukā \"signer_name\" jābūt tekstam."},
      {"an unknown role", with("role", "boss"), "Paraksta lomai jābūt customer, worker vai firm."},
      {"no role", with("role", ""), "Paraksta lomai jābūt customer, worker vai firm."},
      {"no width", with("width", nullptr), SIDE},
      {"a pad too wide", with("width", 4001), SIDE},
      {"a pad of no height", with("height", 0), SIDE},
      {"strokes that are no list", with("strokes", "M0 0"), "Paraksta attēls nav korekts: svītrām jābūt sarakstam."},
      {"a stroke that is no list", with("strokes", Json::array({1})),
       "Paraksta attēls nav korekts: katrai svītrai jābūt punktu sarakstam."},
      {"a point of three numbers", with("strokes", Json::array({Json::array({{1, 2, 3}})})),
       "Paraksta attēls nav korekts: katram punktam jābūt pārim [x, y]."},
      {"a point of texts", with("strokes", Json::array({Json::array({{"1", "2"}})})),
       "Paraksta attēls nav korekts: punkta koordinātām jābūt skaitļiem."},
      {"no strokes", with("strokes", Json::array()), "Paraksts ir tukšs."},
      {"empty strokes", with("strokes", Json::array({Json::array(), Json::array()})), "Paraksts ir tukšs."},
      {"a stroke too long", with("strokes", Json::array({long_stroke})),
       "Paraksta attēls nav korekts: svītrā ne vairāk kā 2000 punkti."},
      {"too many strokes", with("strokes", many_strokes), "Paraksta attēls nav korekts: ne vairāk kā 200 svītras."},
      {"too many points", with("strokes", too_many_points),
       "Paraksta attēls nav korekts: ne vairāk kā 20000 punkti kopā."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Response refused = sign(c.body);
    EXPECT_EQ(refused.status, 400) << refused.body;
    // The refusal names the member that was changed from a good body.
    std::string changed;
    // Finds the changed member by comparing with a good body, so the table need not repeat the
    // expected field name. This works only while a case differs from signature("customer", "Anna")
    // in a single member.
    Json good = signature("customer", "Anna");
    for (const auto& [key, value] : c.body.items()) {
      if (!good.contains(key) || good[key] != value) changed = key;
    }
    EXPECT_EQ(refused.json(), Json({{"error", c.message}, {"field", changed}}));
  }
  // The one signature left is the firm's from the start of the test.
  EXPECT_EQ(listing()["signatures"].size(), 1u);

  // An unknown record is answered 400 when signing but 404 when listing, and the refusal has no
  // "field", as no member of the body is at fault.
  Response no_record = service_.post("/api/works/999/signatures", signature("customer", "Anna"));
  EXPECT_EQ(no_record.status, 400);
  EXPECT_EQ(no_record.json(), Json({{"error", "Darbs nav atrasts."}}));
  EXPECT_EQ(service_.get("/api/works/999/signatures").status, 404);
}

TEST_F(SignaturesApi, SvgOfASignatureAsPythonReadsIt) {
  // A stroke of two points and one of a single point, since a lone point has no line to draw and
  // needs its own form in the path.
  Json strokes = Json::array({Json::array({{10, 20}, {30.5, 40}}), Json::array({{50, 60}})});
  Response given = sign(signature("customer", "Anna", strokes));
  ASSERT_EQ(given.status, 201);
  std::string path = work_ + "/signatures/" + std::to_string(given.json()["id"].get<std::int64_t>()) + "/svg";
  Response svg = service_.get(path);
  ASSERT_EQ(svg.status, 200);
  EXPECT_EQ(svg.header("Content-Type"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(service_.get(work_ + "/signatures/999/svg").status, 404);
  EXPECT_EQ(service_.get(work_ + "/signatures/x/svg").status, 404);

  // The route's statuses and content type are checked above this line, so those checks do not
  // depend on Python.
  KORVO_NEED_PROGRAMS("python3");
  testing::TempDir scratch;
  testing::write_file(scratch.path() / "signature.svg", svg.body);
  // The script compares only the numbers of the path, not its letters. The lone point 50 60 is
  // followed by 0 0, fitting a segment of no length, which the round line cap makes visible as a
  // dot. A failed assert ends Python with a nonzero status.
  testing::write_file(scratch.path() / "check.py", R"py(
import re, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert root.get("viewBox") == "0 0 300 100" and root.get("width") == "300", root.attrib
paths = list(root)
assert len(paths) == 1 and paths[0].tag == "{http://www.w3.org/2000/svg}path"
numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", paths[0].get("d"))]
assert numbers == [10, 20, 30.5, 40, 50, 60, 0, 0], numbers
assert paths[0].get("fill") == "none" and paths[0].get("stroke-linecap") == "round"
print("ok")
)py");
  // Standard error joins the output so that a failed assert's traceback appears in the test's
  // message.
  std::string command = "python3 '" + (scratch.path() / "check.py").string() + "' '" +
                        (scratch.path() / "signature.svg").string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // Called once the output is read to its end; the status is 0 only when Python ran through all
  // its asserts.
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace korvo

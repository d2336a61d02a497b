// The work-record reader: every refusal of a value knows its field, and
// the failures of both rules wait with their values for their own step.
#include "common_core/core/work_record_reader.hpp"

#include <gtest/gtest.h>

#include "common_core/core/calculation.hpp"

namespace korvo::core {
namespace {

using json::Json;

Json body() {
  return Json::parse(R"({"address": "Rīga", "date": "05.03.2025", "workers": ["Anna"],
    "items": [{"code": "A.1", "quantity": 1, "unit_price": 2}, {"code": "A.2", "quantity": "x", "unit_price": 3,
      "name": []}], "expenses": [{"description": 5, "amount": 1}], "notes": [1]})");
}

std::string field_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& error) {
    return error.field();
  }
  return "(no failure)";
}

TEST(WorkRecordReader, RefusalsNameTheirField) {
  struct Case {
    std::string member;
    Json value;
    std::string field;
  };
  const Case thrown[] = {
      {"address", std::string(81, 'x'), "address"},
      {"address", 5, "address"},
      {"date", "31.04.2025", "date"},
      {"workers", "Anna", "workers"},
  };
  for (const auto& c : thrown) {
    SCOPED_TRACE(c.member);
    Json changed = body();
    changed[c.member] = c.value;
    EXPECT_EQ(field_of([&] { read_work_record(changed); }), c.field);
  }

  // What the reader keeps: the calculation's failure of the second item,
  // and the storing rule's failures of the row's own notes, the second
  // item's name and the expense's description.
  WorkRecord record = read_work_record(body());
  EXPECT_EQ(std::get<std::string>(record.work_date), "2025-03-05");
  EXPECT_EQ(field_of([&] { price(record); }), "items.2.quantity");
  ASSERT_TRUE(record.stored_failure && record.items[1].stored_failure && record.expenses[0].stored_failure);
  EXPECT_EQ(record.stored_failure->field(), "notes");
  EXPECT_FALSE(record.items[0].stored_failure);
  EXPECT_EQ(record.items[1].stored_failure->field(), "items.2.name");
  EXPECT_EQ(record.expenses[0].stored_failure->field(), "expenses.1.description");
}

}  // namespace
}  // namespace korvo::core

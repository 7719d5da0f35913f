// Fields named by the user: full names, short forms, and what counts as the value typed.
#include <gtest/gtest.h>

#include "host/sheet/FieldAccess.h"

namespace kz3 {
namespace {

// Seven full names, picked so that some short forms fit one of them and others fit two: "Standby"
// and "time" each end two names, while "CO2" is inside two and ends neither. The other members are
// the same for each field, so a lookup can tell the fields apart by name alone.
std::vector<FieldInfo> Fields() {
  std::vector<FieldInfo> fields;
  for (const char* name : {"HVAC setpt: Heating: Standby", "HVAC setpt: Heating: Occupied",
                           "HVAC setpt: Cooling: Standby", "HVAC setpt: CO2 Setpoint",
                           "HVAC actual: CO2 level", "Pir: Hold time", "Pir: Quiet time"})
    fields.push_back({name, "", 0, 0, false, false, true, {}});
  return fields;
}

TEST(FieldAccess, AShortFormFitsOneFieldOrIsRefusedNamingThem) {
  const std::vector<FieldInfo> fields = Fields();
  const struct {
    const char* given;
    const char* found;  // nullptr: refused
    // Part of the refusal message to look for. Rows that find a field leave it empty, and it isn't
    // read for them.
    const char* said;
  } cases[] = {
      {"HVAC setpt: Heating: Occupied", "HVAC setpt: Heating: Occupied", ""},
      {"hvac SETPT: heating: occupied", "HVAC setpt: Heating: Occupied", ""},
      {"Heating: Occupied", "HVAC setpt: Heating: Occupied", ""},
      {"occupied", "HVAC setpt: Heating: Occupied", ""},
      {"Hold", "Pir: Hold time", ""},
      // "CO2 Setpoint" ends one name; "co2" is part of two.
      {"co2 setpoint", "HVAC setpt: CO2 Setpoint", ""},
      {"co2", nullptr, "\"HVAC setpt: CO2 Setpoint\", \"HVAC actual: CO2 level\""},
      {"Standby", nullptr, "\"HVAC setpt: Heating: Standby\", \"HVAC setpt: Cooling: Standby\""},
      {"time", nullptr, "fits more than one field"},
      {"Lux", nullptr, "no field \"Lux\""},
      {"", nullptr, "found an empty one"},
  };
  for (const auto& c : cases) {
    // A hit is an index into fields, so it means something only with this same vector.
    const Result<std::size_t> found = FindField(fields, c.given);
    if (c.found) {
      ASSERT_TRUE(found) << c.given << ": " << found.Failure().message;
      EXPECT_EQ(fields[*found].name, c.found) << c.given;
    } else {
      ASSERT_FALSE(found) << c.given;
      // A substring is enough: an ambiguous form has to list the names it fits, but the words
      // around them may change.
      EXPECT_NE(found.Failure().message.find(c.said), std::string::npos)
          << c.given << ": " << found.Failure().message;
    }
  }
}

// Equal text or equal numbers count as the same, so "1e3" matches "1000". The whole text has to be
// a number: "08:00", "21 " with its trailing space and the empty text don't match, and empty isn't
// taken for zero.
TEST(FieldAccess, ATypedValueIsShownWhenItReadsAsTheSameTextOrNumber) {
  const struct {
    const char* typed;
    const char* shown;
    bool same;
  } cases[] = {
      {"21", "21.0", true},     {"21.0", "21", true},
      {"900", "900", true},     {"Manual on", "Manual on", true},
      {"22.5", "22.0", false},  {"-5", "650.4", false},
      {"08:00", "8.00", false}, {"", "0.0", false},
      {"21 ", "21.0", false},   {"1e3", "1000", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowsTyped(c.typed, c.shown), c.same) << c.typed;
}

}  // namespace
}  // namespace kz3

// Every field of the sheet named by the words on its page, as snapshot diff and trend name them.
#include <gtest/gtest.h>

#include <map>

#include "clock/Clock.h"
#include "host/sheet/Dump.h"
#include "host/sheet/SheetFields.h"

namespace kz3 {
namespace {

// Opens the sheet on a session and gathers the fields tab by tab. A page has to be shown before
// its fields can be collected, since FrontPage gives just the one in front. The fields are
// returned by value and used after the sheet and session are gone.
std::vector<SheetField> AllFields() {
  Clock::Instance().UseVirtual(true);
  NodeOptions options;
  options.modulePath = KZ3_MODULE_PATH;
  HostSession session("", "", options);
  EXPECT_TRUE(session.Ok()) << session.Error();
  std::vector<SheetField> fields;
  const std::string error = WithHeadlessSheet(session, [&](SheetDriver& driver, auto&) {
    const std::vector<std::string> captions = driver.TabCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i) {
      driver.ShowTab(static_cast<int>(i));
      // FrontPage may return null, in which case that tab adds no fields.
      if (const Window* page = driver.FrontPage()) CollectFields(captions[i], *page, fields);
    }
  });
  EXPECT_EQ(error, "");
  return fields;
}

TEST(SheetFields, EveryFieldIsNamedOnceByItsPagesWords) {
  const std::vector<SheetField> fields = AllFields();
  // Without a lower bound, an empty list would pass the loop below unnoticed.
  ASSERT_GT(fields.size(), 100u);
  // Points into fields, which must therefore not change while the map is in use.
  std::map<std::string, const SheetField*> byName;
  for (const SheetField& f : fields) {
    const std::string name = FieldName(f);
    // emplace refuses a name that is already there, which is how a duplicate shows up.
    EXPECT_TRUE(byName.emplace(name, &f).second) << "named twice: " << name;
    EXPECT_EQ(name.find('#'), std::string::npos) << name;
    EXPECT_FALSE(f.label.empty()) << name;
  }
  // A table's cell by row and column, a clock field by its group and label, each with its unit.
  const struct {
    const char* name;
    const char* unit;
  } kNamed[] = {
      {"Calender: Saturday: Stop 2", ""},
      {"Calender: Holiday: Start 1", ""},
      {"HVAC setpt: Heating: Occupied", "\u00B0C"},
      {"HVAC setpt: Cooling: Unoccupied", "\u00B0C"},
      {"HVAC setpt: Heat Min", "%"},
      {"Set time / date: Current time in NODE: Seconds", ""},
      {"Set time / date: Current time on PC: Year", ""},
      {"Sensor conf.: Humidity sensor: Offset", "RH%"},
      {"Sensor conf.: Temperature: Offset", "\u00B0C"},
      {"Night light / Near zone: Near zone: Light 3", ""},
      {"Running hours: Light 2: Resetting running hours", ""},
      {"Curtain / Outlet: Curtain: Debounce time [min]", "min"},
      {"HVAC actual: Temperatures: Room temperature", "\u00B0C"},
  };
  // A name runs from tab caption through an optional group to the label: in "HVAC setpt: Heating:
  // Occupied" the group is Heating, while "HVAC setpt: Heat Min" has none.
  for (const auto& [name, unit] : kNamed) {
    const auto at = byName.find(name);
    ASSERT_NE(at, byName.end()) << name;
    EXPECT_EQ(at->second->unit, unit) << name;
  }
}

}  // namespace
}  // namespace kz3

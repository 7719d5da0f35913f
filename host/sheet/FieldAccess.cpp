/*
 * Reads and sets a node's values by field name, working the plug-in's own sheet as a user would.
 * FindField turns a given name into one field and CheckAssignments vets the values. SetNodeFields
 * then reads the pages concerned, types, clicks Write, and reads back through a second sheet with
 * ReadNodeFields. A CallWatch gathers failures between looks, so the moment of each Take decides
 * which tab a failure is charged to.
 */
#include "host/sheet/FieldAccess.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "host/sheet/Dump.h"
#include "host/sheet/SheetFields.h"
#include "host/sheet/SheetWatch.h"

namespace kz3 {
namespace {

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for a negative char, which bytes past ASCII can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The whole text must be one finite number: "5.0" gives 5, while "5 C", " 5", "inf" and an empty
// text give nothing. The result does not depend on the locale.
std::optional<double> FieldNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

namespace {

// The tab a full name is on: the caption it starts with; -1 for none.
int TabOf(const std::vector<std::string>& captions, const std::string& name) {
  // The ": " after the caption keeps "Light 1" from claiming "Light 10: Level".
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (name.rfind(captions[i] + ": ", 0) == 0) return static_cast<int>(i);
  return -1;
}

// The pointer leads into fields and lasts only as long as that vector is unchanged.
const SheetField* Named(const std::vector<SheetField>& fields, const std::string& name) {
  for (const SheetField& f : fields)
    if (FieldName(f) == name) return &f;
  return nullptr;
}

const FieldInfo* InfoOf(const std::vector<FieldInfo>& fields, const std::string& name) {
  for (const FieldInfo& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Brings tab to the front; what failed while it came up (or since the last look).
std::string Visit(SheetDriver& driver, int tab, CallWatch& watch,
                  std::vector<ShownMessage>& messages) {
  // A tab already in front is not shown again, but failures since the last Take are still
  // collected.
  if (driver.FrontTab() != tab) driver.ShowTab(tab);
  return watch.Take(messages);
}

}  // namespace

std::vector<FieldInfo> SheetFieldList(SheetDriver& driver) {
  std::vector<FieldInfo> list;
  // Listing has to show every tab, so the one in front is remembered and put back at the end.
  const int front = driver.FrontTab();
  const std::size_t tabs = driver.TabCaptions().size();
  for (std::size_t tab = 0; tab < tabs; ++tab) {
    driver.ShowTab(static_cast<int>(tab));
    const Window* write = driver.Control(kWriteButton);
    // Decided once for the tab: where Write is absent or hidden, all its fields are marked as not
    // writable, and CheckAssignments refuses them.
    const bool writable = write != nullptr && write->visible;
    for (const SheetField& f : TabFields(driver, static_cast<int>(tab)))
      list.push_back({FieldName(f), f.unit, static_cast<int>(tab), f.id, f.radio, f.readOnly,
                      writable, f.choices});
  }
  driver.ShowTab(front);
  return list;
}

Result<std::vector<FieldInfo>> ListSheetFields(HostSession& session) {
  std::vector<FieldInfo> list;
  const std::string error = WithHeadlessSheet(
      session,
      [&](SheetDriver& driver, std::vector<ShownMessage>&) { list = SheetFieldList(driver); });
  if (!error.empty()) return Error{error};
  return list;
}

Result<std::size_t> FindField(const std::vector<FieldInfo>& fields, const std::string& given) {
  if (given.empty()) return Error{"a field needs a name, found an empty one", kExitUsage};
  const std::string wanted = Lower(given);
  // An exact name wins at once. Otherwise tails holds the names ending in the given text after a
  // caption, and parts those containing it anywhere. With "Light 1: Level" and "Light 2: Level",
  // "1: lev" finds the first as a part, while "level" fits both tails and is refused as ambiguous.
  std::vector<std::size_t> tails, parts;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = Lower(fields[i].name);
    if (name == wanted) return i;
    // The size test asks for at least one character of caption before the ": ".
    if (name.size() > wanted.size() + 2 && name.ends_with(": " + wanted)) tails.push_back(i);
    if (name.find(wanted) != std::string::npos) parts.push_back(i);
  }
  // Parts count only when no tail fits, so "level" picks "Light 1: Level" even beside "Light 1:
  // Level limit".
  const std::vector<std::size_t>& fits = tails.empty() ? parts : tails;
  if (fits.size() == 1) return fits[0];
  if (fits.empty())
    return Error{"no field \"" + given + "\" (--list-fields lists them)", kExitUsage};
  std::string names;
  for (std::size_t i = 0; i < fits.size() && i < 5; ++i)
    names += (i ? ", \"" : "\"") + fields[fits[i]].name + "\"";
  // Five names are spelled out; seven fits end in "and 2 more".
  if (fits.size() > 5) names += " and " + std::to_string(fits.size() - 5) + " more";
  return Error{"\"" + given + "\" fits more than one field: " + names, kExitUsage};
}

// "5" and "5.0" count as the same; texts that are not both numbers must match exactly, case
// included.
bool ShowsTyped(const std::string& typed, const std::string& shown) {
  if (typed == shown) return true;
  const std::optional<double> a = FieldNumber(typed), b = FieldNumber(shown);
  return a && b && *a == *b;
}

Result<std::vector<FieldReading>> ReadNodeFields(HostSession& session,
                                                 const std::vector<std::string>& names) {
  // One reading per name, in the same order: SetNodeFields pairs them with its changes by index.
  std::vector<FieldReading> readings(names.size());
  CallWatch watch(session.Site());
  const std::string error =
      WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>& messages) {
        const std::vector<std::string> captions = driver.TabCaptions();
        // What came up with the sheet belongs to the tab in front.
        std::map<int, std::string> failed{{driver.FrontTab(), watch.Take(messages)}};
        // Each tab is visited and read once, however many of the names are on it.
        std::map<int, std::vector<SheetField>> pages;
        for (std::size_t i = 0; i < names.size(); ++i) {
          FieldReading& r = readings[i];
          r.name = names[i];
          const int tab = TabOf(captions, names[i]);
          if (tab < 0) {
            r.error = "no such field";
            continue;
          }
          if (!pages.contains(tab)) {
            const std::string why = Visit(driver, tab, watch, messages);
            if (!failed.contains(tab)) failed[tab] = why;
            pages[tab] = TabFields(driver, tab);
          }
          const SheetField* f = Named(pages[tab], names[i]);
          if (f == nullptr) {
            r.error = "no such field";
            continue;
          }
          r.unit = f->unit;
          // Failures are kept by tab, not by field, so one failed call withholds the text of every
          // field asked for on that page.
          if (!failed[tab].empty()) {
            r.error = failed[tab];
            continue;
          }
          r.text = f->text;
          // A radio choice stays text even when its caption looks like a number.
          if (!f->radio) r.number = FieldNumber(f->text);
        }
      });
  if (!error.empty()) return Error{error};
  return readings;
}

// Compares with the text before the write, so it answers after a dry run too.
bool SetOutcome::Changed() const {
  return std::any_of(changes.begin(), changes.end(),
                     [](const FieldChange& c) { return !ShowsTyped(c.wanted, c.before); });
}

std::string CheckAssignments(const std::vector<FieldInfo>& fields,
                             std::vector<FieldAssignment>& assignments) {
  for (FieldAssignment& a : assignments) {
    const FieldInfo* f = InfoOf(fields, a.name);
    if (f == nullptr) return "no field \"" + a.name + "\"";
    if (f->live) return a.name + " is a live value: the node fills it";
    if (!f->writable) return a.name + ": its page has no Write";
    if (!f->radio) continue;
    std::string choices;
    // The match ignores case, then the value takes the button's own spelling, because TypeTab
    // compares exactly. Given "ON" for a button "On", the assignment becomes "On".
    for (const auto& [id, text] : f->choices) {
      if (!text.empty() && Lower(text) == Lower(a.value)) {
        a.value = text;
        choices.clear();
        break;
      }
      if (!text.empty()) choices += (choices.empty() ? "\"" : ", \"") + text + "\"";
    }
    // A match empties choices, so text left here means that none matched. A radio field with no
    // buttons is refused as well.
    if (!choices.empty() || f->choices.empty())
      return a.name + " takes one of " + choices + ", not \"" + a.value + "\"";
  }
  return {};
}

namespace {

// Types (or picks) every assignment of a tab: the radio runs first, since a choice may enable an
// edit. Empty, or why one could not be.
std::string TypeTab(SheetDriver& driver, const std::vector<FieldInfo>& fields,
                    const std::vector<FieldAssignment>& assignments, const std::vector<int>& on) {
  for (const bool radios : {true, false})
    for (const int i : on) {
      const FieldAssignment& a = assignments[static_cast<std::size_t>(i)];
      // The dereference relies on SetNodeFields having returned already for a name that is not in
      // fields.
      const FieldInfo& f = *InfoOf(fields, a.name);
      if (f.radio != radios) continue;
      int id = f.id;
      // A radio field is set by clicking the button whose caption is the value, so the button's ID
      // is looked up.
      if (f.radio)
        for (const auto& [button, text] : f.choices)
          if (text == a.value) id = button;
      const InputResult r = f.radio ? driver.Click(id) : driver.Type(id, a.value);
      if (r != InputResult::Ok) return a.name + ": " + Describe(r);
    }
  return {};
}

}  // namespace

// The wanted texts, if given, run parallel to assignments and are what the fields must show on
// read back. When wanted is empty, the value itself decides whether a page needs writing, and the
// read back is not compared.
SetOutcome SetNodeFields(HostSession& session, const std::vector<FieldInfo>& fields,
                         const std::vector<FieldAssignment>& assignments,
                         const std::vector<std::string>& wanted, bool dryRun) {
  SetOutcome out;
  CallWatch all(session.Site());  // the read back's failed calls too: a node lost there is lost
  std::map<int, std::vector<int>> byTab;  // the assignments of each tab, in tab order
  std::vector<std::string> names;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const FieldAssignment& a = assignments[i];
    const FieldInfo* f = InfoOf(fields, a.name);
    // Unknown names are caught before any sheet opens, so the node is left alone.
    if (f == nullptr) {
      out.error = "no field \"" + a.name + "\"";
      return out;
    }
    out.changes.push_back({a.name, f->unit, a.value, wanted.empty() ? a.value : wanted[i], "", ""});
    byTab[f->tab].push_back(static_cast<int>(i));
    names.push_back(a.name);
  }
  {
    // This watch covers the writing sheet only, and the block ends it before ReadNodeFields starts
    // its own on the same site.
    CallWatch watch(session.Site());
    const std::string sheetError =
        WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>& messages) {
          std::map<int, std::string> failed{{driver.FrontTab(), watch.Take(messages)}};
          // Read every page first: a node that cannot be read is not written.
          std::map<int, bool> differs;
          for (const auto& [tab, on] : byTab) {
            const std::string why = Visit(driver, tab, watch, messages);
            // A failure from opening the sheet is kept for the front tab and not replaced by the
            // result of this visit.
            if (!failed.contains(tab) || failed[tab].empty()) failed[tab] = why;
            if (!failed[tab].empty()) {
              out.error = driver.TabCaptions()[static_cast<std::size_t>(tab)] +
                          ": cannot read: " + failed[tab];
              return;
            }
            const std::vector<SheetField> page = TabFields(driver, tab);
            for (const int i : on) {
              FieldChange& c = out.changes[static_cast<std::size_t>(i)];
              if (const SheetField* f = Named(page, c.name)) c.before = f->text;
              // One differing field marks the whole tab. A tab that already shows all its wanted
              // values, such as "5" for "5.0", is neither typed into nor written.
              differs[tab] = differs[tab] || !ShowsTyped(c.wanted, c.before);
            }
          }
          // A dry run stops here, with the before texts filled in and nothing typed.
          if (dryRun) return;
          // Typing is finished on all tabs before the first Write is clicked, so a value refused
          // on a later tab stops the run before that.
          for (const auto& [tab, on] : byTab) {
            if (!differs[tab]) continue;
            Visit(driver, tab, watch, messages);
            out.error = TypeTab(driver, fields, assignments, on);
            if (out.error.empty()) out.error = watch.Take(messages);
            if (!out.error.empty()) return;
          }
          // Each page writes its own fields with its own Write.
          for (const auto& [tab, on] : byTab) {
            if (!differs[tab]) continue;
            Visit(driver, tab, watch, messages);
            const int before = watch.acknowledged;
            const InputResult clicked = driver.Click(kWriteButton);
            std::string why = clicked == InputResult::Ok ? watch.Take(messages) : Describe(clicked);
            // A click that went through proves nothing by itself: the count of acknowledged writes
            // must have grown too.
            if (why.empty() && watch.acknowledged == before) why = "the node took no write";
            if (!why.empty()) {
              // Tabs written before this one stay written; out.writes tells which values the node
              // took.
              out.error = driver.TabCaptions()[static_cast<std::size_t>(tab)] + ": Write: " + why;
              return;
            }
          }
        });
    out.writes = watch.writes;
    // The error from inside the sheet is more specific, so it is preferred to the one about
    // opening it.
    if (out.error.empty()) out.error = sheetError;
  }
  out.failedCalls = all.failed;
  if (!out.error.empty() || dryRun) return out;
  // Read back through a sheet of its own: a page keeps its text when a read fails, so the
  // sheet that wrote could show what was typed whatever the node took.
  const Result<std::vector<FieldReading>> back = ReadNodeFields(session, names);
  // Copied again because the read back may have added failures since the copy above, which serves
  // the early return.
  out.failedCalls = all.failed;
  if (!back) {
    out.error = "cannot read back: " + back.Failure().message;
    return out;
  }
  for (std::size_t i = 0; i < back->size(); ++i) {
    const FieldReading& r = (*back)[i];
    FieldChange& c = out.changes[i];
    c.after = r.text;
    // The first error is kept, but the loop goes on so that every change gets its after text.
    if (!out.error.empty()) continue;
    if (!r.error.empty())
      out.error = c.name + ": cannot read back: " + r.error;
    else if (!wanted.empty() && !ShowsTyped(c.wanted, r.text))
      out.error = c.name + " reads back \"" + r.text + "\", not \"" + c.wanted + "\"";
  }
  return out;
}

Result<std::vector<std::string>> PredictShown(HostSession& session,
                                              const std::vector<FieldInfo>& fields,
                                              const std::vector<FieldAssignment>& assignments) {
  // This is no dry run: the values are typed and written through the given session, and the answer
  // is what its fields then read back. With wanted left empty, a text that differs from the one
  // typed is a result, not an error.
  const SetOutcome outcome = SetNodeFields(session, fields, assignments, {}, false);
  if (!outcome.error.empty()) return Error{outcome.error, kExitUsage};
  std::vector<std::string> shown;
  for (const FieldChange& c : outcome.changes) shown.push_back(c.after);
  return shown;
}

}  // namespace kz3

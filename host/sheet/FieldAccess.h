// Fields by name on one node: read as the sheet shows them, and set through their page's own
// edits, radio buttons and Write, as a user would. Named "PAGE: LABEL" (SheetFields.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "headless/SheetDriver.h"
#include "host/sheet/CallRecord.h"
#include "host/session/HostSession.h"

namespace kz3 {

// A field of the sheet, where it stands and how it is changed.
struct FieldInfo {
  std::string name;  // "PAGE: LABEL"
  std::string unit;
  int tab = 0;
  int id = 0;                                        // the edit's control ID
  bool radio = false;                                // a run of radio buttons
  bool live = false;                                 // a read-only edit: the node fills it
  bool writable = false;                             // its page has a Write button
  std::vector<std::pair<int, std::string>> choices;  // a radio run's buttons: ID and text
};

// Every field of the sheet, tab by tab (each brought to the front in turn).
std::vector<FieldInfo> SheetFieldList(SheetDriver& driver);
Result<std::vector<FieldInfo>> ListSheetFields(HostSession& session);

// The field a name given by the user means: its full name (in any case), else the one field whose
// name ends with ": GIVEN", else the one whose name holds GIVEN. An error names the candidates
// when more than one fits.
Result<std::size_t> FindField(const std::vector<FieldInfo>& fields, const std::string& given);

// One field as read: its text, and its number when it shows one; or why it could not be read.
struct FieldReading {
  std::string name, unit, text;
  std::optional<double> number;
  std::string error;  // set: text is empty, never what the page showed before
};

// The named fields (full names) read through a sheet opened afresh, every page holding one
// brought to the front once. A field of a page that failed a read or showed a message box while
// it came up carries the reason instead of a text. An error when no sheet opens.
Result<std::vector<FieldReading>> ReadNodeFields(HostSession& session,
                                                 const std::vector<std::string>& names);

// A field's text as a number: the whole text, finite; nullopt for any other.
std::optional<double> FieldNumber(const std::string& text);

// Whether a page showing shown has taken typed: the same text, or the same number ("21" shown
// as "21.0").
bool ShowsTyped(const std::string& typed, const std::string& shown);

// field = value: a field by its full name, and the text typed into it (or the radio button's
// text picked).
struct FieldAssignment {
  std::string name;
  std::string value;
};

// One field of a set: what the node showed before, what it should show after, what it did.
struct FieldChange {
  std::string name, unit;
  std::string typed;   // as given
  std::string wanted;  // as the page will show it (the typed value, or what --as-shown took)
  std::string before;  // empty when it could not be read
  std::string after;   // read back after the write; empty on a dry run or when not read
};

struct SetOutcome {
  std::vector<FieldChange> changes;
  WriteLedger writes;  // the values the pages wrote, acknowledged or not
  std::vector<FailedCall> failedCalls;
  std::string error;  // empty when every field reads back as wanted
  bool Changed() const;
};

// Sets the fields on session's node: every page's fields read first (nothing is written when a
// read fails), then typed (or picked) on every page (nothing is written when one cannot be),
// then each page whose fields differ written with its own Write, stopping at the first page whose
// write fails or shows a message box; then every field read back through a fresh sheet.
// wanted[i] is what assignment i should read back as; dryRun stops after the reads.
SetOutcome SetNodeFields(HostSession& session, const std::vector<FieldInfo>& fields,
                         const std::vector<FieldAssignment>& assignments,
                         const std::vector<std::string>& wanted, bool dryRun);

// What the plug-in would show for each assignment, found by setting them on session (a
// simulated node): one text each, or an error (a message box, a field that cannot take it).
Result<std::vector<std::string>> PredictShown(HostSession& session,
                                              const std::vector<FieldInfo>& fields,
                                              const std::vector<FieldAssignment>& assignments);

// Checks the assignments against the fields: each names an edit or radio run on a page with a
// Write (not a live value), a radio's value one of its buttons' texts (matched in any case and
// given back as the button's own). Empty, or one line.
std::string CheckAssignments(const std::vector<FieldInfo>& fields,
                             std::vector<FieldAssignment>& assignments);

}  // namespace kz3

// get: fields by name, read through the plug-in's pages, one row a node.
#include "common/SafeFile.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FieldPrinter.h"
#include "host/cli/FieldRun.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"

namespace kz3 {

namespace {

// The typed names are resolved and the output paths checked before any node is read, so a misspelt
// field or an unusable path costs no traffic. Failures up to there are one line on run.err through
// PrintError.
int Get(const CommandLine& cl, Invocation& run) {
  if (cl.get.list) return PrintFieldList(cl, run);
  const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
  if (!fields) return PrintError(fields.Failure(), run.err);
  // FullNames turns the short forms a user may type into the full names that the lookup below
  // compares exactly.
  const Result<std::vector<std::string>> names = FullNames(*fields, cl.get.fields);
  if (!names) return PrintError(names.Failure(), run.err);
  std::vector<FieldInfo> columns;
  // The columns follow the order of the names as asked for, not the order of the plug-in's list.
  // The same names go to the read, so a row's cells and the headings stay in step only while both
  // use this one list.
  for (const std::string& name : *names)
    for (const FieldInfo& f : *fields)
      if (f.name == name) columns.push_back(f);
  // Results that cannot be kept are not fetched.
  for (const std::string& path : {cl.get.csv, cl.get.jsonl})
    if (!path.empty())
      if (std::string why = CheckSavable(path, OutputExisting(cl)); !why.empty())
        return PrintError(Error{why}, run.err);

  std::vector<FieldRow> rows;
  int status = kExitOk;
  // Without --nodes the one row is made here and ReadFieldsOne fills it in place, so the table
  // code below works alike for one node and for many.
  if (cl.many.nodes.empty()) {
    rows.emplace_back();
    JobContext context = ContextOf(run);
    status = ReadFieldsOne(NodeJobOf(cl, NodeJob::Kind::kReadFields), context, *names,
                           rows.back());
  } else {
    NodeJob job;
    job.kind = NodeJob::Kind::kReadFields;
    job.fields = *names;
    BatchOutcome outcome;
    status = RunFieldBatch(cl, job, run, outcome);
    // No results means there is nothing to tabulate: the batch's own status is returned and
    // neither file is written.
    if (outcome.results.empty()) return status;
    rows = RowsOf(outcome.results, *names);
    run.out << "\n";
  }
  // The table is printed before the files are saved, so a save that fails still leaves the
  // readings on the screen. Its error then takes the place of the read's status.
  PrintFieldTable(columns, rows, run.out);
  if (!cl.get.csv.empty())
    if (std::string why =
            SaveFile(cl.get.csv, FieldTableCsv(columns, rows), OutputExisting(cl));
        !why.empty())
      return PrintError(Error{why}, run.err);
  if (!cl.get.jsonl.empty())
    if (std::string why =
            SaveFile(cl.get.jsonl, FieldTableJsonl(columns, rows), OutputExisting(cl));
        !why.empty())
      return PrintError(Error{why}, run.err);
  // A status other than 0 from the read does not stop the table or the files; it is handed on
  // here, after the rows that were read have been kept.
  return status;
}

// Returns the usage error's text, or an empty string when the line can be run.
std::string CheckGet(CommandLine& cl) {
  if (cl.get.list) {
    if (!cl.get.fields.empty() || !cl.many.nodes.empty())
      return "--list-fields takes no FIELD and no --nodes";
    return {};
  }
  if (cl.get.fields.empty()) return "\"get\" needs a FIELD (--list-fields lists them)";
  // Both options are empty when left out and would compare equal, hence the test for an empty
  // --csv first.
  if (!cl.get.csv.empty() && cl.get.csv == cl.get.jsonl)
    return "--csv and --jsonl name the same file";
  return CheckOneOrMany(cl);
}

}  // namespace

// The option callbacks write through references into p.cl, so p.cl must stay in place until the
// line has been parsed.
void AddGetCommand(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  GetOptions& options = cl.get;
  CLI::App& get = p.Command(
      app,
      {"get",
       {"kz3-host get FIELD... [--node URL|--nodes FILE|RANGE-URL] [--csv FILE] [--jsonl FILE]",
        "                                               fields by name, one row a node",
        "kz3-host get --list-fields                     every field's name and unit"},
       R"(get      reads each FIELD through the plug-in's own page, as the sheet shows it, and prints one
         row a node, one column a field, headed by its name and unit, and the reason of any
         field it could not read in a last column; such a field's cell is empty, never what the
         page showed before. A FIELD is named "PAGE: LABEL" as --list-fields prints it (in any
         case), or by the end of such a name or a part of it that fits one field only
         ("Heating: Occupied", "CO2 Setpoint"). --nodes reads every node of the list as batch
         runs a script (progress, -j, --report, --node-timeout); --csv FILE and --jsonl FILE
         keep the table. Exit status 0 when every field of every node was read, 1 otherwise, 2
         on bad usage or a node that cannot be reached (--node).)",
       nullptr,
       CheckGet,
       Get});
  get.add_option("FIELD", options.fields, "a field: \"PAGE: LABEL\" or a short form")
      ->type_name("FIELD");
  p.Flag(get, "--list-fields", options.list, "every field, its name and unit");
  p.Value(get, "--csv", "FILE", "the table as CSV",
          [&options](const std::string& v) { options.csv = v; });
  p.Value(get, "--jsonl", "FILE", "the table as JSON Lines",
          [&options](const std::string& v) { options.jsonl = v; });
  AddNodeOptions(p, get);
  AddModuleOption(p, get);
  AddManyNodeOptions(p, get);
}

}  // namespace kz3

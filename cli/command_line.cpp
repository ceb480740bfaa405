/*
 * Turns the arguments of one call into one command on the list and an exit code. CLI11 parses
 * first, and the callback of the command given merely records it in `chosen`; then the platform
 * addresses, the data folder and the credentials that command needs are settled, with a usage
 * error if one is wrong. After that a Session is made, its list opened and the command run. The
 * commands drive the same workflows as the window, so where a workflow would open a dialog the
 * answer is laid ready before it starts. Results go out through ConsoleOutput, in words or as JSON
 * lines, and a run that got past parsing closes with an "end" line.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/system.h"
#include "core/apply/apply_to_file.h"
#include "core/list/csv_format.h"
#include "core/platform/api_addresses.h"
#include "core/storage/local_time.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/work_file_texts.h"
#include "text/codepage.h"

namespace vendrel::cli {
namespace {

// What the options name, before the session is made of it.
struct Options {
  // Optional, so that an option not given differs from one given empty: only a missing one falls
  // back to the environment or the default.
  std::optional<std::string> apiBase, dataDir;
  bool quiet = false, json = false;
  // Names of files, never the credentials themselves. Empty means the option was not given; for
  // the two secrets "-" means standard input.
  std::string originalTokenFile, newTokenFile, originalSecretFile, newSecretFile;
  std::string appId, newAppId;
};

// The list and its follower data, in words and as JSON.
ExitCode Status(Session& session) {
  Workflows& flows = session.Flows();
  const ConsoleWindow& window = session.Window();
  long long rows = 0, newOpenIds = 0, tagsRead = 0;
  {
    // Held for both counts so that they describe the same moment, and released at the end of this
    // block, before the rows are visited.
    const auto lock = window.RowsLock();
    rows = window.Rows().RowCount();
    newOpenIds = window.Rows().NewOpenIdCount();
  }
  window.VisitRows([&](std::string_view original, std::string_view) {
    flows.VisitTags(original, [&](const TagFields&) { ++tagsRead; });
  });
  const bool unexported = window.HasUnexportedNewOpenIds();
  const long long earlier = static_cast<long long>(flows.EarlierLists().size());
  const auto now = std::chrono::system_clock::now();
  const auto created = window.ListCreated();
  // Empty rows are derived, not counted: 1,000 rows with 940 new OPENIDs give 60.
  JsonLine line("list");
  line.Add("rows", rows).Add("newOpenIds", newOpenIds).Add("emptyRows", rows - newOpenIds);
  line.Add("unexported", unexported).Add("tagsRead", tagsRead).Add("earlierLists", earlier);
  if (created) {
    // JSON gets the absolute time in UTC, while the words below get it in relation to now. The
    // text takes 20 characters and its terminator, well within the 32. A list without a creation
    // time has no "created" field.
    const std::tm utc = UtcCalendarTime(*created);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    line.Add("created", text);
  }
  line.Add("folder", PathText(session.Settings().config.workFolder));
  if (session.Output().GetMode().json) {
    session.Output().Emit(line);
    return ExitCode::Done;
  }
  std::string text = "当前列表：" + GroupedNumber(rows) + "行";
  if (created) text += "（" + ListTimeText(*created, now) + "）";
  text += "\n新OPENID：" + GroupedNumber(newOpenIds) + "个，空白行：" +
          GroupedNumber(rows - newOpenIds) + "行\n";
  // The count is asked first: a list without new OPENIDs has nothing to export, whatever
  // `unexported` says.
  text += newOpenIds == 0 ? "导出：没有新OPENID\n"
          : unexported    ? "导出：有新OPENID尚未导出（export --all）\n"
                          : "导出：全部数据已导出\n";
  text += "标签和备注：已读取" + GroupedNumber(tagsRead) + "位粉丝\n";
  text += "以前的列表：" + GroupedNumber(earlier) + "个\n";
  text += "数据文件夹：" + PathText(session.Settings().config.workFolder) + "\n";
  session.Output().Print(text);
  return ExitCode::Done;
}

// The number shown is the place in EarlierLists, from 1, and is stored nowhere. Opening or
// deleting a list can therefore shift the numbers, and a script should list again before it names
// the next one. Without earlier lists the JSON form writes no line at all.
ExitCode ShowEarlierLists(Session& session) {
  const std::vector<EarlierList> lists = session.Flows().EarlierLists();
  const auto now = std::chrono::system_clock::now();
  if (session.Output().GetMode().json) {
    long long number = 0;
    for (const EarlierList& list : lists) {
      session.Output().Emit(JsonLine("earlier-list")
                                .Add("number", ++number)
                                .Add("rows", list.rows)
                                .Add("newOpenIds", list.newOpenIds)
                                .Add("unexported", list.unexported)
                                .Add("readable", list.readable)
                                .Add("file", PathText(list.file)));
    }
    return ExitCode::Done;
  }
  if (lists.empty()) {
    session.Output().Print(std::string(kEarlierListsEmpty) + "\n");
    return ExitCode::Done;
  }
  std::string text = "编号";
  // The number is a column of its own, put before the shared ones here and before the cells of
  // each row below.
  for (const std::string_view column : kEarlierListsColumns) text += "\t" + std::string(column);
  text += "\n";
  for (std::size_t i = 0; i < lists.size(); ++i) {
    text += std::to_string(i + 1);
    for (const std::string& cell : EarlierListCells(lists[i], now)) text += "\t" + cell;
    text += "\n";
  }
  session.Output().Print(text);
  return ExitCode::Done;
}

// The earlier list numbered `number` as `lists` shows it.
std::optional<EarlierList> EarlierListNumbered(Session& session, int number) {
  // Read afresh, so the number refers to the lists as they are now, not as they were when last
  // shown.
  const std::vector<EarlierList> lists = session.Flows().EarlierLists();
  // Numbers run from 1 to the size: with three lists 0, -1 and 4 are refused. The check also keeps
  // the index below in range. The callers turn the empty result into a usage error.
  if (number < 1 || number > static_cast<int>(lists.size())) {
    session.Output().Say(
        "没有编号为" + std::to_string(number) + "的以前的列表（vendrel-cli lists）", true);
    return std::nullopt;
  }
  return lists[static_cast<std::size_t>(number - 1)];
}

// Filled by CLI11 while it parses and read once the command runs. The command holds it by
// reference, so it has to live in RunCommandLine until then.
struct ApplyArguments {
  std::string file, output;
  std::vector<int> columns;  // as the dialog numbers them, from 1
  bool addColumn = false, addUnknown = false, overwrite = false;
};

// 转换文件中的OPENID… with the dialogs answered by the options: the columns named, else those the
// dialog chooses by default.
ExitCode ApplyToFile(Session& s, const ApplyArguments& arguments,
                     std::optional<Workflows::AppliedFile>& applied) {
  const std::filesystem::path file = PathFromUtf8(arguments.file);
  const std::filesystem::path copy =
      arguments.output.empty() ? ConvertedCopyPath(file) : PathFromUtf8(arguments.output);
  std::error_code error;
  // Checked before the workflow starts, so a refusal costs no work. The overload with an error
  // code does not throw; when the system cannot tell, it gives false and the command goes on.
  if (!arguments.overwrite && std::filesystem::exists(copy, error)) {
    s.Output().Say(PathText(copy) + " 已存在，没有覆盖（覆盖请加 --yes，或用 --output 另选文件名）",
                   true);
    return ExitCode::Usage;
  }
  // Carries the reason out of the dialog's answer, which can itself say no more than "cancelled".
  std::optional<std::string> badColumn;
  // Both answers are in place before the workflow runs: first the file, then the choice of
  // columns. The second one refers to locals of this function, so it must not be called after the
  // return.
  s.Window().AnswerOpenDialog(file);
  s.Window().AnswerApplyDialog([&](const ApplyQuestion& question) -> std::optional<ApplyChoice> {
    ApplyChoice choice;
    choice.way = arguments.addColumn ? ApplyWay::AddColumn : ApplyWay::Replace;
    choice.addUnknown = arguments.addUnknown;
    // The dialog's own choice stands unless columns were named; then it is dropped whole, not
    // added to.
    choice.columns = question.chosen;
    if (!arguments.columns.empty()) choice.columns.clear();
    for (const int column : arguments.columns) {
      // Can be checked no earlier, since the number of columns is known once the file has been
      // read. Options count from 1 and the choice from 0: --column 2 --column 3 gives 1 and 2, and
      // column 5 of a file with four cancels the dialog.
      if (column < 1 || column > static_cast<int>(question.columnLines.size())) {
        badColumn = "文件没有第" + std::to_string(column) + "列（共" +
                    std::to_string(question.columnLines.size()) + "列）";
        return std::nullopt;
      }
      choice.columns.push_back(static_cast<std::size_t>(column - 1));
    }
    // In JSON mode the description of the file is left out.
    if (!s.Output().GetMode().json) {
      std::string about = question.about + "\n";
      for (const std::string& line : question.columnLines) about += line + "\n";
      s.Output().Say(about);
    }
    return choice;
  });
  const ExitCode code = s.Local([&] { applied = s.Flows().ApplyMappingToOwnFile(copy); });
  // Comes before the look at `applied`: a cancelled dialog leaves that empty too, and a mistyped
  // column would then be reported as a failure instead of wrong usage.
  if (badColumn) {
    s.Output().Say(*badColumn, true);
    return ExitCode::Usage;
  }
  // Without a result there is no converted copy, so the command has failed whatever code Local
  // gave.
  return applied ? code : ExitCode::Failed;
}

// Reads one account's token and secret from where the options and the environment name them.
// The error, UTF-8, when a named source cannot be read.
std::optional<std::string> ReadAccount(Account& account, const std::string& tokenFile,
                                       const char* tokenVariable, const std::string& secretFile,
                                       const char* secretVariable) {
  // A named file goes before the environment variable, and when it cannot be read that is an
  // error: the variable is not tried in its place. Having neither is no error here; MissingFor
  // judges what the account has in the end.
  if (!tokenFile.empty()) {
    if (!ReadCredential(tokenFile, account.token)) return "无法读取token文件：" + tokenFile;
  } else if (const auto token = Environment(tokenVariable)) {
    account.token.Assign(*token);
  }
  if (!secretFile.empty()) {
    // A secret from standard input gets its own message, as "-" would mean little as a file name.
    if (!ReadCredential(secretFile, account.secret)) {
      return secretFile == "-" ? std::string("标准输入没有AppSecret")
                               : "无法读取AppSecret文件：" + secretFile;
    }
  } else {
    EnvironmentSecret(secretVariable, account.secret);
  }
  return std::nullopt;
}

// A run needs the account's token, or its AppID and secret.
std::optional<std::string> MissingFor(const Account& account, bool original) {
  if (account.Empty()) {
    return original ? std::string(kMessageEnterOriginalToken) +
                          "（环境变量 VENDREL_ORIGINAL_TOKEN 或 --original-token-file；或 --appid "
                          "与 VENDREL_ORIGINAL_SECRET）"
                    : std::string(
                          "请输入新公众号的token（环境变量 VENDREL_NEW_TOKEN 或 "
                          "--new-token-file；或 --new-appid 与 VENDREL_NEW_SECRET）");
  }
  // A secret is of use only together with its AppID, for getting a token. The AppID is asked for
  // even when a token was given as well.
  if (!account.secret.Empty() && account.appId.empty()) {
    return original ? "请输入AppID（--appid）" : "请输入AppID（--new-appid）";
  }
  return std::nullopt;
}

// Each option is bound to a field of `options`, which must outlive the parse. Tokens and secrets
// are asked for as file names because arguments can be seen in process lists and shell histories.
void AddCredentialOptions(CLI::App& app, Options& options) {
  const std::string group = "账号（token与AppSecret从不作为参数值）";
  app.add_option("--appid", options.appId, "原公众号的AppID（编辑框_原appid，转换的from_appid）")
      ->group(group);
  app.add_option("--new-appid", options.newAppId, "新公众号的AppID（与AppSecret一起获取token）")
      ->group(group);
  app.add_option("--original-token-file", options.originalTokenFile,
                 "原公众号token所在的文件（否则 VENDREL_ORIGINAL_TOKEN）")
      ->group(group);
  app.add_option("--new-token-file", options.newTokenFile,
                 "新公众号token所在的文件（否则 VENDREL_NEW_TOKEN）")
      ->group(group);
  app.add_option("--original-secret-file", options.originalSecretFile,
                 "原公众号AppSecret所在的文件，- 为标准输入（否则 VENDREL_ORIGINAL_SECRET）")
      ->group(group);
  app.add_option("--new-secret-file", options.newSecretFile,
                 "新公众号AppSecret所在的文件，- 为标准输入（否则 VENDREL_NEW_SECRET）")
      ->group(group);
}

// A command: what it does once the session is there. Commands that start a platform run say
// which account's token it carries.
struct Command {
  // Lets `chosen` start out empty. The constructor below is not explicit, so the calls of add can
  // write a command as {body, true}, or as {body} when no account is needed.
  Command() = default;
  Command(std::function<ExitCode(Session&)> body, std::optional<bool> of = std::nullopt)
      : run(std::move(body)), account(of) {}
  std::function<ExitCode(Session&)> run;
  std::optional<bool> account;  // true: the original account's, false: the new one's
};

}  // namespace

// Returns the exit code of the process. The variables the options fill and the commands refer to
// are locals here, declared before the parse and alive until the command has run.
int RunCommandLine(const std::vector<std::string>& arguments) {
  ConsoleOutput output;
  Options options;
  CLI::App app("vendrel-cli：公众号粉丝迁移的命令行（与Vendrel窗口同一数据文件夹）", "vendrel-cli");
  // "/x" is a path on both systems, never an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "vendrel-cli " VENDREL_VERSION);
  app.set_help_all_flag("--help-all", "所有命令的帮助");
  // Exactly one command a call: none, or a second one, ends the parse with an error.
  app.require_subcommand(1, 1);
  // Lets the general options follow the command too, as in "status --json". Subcommands take this
  // setting over when they are created, so it has to come before the first add.
  app.fallthrough();
  app.add_option("--api-base", options.apiBase,
                 "平台地址 URL[,备用URL…]（否则环境变量 VENDREL_API_BASE）");
  app.add_option("--data-dir", options.dataDir,
                 "数据文件夹（否则环境变量 VENDREL_DATA_DIR，再否则用户的数据文件夹）");
  app.add_flag("-q,--quiet", options.quiet, "不显示进度，只显示错误");
  app.add_flag("--json", options.json, "每行一个JSON对象输出到标准输出");
  AddCredentialOptions(app, options);

  // A command is a name, a line of help and what it does with the session: Network for a run on
  // the platform, Local for the rest. A further one, e.g. a workflow on a file:
  //   std::string file;
  //   add(app, "name", "help", {[&file](Session& s) {
  //     return s.Local([&] { s.Flows().SomeWorkflow(PathFromUtf8(file)); });
  //   }})->add_option("FILE", file, "help")->required();
  // A save dialog the workflow opens is answered by s.Window().AnswerSaveDialog first.
  Command chosen;
  // Records and runs nothing: the callback fires during the parse, before settings or session
  // exist, and copies the command into `chosen`. The subcommand is returned so that the caller can
  // hang options or further commands on it.
  const auto add = [&chosen](CLI::App& parent, const std::string& name,
                             const std::string& description, Command command) {
    CLI::App* sub = parent.add_subcommand(name, description);
    // A command with commands of its own (lists) runs itself only when none of them was given.
    sub->callback([&chosen, sub, command = std::move(command)] {
      // For "lists open 2" the callbacks of both lists and open are called; without this test the
      // plain listing could take the place of the command meant.
      if (sub->get_subcommands().empty()) chosen = command;
    });
    return sub;
  };

  add(app, "fetch", "获取原公众号的粉丝OPENID，作为新的当前列表（原来的列表保存为以前的列表）",
      {[](Session& s) {
         // The box named here and the `true` below have to agree: the flag decides which account's
         // credentials are read before the session is made, the box which token the run goes out
         // with. The other platform commands pair them the same way, with `false` for the new
         // account.
         return s.Network(EditBox::OriginalToken, PlatformCall::UserList,
                          [&s] { s.Flows().FetchOriginalOpenIds(); });
       },
       true});
  add(app, "convert", "批量转换空白行（每次100个）：用新公众号的token获取新OPENID，可随时继续",
      {[](Session& s) {
         // The window would send an empty from_appid and hear 63178; a job is told at once.
         if (s.Settings().originalAppId.empty()) {
           s.Output().Say("请输入原公众号的APPID（--appid，AppID或原始ID）", true);
           return ExitCode::Usage;
         }
         return s.Network(EditBox::NewToken, PlatformCall::Conversion,
                          [&s] { s.Flows().ConvertEmptyRowsInBatches(); });
       },
       false});

  CLI::App* tags = app.add_subcommand("tags", "标签和备注");
  // "tags" alone is an error, unlike "lists", which shows the lists when no further command
  // follows.
  tags->require_subcommand(1, 1);
  add(*tags, "read", "获取标签和备注（原公众号）",
      {[](Session& s) {
         return s.Network(EditBox::OriginalToken, PlatformCall::TagRead,
                          [&s] { s.Flows().ReadTagsAndRemarks(); });
       },
       true});
  add(*tags, "restore", "恢复标签和备注（新公众号）",
      {[](Session& s) {
         return s.Network(EditBox::NewToken, PlatformCall::TagRestore,
                          [&s] { s.Flows().RestoreTagsAndRemarks(); });
       },
       false});
  // Still empty when the command is made and filled by the parse, which is why the command
  // captures it by reference; a copy would stay empty.
  std::string tagsFile;
  add(*tags, "export", "导出标签和备注（CSV）", {[&tagsFile](Session& s) {
    return s.Local([&] {
      // The answer has to be there before the export starts, because the workflow asks for the
      // file name as the window would. The type is CSV whatever the name ends in.
      s.Window().AnswerSaveDialog(SaveChoice(PathFromUtf8(tagsFile), SaveFileType::Csv));
      s.Flows().ExportTagsAndRemarks();
    });
  }})
      ->add_option("FILE", tagsFile, "CSV文件")
      ->required();

  std::string exportFile;
  bool exportAll = false, exportCsv = false, exportSql = false;
  CLI::App* exportCommand =
      add(app, "export", "导出列表：原OPENID（默认）或全部数据；TXT与窗口写的一样，或CSV",
          {[&](Session& s) {
            std::filesystem::path path = PathFromUtf8(exportFile);
            // The flags go in along with the name, since the ending of the name can choose the
            // type as well.
            SaveChoice choice = exportSql ? ChosenSaveFile(path, SaveFileType::Sql)
                                          : ChosenSaveFile(path, exportCsv);
            // The window appends ".txt" to whatever name is typed; a name that has it already is
            // written as it is.
            if (choice.type == SaveFileType::Txt && path.extension() == ".txt") {
              // "list.txt" is handed over as "list" and gets its ending back from the window's
              // rule; left alone it would become "list.txt.txt".
              choice.path = path.replace_extension();
            }
            return s.Local([&] {
              s.Window().AnswerSaveDialog(choice);
              // The SQL script is one of 导出全部数据's types.
              if (exportAll || choice.type == SaveFileType::Sql) {
                s.Flows().ExportAllData();
              } else {
                s.Flows().ExportOriginalOpenIds();
              }
            });
          }});
  exportCommand->add_option("FILE", exportFile, "导出的文件")->required();
  exportCommand->add_flag("--all", exportAll, "全部数据：原OPENID|新OPENID（按钮2）");
  exportCommand->add_flag("--csv", exportCsv, "CSV（UTF-8，带表头），文件名以.csv结尾时也是");
  // Two types cannot be asked for at once, so CLI11 refuses --sql together with --csv.
  exportCommand
      ->add_flag("--sql", exportSql,
                 "SQL脚本（全部数据：映射表openid_mapping），文件名以.sql结尾时也是")
      ->excludes("--csv");

  ApplyArguments applyArguments;
  // Lives outside the session because the end line reads it; it stays empty for commands other
  // than apply.
  std::optional<Workflows::AppliedFile> applied;
  CLI::App* apply = add(app, "apply", "转换文件中的OPENID：把自己的文件（CSV、TXT）转换为新OPENID",
                        {[&](Session& s) { return ApplyToFile(s, applyArguments, applied); }});
  apply->add_option("FILE", applyArguments.file, "要转换的文件（不会改动）")->required();
  apply->add_option("--column", applyArguments.columns,
                    "要转换的列（第几列，从1起，可多次；默认：有原OPENID的列）");
  apply->add_flag("--add-column", applyArguments.addColumn,
                  "在旁边加一列“新OPENID”，原OPENID不变（默认：替换）");
  apply->add_flag("--add-unknown", applyArguments.addUnknown,
                  "把不在列表中的OPENID加入列表，以便批量转换");
  apply->add_option("--output", applyArguments.output,
                    "转换后的文件（默认：原文件旁边的“名.新OPENID.扩展名”）");
  apply->add_flag("--yes", applyArguments.overwrite, "转换后的文件已存在时覆盖");

  std::string importFile;
  add(app, "import", "导入列表文件（与拖放到窗口一样）", {[&importFile](Session& s) {
        return s.Local([&] { s.Flows().OnFileDropped(PathFromUtf8(importFile)); });
      }})
      ->add_option("FILE", importFile, "列表文件（TXT）")
      ->required();

  // No account is named, so no token is read or asked for; the other commands that work on local
  // data are made the same way.
  add(app, "status", "当前列表：行数、新OPENID、是否已导出、标签和备注、时间", {Status});

  CLI::App* lists = add(app, "lists", "以前的列表（编号），可打开或删除", {ShowEarlierLists});
  // Shared by open and delete, which is possible because one call runs one command. When a command
  // runs it has been set, as N is required in both.
  int listNumber = 0;
  bool deleteUnexported = false;
  add(*lists, "open", "打开编号的列表，当前的列表成为以前的列表", {[&listNumber](Session& s) {
    const auto list = EarlierListNumbered(s, listNumber);
    if (!list) return ExitCode::Usage;
    return s.Local([&] { s.Flows().OpenEarlierList(*list); });
  }})
      ->add_option("N", listNumber, "编号（vendrel-cli lists）")
      ->required();
  CLI::App* deleteList = add(*lists, "delete", "永久删除编号的列表", {[&](Session& s) {
    const auto list = EarlierListNumbered(s, listNumber);
    if (!list) return ExitCode::Usage;
    // A list whose new OPENIDs were all exported is deleted without asking. One with unexported
    // new OPENIDs is refused with the window's question until --yes answers it.
    if (list->unexported && !deleteUnexported) {
      s.Output().Say(DeleteEarlierQuestion(*list, std::chrono::system_clock::now()) +
                         "\n（确定删除请加 --yes）",
                     true);
      return ExitCode::Usage;
    }
    // Called directly and not through Local: the result is there on return, so success and failure
    // can be told apart here.
    if (!s.Flows().DeleteEarlierList(*list)) {
      s.Output().Say("无法删除：" + PathText(list->file), true);
      return ExitCode::Failed;
    }
    s.Output().Say("已删除以前的列表 " + std::to_string(listNumber));
    return ExitCode::Done;
  }});
  deleteList->add_option("N", listNumber, "编号（vendrel-cli lists）")->required();
  deleteList->add_flag("--yes", deleteUnexported, "列表有未导出的新OPENID时也删除");

  // CLI11 reads the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // Throws for --help and --version too, not just for mistakes.
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    // CLI11 writes help and version to `out` and errors to `err`, and gives 0 for the former. Its
    // various other codes are all turned into the one for wrong usage.
    const int code = app.exit(error, out, err);
    // The output mode is not set yet at this point, so --quiet and --json have no effect on these
    // texts, and no end line follows them.
    output.Print(out.str());
    output.Say(err.str(), true);
    return code == 0 ? Code(ExitCode::Done) : Code(ExitCode::Usage);
  }
  output.SetMode({options.quiet, options.json});
  // For mistakes found after the parse, while there is no session: the reason in words, then an
  // end line, so that a reader of the JSON gets its closing object here too.
  const auto usage = [&output](const std::string& why) {
    output.Say(why, true);
    output.Emit(JsonLine("end")
                    .Add("exit", Code(ExitCode::Usage))
                    .Add("outcome", OutcomeName(ExitCode::Usage)));
    return Code(ExitCode::Usage);
  };

  SessionSettings settings;
  const std::optional<std::string> environment = Environment("VENDREL_API_BASE");
  // Option, then environment, then defaults. The first one present decides: a wrong --api-base is
  // an error and does not fall through to the variable. The name passed along tells the parser
  // which source it is reading.
  const ApiSettingResult setting =
      options.apiBase ? ParseApiAddresses(*options.apiBase, "--api-base")
      : environment   ? ParseApiAddresses(*environment, "VENDREL_API_BASE")
                      : ApiSettingResult{ApiAddresses::Defaults(), {}, {}, {}};
  if (!setting.addresses) return usage(setting.error);
  settings.config.UseAddresses(*setting.addresses);
  settings.config.workFolder =
      options.dataDir ? PathFromUtf8(*options.dataDir) : DefaultWorkFolder();
  // The AppID is needed in two roles: as part of the original account, to get a token with its
  // secret, and on its own as the conversion's from_appid. Convert needs the second although it
  // reads only the new account's credentials.
  settings.originalAppId = options.appId;
  settings.original.appId = options.appId;
  settings.newAccount.appId = options.newAppId;
  // Standard input can be read to its end once, so it cannot supply both secrets. Refused before
  // anything is read from it, whichever command was given.
  if (options.originalSecretFile == "-" && options.newSecretFile == "-") {
    return usage("标准输入只能给一个AppSecret");
  }
  // Just the account the command uses is read, so a bad file for the original token does not stop
  // a convert, and local commands need no credentials.
  if (chosen.account) {
    const bool original = *chosen.account;
    Account& account = original ? settings.original : settings.newAccount;
    const auto unreadable =
        original ? ReadAccount(account, options.originalTokenFile, "VENDREL_ORIGINAL_TOKEN",
                               options.originalSecretFile, "VENDREL_ORIGINAL_SECRET")
                 : ReadAccount(account, options.newTokenFile, "VENDREL_NEW_TOKEN",
                               options.newSecretFile, "VENDREL_NEW_SECRET");
    // A source that could not be read is reported first; MissingFor is asked only when reading
    // went well, or its message would hide the real cause.
    if (const auto problem = unreadable ? unreadable : MissingFor(account, original)) {
      return usage(*problem);
    }
  }

  // Placed after the checks and before the session: from here on a stop is something the code
  // below asks for with StopRequested.
  CatchStopSignals();
  ExitCode code = ExitCode::Done;
  // Declared outside the block below, because it is filled while the session lives and written
  // after the session is gone.
  JsonLine end("end");
  {
    // Takes the settings over, credentials included, so `settings` must not be used after this.
    // The block ends the session before the closing messages and the end line, which thus come
    // after all that its destruction does.
    Session session(std::move(settings), output);
    // A list that cannot be opened gives the exit code itself; the command is then not run, and
    // the end line carries no row counts.
    const std::optional<ExitCode> refused = session.OpenList();
    code = refused ? *refused : chosen.run(session);
    // Takes precedence over the command's own code, so a stopped run is reported as interrupted
    // even when the command returned Done.
    if (StopRequested()) code = ExitCode::Interrupted;
    end.Add("exit", Code(code)).Add("outcome", OutcomeName(code));
    // The list as the command leaves it: what a job's next step looks at.
    if (!refused) {
      // One lock for all three counts, so they fit together: emptyRows is the difference of the
      // other two.
      const auto lock = session.Window().RowsLock();
      const RowStore& rows = session.Window().Rows();
      end.Add("rows", static_cast<long long>(rows.RowCount()))
          .Add("newOpenIds", rows.NewOpenIdCount())
          .Add("emptyRows", rows.RowCount() - rows.NewOpenIdCount());
    }
    // Set only when apply has written its copy, so these fields tell a job that there is a file to
    // pick up and where.
    if (applied) {
      end.Add("replaced", applied->result.replaced)
          .Add("withoutNew", applied->result.withoutNew)
          .Add("unknown", applied->result.unknown)
          .Add("added", applied->added)
          .Add("copy", PathText(applied->copy));
    }
  }
  if (code == ExitCode::Interrupted) output.Say("已停止：已得到的结果都已保存", true);
  if (code == ExitCode::Unreachable) {
    output.Say("平台没有回复，已停止；网络恢复后再运行同一命令即可继续", true);
  }
  output.Emit(end);
  StopHandled();
  return Code(code);
}

}  // namespace vendrel::cli

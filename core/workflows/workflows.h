#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/apply/apply_to_file.h"
#include "core/list/txt_format.h"
#include "core/platform/access_tokens.h"
#include "core/platform/api_addresses.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/runs/token_keeper.h"
#include "core/tags/tag_store.h"
#include "core/texts/status_text.h"
#include "core/texts/tag_texts.h"
#include "core/texts/token_texts.h"
#include "core/texts/work_file_texts.h"
#include "core/window_model/window_port.h"
#include "text/secret.h"
#include "text/text.h"

namespace vendrel {

// The event handlers of the main window, on the window's thread. A handler that asks the platform
// starts a run on a thread of its own and returns: the window never waits for the network. One run
// at a time; while it goes on, the control that started it stops it.
class Workflows {
 public:
  Workflows(WindowPort& window, WindowState& state, WorkflowConfig config = {});
  ~Workflows();
  Workflows(const Workflows&) = delete;
  Workflows& operator=(const Workflows&) = delete;

  // 按钮_获取原openid: the follower fetch; during the fetch, 停止.
  void FetchOriginalOpenIds();
  // Replaces the list by one numbered row per OPENID, new OPENIDs empty.
  void FillListFromUserList(std::span<const std::string_view> openIds);
  // 按钮_获取新openid: one request per row; during that run, 停止.
  void ConvertOpenIds();
  // The list's menu entry: converts the rows whose new OPENID is empty, up to 100 distinct
  // original OPENIDs a request. Stops at once on a rejected token or APPID or the daily quota;
  // the same entry then resumes with the rows still empty. After such a stop a message box says why
  // and what to do, and the window asks for the operator's attention.
  void ConvertEmptyRowsInBatches();
  bool ConversionRunning() const {
    return runs_.Current() == RunKind::Convert || runs_.Current() == RunKind::BatchConvert;
  }
  bool Running() const { return runs_.Running(); }
  std::optional<RunKind> CurrentRun() const { return runs_.Current(); }
  // 停止 (or Esc): the request in flight ends at once; every result written so far stays.
  void StopRun() { runs_.Stop(); }
  // The window is going: stop the run and wait for its thread (at once: nothing it waits on stays).
  void StopRunAndWait() { runs_.StopAndWait(); }
  // The list menu's tag entries: 获取标签和备注（原公众号） reads each row's tags and remark from
  // the original account; 恢复标签和备注（新公众号） gives them to the new OPENIDs on the new
  // account; during either run, its entry reads 停止. 导出标签和备注 saves them as CSV.
  // Both runs resume: a follower read once is not asked for again, and what the new account was
  // given is not sent again. A follower's tags are kept by its original OPENID, so they outlast a
  // new fetch or import of the list.
  void ReadTagsAndRemarks();
  void RestoreTagsAndRemarks();
  void ExportTagsAndRemarks();
  // A row's tags and remark for its tooltip (UTF-8), by its original OPENID; empty when they were
  // never read. Any thread.
  std::string TagTip(std::string_view originalOpenId) const;
  // What was read, for the export: calls `visit` for the row's follower, or nothing when it was
  // never read (nor is on the blacklist). The visit must not call back into the window.
  void VisitTags(std::string_view originalOpenId,
                 const std::function<void(const TagFields& fields)>& visit) const;

  // 按钮1 and 按钮2: what the list holds at that moment, also during a run.
  void ExportOriginalOpenIds();
  void ExportAllData();
  void WriteListFile(ListFileLayout layout);
  // 转换文件中的OPENID…: the operator's own file (a member list) with the list's new OPENIDs, in
  // a copy beside it; what it did said in a box. The OPENID-shaped cells the list lacks are added
  // to it when the operator asked so. `copy`: where the copy goes, already confirmed (the command
  // line's --output or --yes), in place of the name beside the file and the save dialog's question.
  // What was written, or nothing.
  struct AppliedFile {
    std::filesystem::path copy;
    ApplyResult result;
    long long added = 0;  // rows added to the list
  };
  std::optional<AppliedFile> ApplyMappingToOwnFile(
      const std::optional<std::filesystem::path>& copy = std::nullopt);
  // Rows for these original OPENIDs after the list's own (their new OPENIDs empty), the list's
  // rows and new OPENIDs kept; false when there was nothing to add.
  bool AddOriginalOpenIds(const std::vector<Text>& originals);
  // 拖放对象1: refused while a run goes on.
  void OnFileDropped(const std::filesystem::path& path);
  void ImportListFile();

  // The token dialog of 编辑框_原token or 编辑框_新token: 获取 asks the platform's token call with
  // the account's AppID and AppSecret, as a run. On success the token goes into the box (for the
  // original account its AppID also into 编辑框_原appid when that is empty), the status line says
  // until when it is valid, and the secret is held for this run of the program, so the runs renew
  // the token by themselves. Else `message` says what went wrong and what to do, and the dialog
  // stays open. `done` gets the result on the window's thread, unless the window went first.
  struct TokenDialogResult {
    bool filled = false;
    Text message;  // GBK
  };
  void FetchTokenWithSecret(EditBox box, const Text& appId, SecretText secret,
                            std::function<void(const TokenDialogResult&)> done);
  // Whether the runs renew the token of `box` by themselves.
  bool HoldsSecretFor(EditBox box) const { return tokens_.Holds(box); }

  // The list kept on disk as it changes, in the folder WorkflowConfig::workFolder names (none when
  // it names none). At start: the list kept there comes back, and the status line says what came.
  void RestoreLastList();
  bool KeepsList() const { return work_ != nullptr; }
  // Why the list is not kept on disk (InUse: another Vendrel holds the folder); None while it is.
  WorkFileProblem ListProblem() const {
    return work_ ? work_->Problem() : WorkFileProblem::NoFolder;
  }
  // 以前的列表…: the lists that a fetch, an import or an opened list replaced, newest first.
  std::vector<EarlierList> EarlierLists() const;
  // Makes an earlier list the current one; the current list becomes an earlier list in its turn.
  // Refused during a run. The status line says what came.
  void OpenEarlierList(const EarlierList& list);
  // Forgets an earlier list for good; false when it could not be deleted.
  bool DeleteEarlierList(const EarlierList& list);
  // Everything the list has had written so far goes to the disk now; a list or tags whose
  // writes failed are tried once more, whole.
  void FlushList();
  // The session ends (shutdown, logging off, a signal): a run stops (a list it fetched still
  // fills the window), the list goes to the disk. What is still off the disk then, and why
  // (UTF-8); nothing when all of it is there.
  std::optional<std::string> EndSession();
  // A write failed and the list or the tags are not yet on the disk again.
  bool Unsaved() const { return work_ && (work_->ListUnsaved() || work_->TagsUnsaved()); }
  // The question before the window closes, when closing would lose something (UTF-8): new
  // OPENIDs not exported, or anything off the disk.
  std::optional<std::string> CloseQuestion() const;

 private:
  // A run's start control: while that run goes on it stops it, while another goes on it does
  // nothing; else the run may start, unless `lacking` names what it needs first (said in a box).
  bool MayStart(RunKind kind, const std::function<std::optional<std::string_view>()>& lacking);
  // For MayStart: a run on the list's rows needs some.
  std::optional<std::string_view> ListLacking() const;
  void Fetch(RunContext& run);
  void ConvertAllRows(RunContext& run);
  // The status line at a conversion run's end: stopped by 停止, or the summary (with the advice
  // when the list is off the disk).
  void ShowConversionEnd(RunPort& window, ConversionTally& tally, bool stopped);
  struct BatchRun;
  // The batch run itself; the message for what stopped it, if something only the operator can
  // mend did (UTF-8).
  std::optional<std::string> ConvertBatches(RunContext& run);
  // Sends one batch, asking again after busy, no-reply and minute-quota replies.
  void RequestBatch(BatchRun& run, const std::vector<Text>& openIds);
  void StartTagRun(RunKind kind, EditBox account);
  std::size_t TagsRead() const;
  // Calls `take` with the follower's tags by name under the store's lock; false when the
  // follower was never read.
  bool WithTags(std::string_view originalOpenId,
                const std::function<void(const TagFields& fields)>& take) const;
  void StartKeepingList();
  void ShowListTexts(const StatusTexts& texts);
  // The work file's problem, or its end, said: status line, its lasting mark, the box.
  void ShowDiskState(WorkFileProblem problem, const std::string& folder);
  // The list a fetch made goes into the window; nothing when it went already.
  void TakeFetchedList();
  // The steps both export buttons share.
  void ExportList(ListFileLayout layout);

  WindowPort& window_;
  WindowState& state_;
  WorkflowConfig config_;
  TokenKeeper tokens_;
  TagStore tags_;  // under tagsMutex_: a run writes it while the window reads tooltips
  mutable std::mutex tagsMutex_;
  std::unique_ptr<WorkFile> work_;  // kept while the window holds it
  std::string unsavedWhat_;         // what the lasting mark says is off the disk, or empty
  bool diskBoxDue_ = false;         // the box waits for the run's end
  std::mutex fetchedMutex_;
  std::function<void()> fetched_;  // a fetch's list on its way to the window
  // Why the list read back at start is read only, which its status text says already.
  WorkFileProblem readOnlyShown_ = WorkFileProblem::None;
  RunHost runs_;  // last: its thread ends before the rest goes
};

// The rows a follower fetch makes of its pages: views of the OPENIDs in order, without empty ones
// and without any that an earlier one repeats.
std::vector<std::string_view> DistinctOpenIds(const std::vector<std::vector<Text>>& pages);

}  // namespace vendrel

#include "core/workflows/workflows.h"

#include <utility>

#include "core/texts/messages.h"

namespace vendrel {

Workflows::Workflows(WindowPort& window, WindowState& state, WorkflowConfig config)
    : window_(window),
      state_(state),
      config_(std::move(config)),
      // A run that rewrote many cells may have grown the work file past twice its list. A box
      // about the disk that came during the run shows now.
      runs_(window, [this] {
        if (!work_) return;
        work_->CompactIfDue();
        if (std::exchange(diskBoxDue_, false) && Unsaved()) {
          window_.ShowMessage(GbkMessageText(
              UnsavedMessage(work_->Problem(), work_->ListUnsaved(), work_->TagsUnsaved())));
        }
      }) {
  if (!config_.workFolder.empty()) StartKeepingList();
}

Workflows::~Workflows() {
  runs_.StopAndWait();
  window_.KeepListIn(nullptr);
}

bool Workflows::MayStart(RunKind kind,
                         const std::function<std::optional<std::string_view>()>& lacking) {
  if (runs_.Current() == kind) {
    StopRun();
    return false;
  }
  if (runs_.Running()) return false;
  if (const std::optional<std::string_view> first = lacking()) {
    window_.ShowMessage(GbkMessageText(*first));
    return false;
  }
  return true;
}

std::optional<std::string_view> Workflows::ListLacking() const {
  if (window_.RowCount() < 1) return kMessageNoOpenIds;
  return std::nullopt;
}

}  // namespace vendrel

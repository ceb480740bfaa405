#pragma once

#include <filesystem>
#include <vector>

#include "app/window_port.h"
#include "text/text.h"

namespace vendrel {

class HttpTransport;

enum class ListFileLayout : int { OriginalOpenIds = 0, AllData = 1 };

struct WorkflowConfig {
  Text apiBase = DefaultApiBase();     // scheme and host of the platform's web API
  HttpTransport* transport = nullptr;  // null: the process-wide libcurl transport

  static Text DefaultApiBase();  // the build setting VENDREL_API_BASE
};

// The event handlers of the main window. Each runs to its end on the window's thread.
class Workflows {
 public:
  Workflows(WindowPort& window, WindowState& state, WorkflowConfig config = {});

  // 按钮_获取原openid
  void FetchOriginalOpenIds();
  // Replaces the list by one numbered row per OPENID, new OPENIDs empty.
  void FillListFromUserList(std::vector<Text> openIds);
  // 按钮_获取新openid
  void ConvertOpenIds();
  void ConvertAllRows();
  // 按钮1 and 按钮2
  void ExportOriginalOpenIds();
  void ExportAllData();
  void WriteListFile(ListFileLayout layout);
  // 拖放对象1
  void OnFileDropped(const std::filesystem::path& path);
  void ImportListFile();

 private:
  // The steps both export buttons share.
  void ExportList(ListFileLayout layout);

  WindowPort& window_;
  WindowState& state_;
  WorkflowConfig config_;
};

}  // namespace vendrel

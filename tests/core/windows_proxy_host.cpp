// The Windows program's workflows in a process of its own under Wine, for the proxy tests that
// run on Linux with the fake platform and the logging proxy (windows_proxy_test.cpp): sets the
// user's Internet Settings as its arguments say (and puts back what was there when it ends), runs
// the named actions in order with the window in memory, and writes what the window shows to its
// standard output. Every request goes through the proxy SystemProxyFor names, as in vendrel.exe.
//   --api-base URL [--proxy LIST] [--bypass LIST] [--proxy-script URL] [--rows ID,ID,...]
//   then actions: fetch, batch, button (with the fake platform's tokens and APPID), token (the
//   token dialog's call for the original account; its message among the messages)
// The output is fields as tests/support/transport_wire.h writes them: the number of cells and the
// rows' cells, three a row; the number of status texts and each; the number of messages and each.
#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflows/workflows.h"
#include "tests/support/fake_window.h"
#include "tests/support/internet_settings.h"
#include "tests/support/transport_wire.h"
#include "tests/support/windows_pipe.h"
#include "text/secret.h"

using vendrel::EditBox;
namespace wire = vendrel::test::wire;

int main(int argc, char** argv) {
  vendrel::test::InternetSettings internet;
  vendrel::WorkflowConfig config;
  vendrel::testing::FakeWindow window;
  window.editTexts[EditBox::OriginalToken] = "ORIGINAL_TOKEN";
  window.editTexts[EditBox::NewToken] = "NEW_TOKEN";
  window.editTexts[EditBox::OriginalAppId] = "wx0a1b2c3d4e5f6a7b";
  std::vector<std::string_view> actions;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "fetch" || name == "batch" || name == "button" || name == "token") {
      actions.push_back(name);
      continue;
    }
    if (i + 1 >= argc) return 2;
    const std::string value = argv[++i];
    if (name == "--api-base") {
      config.apiBase = value;
    } else if (name == "--proxy") {
      internet.proxy = value;
    } else if (name == "--bypass") {
      internet.bypass = value;
    } else if (name == "--proxy-script") {
      internet.autoConfigUrl = value;
    } else if (name == "--rows") {
      std::vector<std::pair<vendrel::Text, vendrel::Text>> rows;
      for (const vendrel::Text& id : vendrel::Split(value, ",")) rows.emplace_back(id, "");
      window.SetRows(rows);
    } else {
      return 2;
    }
  }

  const vendrel::test::ScopedInternetSettings scoped(internet);
  vendrel::WindowState state;
  vendrel::Workflows workflows(window, state, config);
  for (const std::string_view action : actions) {
    if (action == "fetch") workflows.FetchOriginalOpenIds();
    if (action == "batch") workflows.ConvertEmptyRowsInBatches();
    if (action == "button") workflows.ConvertOpenIds();
    if (action == "token") {
      workflows.FetchTokenWithSecret(EditBox::OriginalToken, "wx0a1b2c3d4e5f6a7b",
                                     vendrel::SecretText("SECRET"),
                                     [&](const vendrel::Workflows::TokenDialogResult& result) {
                                       if (!result.message.empty())
                                         window.messages.push_back(result.message);
                                     });
    }
    // Each run goes on its own thread: the next action waits for its end.
    if (!window.WaitForRun(std::chrono::minutes(5))) return 3;
  }

  wire::Writer out;
  out.Add(std::uint64_t{window.rows.size() * 3});
  for (const auto& row : window.rows) {
    for (const vendrel::Text& cell : row) out.Add(cell);
  }
  out.Add(std::uint64_t{window.statuses.size()});
  for (const auto& status : window.statuses) out.Add(status.first);
  out.Add(std::uint64_t{window.messages.size()});
  for (const vendrel::Text& message : window.messages) out.Add(message);
  return vendrel::test::WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), out.Message()) ? 0 : 1;
}

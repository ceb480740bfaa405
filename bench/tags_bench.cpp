// Tags and remarks through the real window (offscreen) against the fake platform on loopback:
// reading them for 1,000,000 rows (10,000 requests) against a raw libcurl loop sending the same
// bodies and reading each reply with the same JSON engine; the restore's requests for 1,000,000
// rows with 30 tags, against the fewest the platform's limits allow, and its time against raw
// loops sending the same requests to a second platform; what the tag store holds for a million
// followers; and the read with the tags kept on disk against the same read without.
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_memory.h"
#include "bench/raw_loop.h"
#include "bench/timing_and_report.h"
#include "bench/window_harness.h"
#include "core/storage/work_file.h"
#include "core/tags/tag_requests.h"
#include "core/tags/tag_store.h"
#include "json/json_data.h"
#include "tools/fake_platform/fake_platform.h"

using namespace vendrel;

namespace {

constexpr int kRows = 1'000'000;

double RawLoop(const std::string& url, const std::vector<std::string>& bodies, bool& ok) {
  return bench::BestSeconds(1, [&] { ok &= bench::PostEachAndRead(url, bodies); });
}

bool BenchTags() {
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.tags = 30;
  config.remarks = 10'000;
  config.blacklisted = 1'000;
  config.starred = 1'000;
  config.unfollowed = 2'000;
  config.recordRequests = false;
  bench::WindowHarness h(config);
  h.Fetch();
  bool ok = h.window->RowCount() == kRows;

  long long calls = h.platform->Calls();
  const double read = bench::BestSeconds(1, [&] { h.Trigger("readTagsAction"); });
  const long long readCalls = h.platform->Calls() - calls;
  std::vector<std::string> bodies;
  for (int first = 0; first < kRows; first += 100) {
    std::vector<Text> ids;
    for (int row = first; row < first + 100; ++row) ids.push_back(h.platform->OriginalOpenId(row));
    bodies.push_back(UserInfoBatchGetBody(ids));
  }
  const double raw =
      RawLoop(UserInfoBatchGetUrl(h.platform->BaseUrl(), config.originalToken), bodies, ok);
  std::printf(
      "read tags and remarks of %d rows: %lld requests (10,000 batchget, 1 tags/get, 2 "
      "getblacklist)\n",
      kRows, readCalls);
  bench::Report("read tags 1,000,000 rows: menu vs raw curl + JSON", "menu", read, "raw", raw,
                "rate ratio >= 0.8");
  std::printf("  rate: menu %.0f rows/s, raw %.0f rows/s, rate ratio %.2f\n", kRows / read,
              kRows / raw, raw / read);

  h.Batch();
  ok &= h.AllConverted();
  calls = h.platform->Calls();
  const double restore = bench::BestSeconds(1, [&] { h.Trigger("restoreTagsAction"); });
  const long long restoreCalls = h.platform->Calls() - calls;

  // The fewest the platform allows: each tag's followers 50 a request, the blacklist's 20, a
  // remark a request, the tags made once, the new account's tags read once.
  const tools::FakePlatform::AccountTags original = h.platform->TagsOf(false);
  long long fewest = 1 + static_cast<long long>(original.remarks.size());
  long long tagged = 0;
  for (const auto& [name, members] : original.members) {
    if (name == "星标组") continue;
    const bool blacklist = name == "黑名单";
    const std::size_t per = blacklist ? 20 : 50;
    fewest += static_cast<long long>((members.size() + per - 1) / per) + (blacklist ? 0 : 1);
    tagged += static_cast<long long>(members.size());
  }
  // The remarks read back 100 a request, and the new account's blacklist (empty: one page).
  const long long readBack = static_cast<long long>((original.remarks.size() + 99) / 100) + 1;
  std::printf(
      "restore of %d rows, 30 tags, %lld tag memberships, %zu remarks: %lld requests; fewest "
      "the limits allow %lld, plus %lld to read remarks back (ratio %.3f)\n",
      kRows, tagged, original.remarks.size(), restoreCalls, fewest, readBack,
      static_cast<double>(restoreCalls) / static_cast<double>(fewest + readBack));
  ok &= restoreCalls == fewest + readBack && h.platform->RepeatedWrites() == 0;

  // The baseline: the same requests by raw libcurl loops to a second platform whose new account
  // is as empty as the first one's was.
  tools::FakePlatform fresh(config);
  ok &= fresh.Start() > 0;
  const std::string base = fresh.BaseUrl();
  const double rawRestore = bench::BestSeconds(1, [&] {
    JsonDataReader reader;
    JsonValue value;
    std::string reply;
    bench::RawCurlClient create(TagsCreateUrl(base, config.newToken));
    bench::RawCurlClient tagging(BatchTaggingUrl(base, config.newToken));
    bench::RawCurlClient blacklist(BatchBlacklistUrl(base, config.newToken));
    bench::RawCurlClient batchGet(UserInfoBatchGetUrl(base, config.newToken));
    bench::RawCurlClient remark(UpdateRemarkUrl(base, config.newToken));
    const auto send = [&](bench::RawCurlClient& client, const std::string& body) {
      ok &= client.Post(body, reply) && reader.Read(reply, value);
    };
    for (const auto& [name, members] : original.members) {
      if (name == "星标组") continue;
      const bool isBlacklist = name == "黑名单";
      long long id = 0;
      if (!isBlacklist) {
        send(create, TagsCreateBody(name));
        const JsonValue* tag = value.Member("tag");
        id = tag != nullptr && tag->Member("id") != nullptr
                 ? static_cast<long long>(tag->Member("id")->number)
                 : 0;
      }
      std::vector<Text> batch;
      const auto flush = [&] {
        if (batch.empty()) return;
        send(isBlacklist ? blacklist : tagging,
             isBlacklist ? BatchBlacklistBody(batch) : BatchTaggingBody(batch, id));
        batch.clear();
      };
      for (const std::string& member : members) {
        batch.push_back(h.platform->NewOpenId(member));
        if (batch.size() == (isBlacklist ? 20u : 50u)) flush();
      }
      flush();
    }
    std::vector<Text> batch;
    for (const auto& [id, text] : original.remarks) {
      batch.push_back(h.platform->NewOpenId(id));
      if (batch.size() == 100) {
        send(batchGet, UserInfoBatchGetBody(batch));
        batch.clear();
      }
    }
    if (!batch.empty()) send(batchGet, UserInfoBatchGetBody(batch));
    for (const auto& [id, text] : original.remarks) {
      send(remark, UpdateRemarkBody(h.platform->NewOpenId(id), text));
    }
  });
  ok &= fresh.RepeatedWrites() == 0;
  bench::Report("restore 1,000,000 rows: menu vs raw curl + JSON", "menu", restore, "raw",
                rawRestore, "rate ratio >= 0.8");
  std::printf("  rate: menu %.0f requests/s, raw %.0f requests/s, rate ratio %.2f\n",
              static_cast<double>(restoreCalls) / restore,
              static_cast<double>(fewest + readBack - 1) / rawRestore, rawRestore / restore);

  calls = h.platform->Calls();
  h.Trigger("restoreTagsAction");
  std::printf("  a second restore: %lld requests\n", h.platform->Calls() - calls);
  ok &= h.platform->Calls() == calls;
  return ok;
}

// The store alone: a million followers as the fake platform's seed gives them, 0 to 3 of 30 tags,
// 1% with a remark, against the plain way (a hash map of OPENID strings to a vector of tag names
// and a remark string), by heap bytes in use and time.
struct PlainFollower {
  bool following = false;
  std::vector<std::string> tags;
  std::string remark;
};

template <typename Add>
double Fill(Add add) {
  return bench::BestSeconds(1, [&] {
    for (int i = 0; i < kRows; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "oABCDEFGHIJKLMNOPQRS%08d", i);
      std::string remark = i % 100 == 0 ? "客户" + std::to_string(i) : std::string();
      add(i, std::string_view(id, 28), std::move(remark));
    }
  });
}

bool BenchStore() {
  std::size_t before = bench::HeapInUse();
  TagStore store;
  std::vector<TagStore::TagIndex> table;
  std::vector<std::string> names;
  for (int t = 0; t < 30; ++t) {
    names.push_back("标签" + std::to_string(t));
    table.push_back(*store.Tag(names.back(), TagKind::Own));
  }
  std::vector<TagStore::TagIndex> tags;
  const double storeSeconds = Fill([&](int i, std::string_view id, std::string remark) {
    tags.clear();
    for (int k = 0; k < i % 4; ++k)
      tags.push_back(table[static_cast<std::size_t>((i + k * 7) % 30)]);
    store.Put(id, true, tags, remark);
  });
  const double storeBytes = static_cast<double>(bench::HeapInUse() - before);
  bool ok =
      store.Size() == static_cast<std::size_t>(kRows) && store.Find("oABCDEFGHIJKLMNOPQRS00000007");

  before = bench::HeapInUse();
  double plainBytes = 0;
  double plainSeconds = 0;
  {
    std::unordered_map<std::string, PlainFollower> plain;
    plainSeconds = Fill([&](int i, std::string_view id, std::string remark) {
      PlainFollower& follower = plain[std::string(id)];
      follower.following = true;
      for (int k = 0; k < i % 4; ++k)
        follower.tags.push_back(names[static_cast<std::size_t>((i + k * 7) % 30)]);
      follower.remark = std::move(remark);
    });
    plainBytes = static_cast<double>(bench::HeapInUse() - before);
    ok &= plain.size() == static_cast<std::size_t>(kRows);
  }
  std::printf(
      "tag store of %d followers: %.1f B/follower (MemoryBytes %.1f) | plain hash map "
      "%.1f B/follower | ratio %.2fx\n",
      kRows, storeBytes / kRows, static_cast<double>(store.MemoryBytes()) / kRows,
      plainBytes / kRows, storeBytes / plainBytes);
  bench::Report("tag store: fill 1,000,000 followers", "store", storeSeconds, "plain map",
                plainSeconds, "<= 1");
  return ok;
}

// The tag table by name: 100,000 names added and each looked up again, against the linear search
// over the names that it replaced (run over a tenth of them, and scaled: it grows as the square).
bool BenchTagTable() {
  constexpr int kNames = 100'000;
  constexpr int kLinear = kNames / 10;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("标签" + std::to_string(i));
  TagStore store;
  bool ok = true;
  const double hashed = bench::BestSeconds(1, [&] {
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kNames && i < static_cast<int>(TagStore::kMaxTags); ++i) {
        ok &= store.Tag(names[static_cast<std::size_t>(i)], TagKind::Own).has_value();
      }
    }
  });
  std::vector<std::string> table;
  const double linear = bench::BestSeconds(1, [&] {
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kLinear; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        if (std::find(table.begin(), table.end(), name) == table.end()) table.push_back(name);
      }
    }
  });
  // The hashed run stops at the table's 32,767; the linear one at a tenth: both scaled to 100,000.
  const double hashedScaled = hashed * kNames / static_cast<double>(TagStore::kMaxTags);
  const double linearScaled = linear * 100.0;
  bench::Report("tag table: 100,000 names added and found again", "hash", hashedScaled, "linear",
                linearScaled, "<= 0.01");
  return ok && table.size() == static_cast<std::size_t>(kLinear);
}

// Reading tags with what is read kept on disk (tags.vendrel, a record per reply, flushed twice a
// second) against the same read without a work folder, each on a platform of its own.
bool BenchKept() {
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.tags = 30;
  config.remarks = 10'000;
  config.recordRequests = false;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vendrel-bench-tags-" + std::to_string(::getpid()));
  const auto readTags = [&](const std::filesystem::path& workFolder, std::uintmax_t& bytes) {
    bench::WindowHarness h(config, workFolder);
    h.Fetch();
    const double seconds = bench::BestSeconds(1, [&] { h.Trigger("readTagsAction"); });
    std::error_code error;
    bytes = workFolder.empty() ? 0 : std::filesystem::file_size(workFolder / "tags.vendrel", error);
    return h.window->RowCount() == kRows ? seconds : -1;
  };
  std::uintmax_t bytes = 0;
  const double plain = readTags({}, bytes);
  const double kept = readTags(folder, bytes);
  // The next start: the followers' tags read back, against the list's rows read back.
  double tagsBack = 0, listBack = 0;
  std::size_t followersBack = 0;
  {
    WorkFile::Options options;
    options.folder = folder;
    WorkFile file(options);
    RowStore rows;
    RowStoreSink sink(rows);
    listBack = bench::BestSeconds(1, [&] { file.Restore(sink); });
    TagStore store;
    tagsBack = bench::BestSeconds(
        1, [&] { file.RestoreTags([&](const FollowerTags& follower) { store.Put(follower); }); });
    followersBack = store.Size();
  }
  std::filesystem::remove_all(folder);
  bench::Report("read tags 1,000,000 rows: kept on disk vs not", "kept", kept, "not kept", plain,
                "rate ratio >= 0.95");
  std::printf("  rate ratio %.2f; tags.vendrel %.1f MB, %.1f B/follower\n", plain / kept,
              static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / kRows);
  bench::Report("start: 1,000,000 followers' tags read back vs the list's rows", "tags", tagsBack,
                "list", listBack, "informative");
  return plain > 0 && kept > 0 && bytes > 0 && followersBack == static_cast<std::size_t>(kRows);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // An argument picks one part: "runs", "kept" or "store".
  const std::string only = argc > 1 ? argv[1] : "";
  bool ok = true;
  if (only.empty() || only == "store") ok &= BenchStore() && BenchTagTable();
  if (only.empty() || only == "runs") ok &= BenchTags();
  if (only.empty() || only == "kept") ok &= BenchKept();
  if (!ok) std::printf("a run gave a wrong result\n");
  return ok ? 0 : 1;
}

// 转换文件中的OPENID… on a large member list: the file's survey and its converted copy against
// reading and writing the same file once, in the same run, with the same file primitives.
// Usage: bench_apply [rows] [list] [folder]. The documented run is the default: 10,000,000 rows
// (about 1 GB), one OPENID column, a list of 1,000,000; the folder needs room for two such files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_memory.h"
#include "bench/timing_and_report.h"
#include "core/apply/apply_to_file.h"
#include "core/apply/openid_mapping.h"
#include "core/storage/os_file.h"

namespace vendrel::bench {
namespace {

std::string Original(long long i) {
  char id[40];
  std::snprintf(id, sizeof id, "oABCDEFGHIJKLMNOPQR%09lld", i);
  return id;
}
std::string New(long long i) {
  char id[40];
  std::snprintf(id, sizeof id, "oNEWnewNEWnewNEWnew%09lld", i);
  return id;
}

// A member export as a shop writes it, about 105 bytes a row: id, nickname, OPENID, points, a
// note with an address; one in eleven OPENIDs is not in the list.
bool WriteMembers(const std::filesystem::path& file, long long rows, long long list) {
  SafeFileWriter writer(file);
  if (writer.Start() != FileResult::Ok) return false;
  std::string piece;
  char line[256];
  for (long long i = 0; i < rows; ++i) {
    const long long member = i % (list + list / 10);
    const int n =
        std::snprintf(line, sizeof line,
                      "%lld,\xE4\xBC\x9A\xE5\x91\x98%lld,%s,%lld,"
                      "\"\xE5\xA4\x87\xE6\xB3\xA8, %lld, \xE6\x94\xB6\xE8\xB4\xA7"
                      "\xE5\x9C\xB0\xE5\x9D\x80\xEF\xBC\x9A\xE4\xB8\x8A\xE6\xB5\xB7"
                      "\xE5\xB8\x82\xE6\xB5\xA6\xE4\xB8\x9C\xE6\x96\xB0\xE5\x8C\xBA\"\r\n",
                      1000000 + i, i, Original(member).c_str(), i % 9973, i % 97);
    piece.append(line, static_cast<std::size_t>(n));
    if (piece.size() > (1 << 20)) {
      if (!writer.Write(piece)) return false;
      piece.clear();
    }
  }
  return writer.Write(piece) && writer.Finish() == FileResult::Ok;
}

// The baseline: the file read and written once, in the pieces the conversion uses.
bool CopyOnce(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileReader reader;
  if (reader.OpenFile(from) != FileResult::Ok) return false;
  SafeFileWriter writer(to);
  if (writer.Start() != FileResult::Ok) return false;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  for (;;) {
    const std::int64_t n = reader.Read(buffer.get(), kPiece);
    if (n < 0) return false;
    if (n == 0) break;
    if (!writer.Write(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
  }
  return writer.Finish() == FileResult::Ok;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace
}  // namespace vendrel::bench

int main(int argc, char** argv) {
  using namespace vendrel;
  using namespace vendrel::bench;
  const long long rows = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  const long long list = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
  const std::filesystem::path folder =
      argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path();
  const auto input = folder / "vendrel-bench-members.csv";
  const auto copy = folder / "vendrel-bench-members.copy.csv";
  const auto output = folder / "vendrel-bench-members.new.csv";

  OpenIdMapping mapping;
  for (long long i = 0; i < list; ++i) mapping.Add(Original(i), New(i));
  if (!WriteMembers(input, rows, list)) {
    std::fprintf(stderr, "cannot write %s\n", input.string().c_str());
    return 1;
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
  std::printf("members: %lld rows, %.0f MB; list: %lld rows, index %.1f MB\n", rows, megabytes,
              list, static_cast<double>(mapping.MemoryBytes()) / 1e6);

  const double baseline = BestSeconds(3, [&] { Keep(CopyOnce(input, copy)); });
  FileSurvey survey;
  ResetPeak();
  const std::size_t before = StatusBytes("VmRSS:");
  const double surveySec = BestSeconds(3, [&] { survey = SurveyFile(input, mapping); });
  ApplyResult result;
  ApplyOptions options;
  options.columns = ColumnsWithOriginals(survey);
  const double applySec =
      BestSeconds(3, [&] { result = ApplyMappingToFile(input, output, survey, mapping, options); });
  const std::size_t peak = StatusBytes("VmHWM:");
  // The same pass with no column chosen: the scan and the writing without a lookup.
  const double scanSec = BestSeconds(
      3, [&] { Keep(ApplyMappingToFile(input, output, survey, mapping, ApplyOptions{})); });
  if (result.problem != FileProblem::None || options.columns.size() != 1) {
    std::fprintf(stderr, "the conversion failed\n");
    return 1;
  }
  std::printf("replaced %lld, not in the list %lld\n", result.replaced, result.unknown);
  Report("copy (survey not counted)", "convert", applySec, "read+write once", baseline, "<= 2x");
  Report("the same pass without lookups", "scan", scanSec, "read+write once", baseline, "-");
  Report("survey and copy, as the window runs them", "both", surveySec + applySec,
         "read+write once", baseline, "<= 2x");
  std::printf("peak memory %.1f MB (%.1f MB before the survey, the list's index included)\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(before) / 1e6);
  std::filesystem::remove(input);
  std::filesystem::remove(copy);
  std::filesystem::remove(output);
  return 0;
}

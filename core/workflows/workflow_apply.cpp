#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/apply/apply_to_file.h"
#include "core/apply/openid_mapping.h"
#include "core/texts/apply_texts.h"
#include "core/texts/messages.h"
#include "core/workflows/workflows.h"

namespace vendrel {

std::optional<Workflows::AppliedFile> Workflows::ApplyMappingToOwnFile(
    const std::optional<std::filesystem::path>& confirmedCopy) {
  // A run writes new OPENIDs into the list the copy is made from, and adding rows replaces it.
  if (runs_.Running()) return std::nullopt;
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNoOpenIds));
    return std::nullopt;
  }
  const auto file = window_.AskOpenFileName();
  if (!file) return std::nullopt;
  const OpenIdMapping mapping = OpenIdMapping::FromRows(
      [&](const OpenIdMapping::RowVisit& visit) { window_.VisitRows(visit); });
  const FileSurvey survey = SurveyFile(*file, mapping);
  if (survey.problem != FileProblem::None) {
    window_.ShowMessage(GbkMessageText(ApplyProblemText(*file, survey.problem)));
    return std::nullopt;
  }
  const auto choice = window_.AskApplyChoice(ApplyQuestionFor(*file, survey));
  if (!choice) return std::nullopt;
  if (choice->columns.empty()) {
    window_.ShowMessage(GbkMessageText(kApplyNoColumnText));
    return std::nullopt;
  }
  std::filesystem::path copy = confirmedCopy ? *confirmedCopy : ConvertedCopyPath(*file);
  std::error_code error;
  if (!confirmedCopy && std::filesystem::exists(copy, error)) {
    const auto chosen = window_.AskCopyFileName(copy);
    if (!chosen) return std::nullopt;
    copy = *chosen;
  }
  if (std::filesystem::equivalent(copy, *file, error) || copy == *file) {
    window_.ShowMessage(GbkMessageText(kApplySameFileText));
    return std::nullopt;
  }
  ApplyOptions options;
  options.columns = choice->columns;
  options.way = choice->way;
  options.collectUnknown = choice->addUnknown;
  const ApplyResult result = ApplyMappingToFile(*file, copy, survey, mapping, options);
  if (result.problem != FileProblem::None) {
    const Text why = GbkMessageText(ApplyProblemText(copy, result.problem));
    window_.ShowStatus(why, StatusTone::Error);
    window_.ShowMessage(why);
    return std::nullopt;
  }
  window_.ShowStatus(GbkMessageText(ApplyDoneStatus(copy, result)));
  AppliedFile applied{copy, result, 0};
  std::string done = ApplyDoneText(copy, options, result);
  if (choice->addUnknown && AddOriginalOpenIds(result.unknownOpenIds)) {
    applied.added = static_cast<long long>(result.unknownOpenIds.size());
    done += "\n\n" + UnknownAddedText(applied.added);
  }
  window_.ShowRunResult(GbkMessageText(done));
  return applied;
}

bool Workflows::AddOriginalOpenIds(const std::vector<Text>& originals) {
  if (originals.empty() || runs_.Running()) return false;
  // One new list of the rows and the additions: the work file keeps it as it keeps any new list,
  // the list it replaces kept as an earlier one.
  Text texts;
  std::vector<std::size_t> ends;
  std::vector<std::pair<int, Text>> newOpenIds;
  int row = 0;
  window_.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    texts += original;
    ends.push_back(texts.size());
    if (!newOpenId.empty()) newOpenIds.emplace_back(row, Text(newOpenId));
    ++row;
  });
  for (const Text& original : originals) {
    texts += original;
    ends.push_back(texts.size());
  }
  std::vector<std::string_view> views;
  views.reserve(ends.size());
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    views.emplace_back(texts.data() + start, end - start);
    start = end;
  }
  const bool exported = !window_.HasUnexportedNewOpenIds();
  window_.ReplaceRowViews(views);
  for (const auto& [at, newOpenId] : newOpenIds) {
    window_.SetCellText(at, ColumnNewOpenId, newOpenId);
  }
  // Nothing new to export: the added rows have no new OPENID yet.
  if (exported) {
    window_.MarkAllDataExported(
        window_.VisitRowsCounted([](std::string_view, std::string_view) {}));
  }
  return true;
}

}  // namespace vendrel

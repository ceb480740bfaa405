#include "core/tags/tags_csv.h"

namespace vendrel {

Text ComposeTagsCsvFile(
    const RowSource& rows,
    const std::function<void(std::string_view original, const TagCsvFields& fields)>& tagsOf) {
  Text content = CsvFileStart("原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID");
  std::string joined;
  rows.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    AppendCsvField(content, original);
    content.push_back(',');
    AppendCsvField(content, newOpenId);
    content.push_back(',');
    bool known = false;
    joined.clear();
    tagsOf(original, [&](const TagFields& fields) {
      for (std::size_t i = 0; i < fields.tags.size(); ++i) {
        if (i != 0) joined += ';';
        joined += fields.tags[i];
      }
      AppendCsvUtf8Field(content, joined);
      content.push_back(',');
      AppendCsvUtf8Field(content, fields.remark);
      content += RemarkFits(fields.remark) ? "," : ",是";
      content += fields.blacklisted ? ",是," : ",,";
      AppendCsvUtf8Field(content, fields.unionId);
      known = true;
    });
    if (!known) content += ",,,,";
    content += kCsvLineEnd;
  });
  return content;
}

}  // namespace vendrel

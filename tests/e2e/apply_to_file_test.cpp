// 转换文件中的OPENID… through the real window after a batch run against the fake platform.
#include "core/apply/sql_script.h"
#include "core/texts/apply_texts.h"
#include "core/texts/status_text.h"
#include "tests/e2e/migration_fixture.h"
#include "tests/support/member_files.h"

namespace vendrel {
namespace {

using testing::MemberFile;

class ApplyToFileTest : public MigrationTest {
 public:
  // The first `listed` followers as the list, converted; the platform has `extra` more, and
  // rejects the conversion of a few.
  void ConvertList(int listed, int extra) {
    FakePlatformConfig config;
    config.followers = listed + extra;
    config.failingShare = 0.002;
    Start(config);
    std::string lines;
    for (int i = 0; i < listed; ++i) lines += platform->OriginalOpenId(i) + "\r\n";
    DropText(lines);
    ASSERT_EQ(window->RowCount(), listed);
    TypeConversionValues();
    TriggerBatch();
  }
  // Chooses 转换文件中的OPENID… for `file`, answering its dialog with its defaults, `way` and
  // `addUnknown`; the question it asked.
  ApplyQuestion Apply(const std::filesystem::path& file, ApplyWay way, bool addUnknown) {
    openAnswer = file;
    ApplyQuestion asked;
    applyAnswer = [&](const ApplyQuestion& question) -> std::optional<ApplyChoice> {
      asked = question;
      return ApplyChoice{question.chosen, way, addUnknown};
    };
    Trigger("applyToFileAction");
    return asked;
  }
  std::string NewOrSame(const std::string& original) const {
    const std::string converted = platform->NewOpenId(original);
    return converted.empty() ? original : converted;
  }
  int Failing(int followers) const {
    int failing = 0;
    for (int i = 0; i < followers; ++i) failing += platform->ConversionFails(i) ? 1 : 0;
    return failing;
  }
};

// A member list in GBK of 25,000 rows, 50 of them followers the list lacks: converted with the
// counts said, the 50 added and converted, then the file again; the copy is the same table with
// the new OPENIDs, byte for byte.
TEST_F(ApplyToFileTest, GbkMemberListConvertedAddedToAndConvertedAgain) {
  constexpr int kListed = 24'950, kExtra = 50, kMembers = 25'000;
  ConvertList(kListed, kExtra);
  const auto member = [&](int i) { return platform->OriginalOpenId(i); };
  const auto file = dir.path() / u8"会员.csv";
  const std::string input = MemberFile(kMembers, member, FileEncoding::Gbk);
  WriteBytes(file, input);

  const ApplyQuestion asked = Apply(file, ApplyWay::Replace, true);
  const int failing = Failing(kListed);
  ASSERT_GT(failing, 0);
  ASSERT_EQ(asked.columnLines.size(), 4U);
  EXPECT_EQ(asked.chosen, std::vector<std::size_t>{2});
  EXPECT_EQ(asked.columnLines[2], "第3列 openid：" + GroupedNumber(kListed) + "个原OPENID（" +
                                      GroupedNumber(kListed - failing) +
                                      "个有新OPENID），50个不在列表中");
  const auto copy = dir.path() / u8"会员.新OPENID.csv";
  ApplyResult result;
  result.replaced = kListed - failing;
  result.withoutNew = failing;
  result.unknown = kExtra;
  ApplyOptions options;
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.back(),
            Message(ApplyDoneText(copy, options, result) + "\n\n" + UnknownAddedText(kExtra)));
  EXPECT_EQ(ReadBytes(copy),
            MemberFile(
                kMembers, [&](int i) { return i < kListed ? NewOrSame(member(i)) : member(i); },
                FileEncoding::Gbk));
  EXPECT_EQ(ReadBytes(file), input);

  // The 50 are rows of the list now, converted by the batch entry; the copy's name is taken, and
  // the save dialog's answer replaces it.
  ASSERT_EQ(window->RowCount(), kMembers);
  EXPECT_EQ(window->CellText(kListed, ColumnOriginalOpenId), member(kListed));
  EXPECT_EQ(window->CellText(0, ColumnNewOpenId), platform->NewOpenId(member(0)));
  TriggerBatch();
  std::filesystem::path proposed;
  copyAnswer = [&](const std::filesystem::path& name) -> std::optional<std::filesystem::path> {
    proposed = name;
    return name;
  };
  Apply(file, ApplyWay::Replace, false);
  EXPECT_EQ(proposed, copy);
  const int failingAll = Failing(kMembers);
  result.replaced = kMembers - failingAll;
  result.withoutNew = failingAll;
  result.unknown = 0;
  EXPECT_EQ(messages.back(), Message(ApplyDoneText(copy, options, result)));
  EXPECT_EQ(ReadBytes(copy),
            MemberFile(
                kMembers, [&](int i) { return NewOrSame(member(i)); }, FileEncoding::Gbk));

  // Cancelled at the save dialog: nothing written.
  copyAnswer = [](const std::filesystem::path&) { return std::nullopt; };
  WriteBytes(copy, "kept");
  Apply(file, ApplyWay::Replace, false);
  EXPECT_EQ(ReadBytes(copy), "kept");

  // The mapping as a SQL script from 导出全部数据.
  saveAnswer = SaveChoice(dir / "mapping", SaveFileType::Sql);
  Click("按钮2");
  const std::string sql = ReadBytes(dir / "mapping.sql");
  EXPECT_EQ(sql.find("-- Vendrel: original OPENID -> new OPENID, " +
                     std::to_string(kMembers - failingAll) + " rows."),
            0U);
  EXPECT_NE(sql.find("('" + member(0) + "', '" + platform->NewOpenId(member(0)) + "')"),
            std::string::npos);
}

// Excel's "Unicode 文本": UTF-16 with a byte-order mark, tab-separated; a file that is not text
// gets its reason and no copy.
TEST_F(ApplyToFileTest, Utf16MemberListAndAFileThatIsNotText) {
  constexpr int kMembers = 25'000;
  ConvertList(kMembers, 0);
  const auto member = [&](int i) { return platform->OriginalOpenId(i); };
  const auto file = dir.path() / u8"会员.txt";
  WriteBytes(file, MemberFile(kMembers, member, FileEncoding::Utf16Le, '\t'));
  Apply(file, ApplyWay::Replace, false);
  EXPECT_EQ(
      ReadBytes(dir.path() / u8"会员.新OPENID.txt"),
      MemberFile(
          kMembers, [&](int i) { return NewOrSame(member(i)); }, FileEncoding::Utf16Le, '\t'));

  WriteBytes(dir.path() / u8"会员.xlsx", std::string("PK\x03\x04\x14\0\x06\0", 8));
  messages.clear();
  Apply(dir.path() / u8"会员.xlsx", ApplyWay::Replace, false);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.back(),
            Message(ApplyProblemText(dir.path() / u8"会员.xlsx", FileProblem::NotText)));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / u8"会员.新OPENID.xlsx"));
}

}  // namespace
}  // namespace vendrel

#include "core/texts/workflow_texts.h"

#include "core/texts/status_text.h"

namespace vendrel {

std::string FetchPageFailedReason(int pageNumber, const std::string& reason) {
  return pageNumber > 1 ? "第 " + std::to_string(pageNumber) + " 页" + reason : reason;
}

std::string TagsNotKeptNote(long long notKept) {
  return "，" + GroupedNumber(notKept) + "位粉丝的标签放不下（标签名超过32,767个）";
}

std::string RestartNotKeptText(std::size_t characters, std::size_t allowed) {
  const std::string why = characters == 0
                              ? std::string("Windows没有接受重新启动的登记")
                              : "启动参数（平台地址和数据文件夹）共 " + std::to_string(characters) +
                                    " 个字符，超过Windows允许的 " + std::to_string(allowed) + " 个";
  return "Windows更新后重新启动时，Vendrel不会自动打开：" + why +
         "。列表照常保存在磁盘上；更新后请手动启动Vendrel，以同样的设置。";
}

}  // namespace vendrel

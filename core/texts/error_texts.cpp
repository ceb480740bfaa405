#include "core/texts/error_texts.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/platform/errcodes.h"

namespace vendrel {
namespace {

// The account whose token or whitelist a call uses.
std::string AccountOf(PlatformCall call) {
  switch (call) {
    case PlatformCall::UserList:
    case PlatformCall::TagRead:
      return "原公众号";
    case PlatformCall::Conversion:
    case PlatformCall::TagRestore:
      return "新公众号";
    case PlatformCall::Token:
      break;
  }
  return "公众号";
}

constexpr std::string_view kBasicSettings = "公众号后台“设置与开发 - 基本配置”";

// What the token call's own codes mean; empty for the codes it shares with the other calls.
std::string TokenCallAdvice(long long errcode) {
  const std::string settings(kBasicSettings);
  switch (errcode) {
    case errcodes::kInvalidAppId:
      return "AppID不对：请在" + settings + "核对开发者ID（AppID，wx开头）";
    case errcodes::kInvalidCredential:
    case errcodes::kInvalidAppSecret:
      return "AppSecret不对：请在" + settings + "核对开发者密码（AppSecret），或重置后再试";
    case errcodes::kAppSecretFrozen:
      return "AppSecret已被冻结：请在" + settings + "解冻后再试";
    case errcodes::kIpAwaitingConfirmation:
      return "此IP的调用正等待公众号管理员确认：请管理员在微信中确认后再试";
    case errcodes::kIpNeedsConfirmation:
      return "此IP调用需要公众号管理员确认：请管理员在微信中确认本机IP的调用后再试";
    case errcodes::kIpRefusedTwiceInADay:
      return "公众号管理员24小时内两次拒绝了此IP的调用：24小时内不能从此IP获取token";
    case errcodes::kIpRefusedWithinTheHour:
      return "公众号管理员1小时内拒绝了此IP的调用：1小时内不能从此IP获取token";
    case errcodes::kMinuteQuota:
      return "本分钟的调用次数已用完：请一分钟后再试";
    default:
      return {};
  }
}

std::string Code(long long errcode) {
  return "（" + std::to_string(errcode) + "）";
}

bool IsIpv4(std::string_view word) {
  int parts = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i == word.size() || word[i] == '.') {
      if (digits == 0 || digits > 3) return false;
      ++parts;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(word[i])) != 0) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4;
}

// Hex groups joined by colons, at least two of them ("::ffff:1.2.3.4" counts too).
bool IsIpv6(std::string_view word) {
  if (std::count(word.begin(), word.end(), ':') < 2 || word.size() > 45) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
  });
}

}  // namespace

std::string AddressInErrmsg(std::string_view errmsg) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= errmsg.size(); ++i) {
    if (i == errmsg.size() || errmsg[i] == ' ' || errmsg[i] == ',' || errmsg[i] == ';') {
      if (i > start) words.push_back(errmsg.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const std::string_view word : words) {
    if (IsIpv4(word)) return std::string(word);
  }
  for (const std::string_view word : words) {
    if (IsIpv6(word)) return std::string(word);
  }
  return {};
}

namespace {

// The tag and remark calls' own codes, short; empty for the others.
std::string TagCallShortText(PlatformCall call, long long errcode) {
  const std::string account = AccountOf(call);
  switch (errcode) {
    case errcodes::kUnauthorized:
      return call == PlatformCall::TagRead ? "原公众号无权读取粉丝信息" + Code(errcode)
                                           : "新公众号无权设置备注" + Code(errcode);
    case errcodes::kAccountTagsFull:
      return "新公众号标签已满100个" + Code(errcode);
    case errcodes::kTagNameExists:
      return "标签名已存在" + Code(errcode);
    case errcodes::kTagNameTooLong:
      return "标签名超过30个字" + Code(errcode);
    case errcodes::kNoSuchTag:
      return "标签不存在" + Code(errcode);
    case errcodes::kFollowerTagsFull:
      return "粉丝的标签已满20个" + Code(errcode);
    case errcodes::kInvalidRemark:
      return "新公众号不接受这个备注" + Code(errcode);
    case errcodes::kInvalidOpenId:
    case errcodes::kNotAccountsOpenId:
      return "OPENID不属于" + account + Code(errcode);
    default:
      return {};
  }
}

// What those codes mean and what to do.
std::string TagCallAdvice(PlatformCall call, long long errcode) {
  const std::string account = AccountOf(call);
  switch (errcode) {
    case errcodes::kUnauthorized:
      if (call == PlatformCall::TagRead) {
        return "原公众号未认证，或迁移已经开始（迁移期间原公众号被冻结，粉丝的标签和备注再也读不到"
               "）："
               "标签和备注须在提交迁移之前读取";
      }
      return "设置备注只对已认证的服务号开放：标签照常恢复；备注可用“导出标签和备注”保存，"
             "新公众号认证后再选“恢复标签和备注（新公众号）”";
    case errcodes::kAccountTagsFull:
      return "一个公众号最多100个标签：请在新公众号后台删去不用的标签，再选“恢复标签和备注（新公众"
             "号）”"
             "；其余标签照常恢复";
    case errcodes::kTagNameExists:
      return "新公众号已有同名的标签：粉丝加入已有的这个标签";
    case errcodes::kTagNameTooLong:
      return "标签名最多30个字：这个标签无法按原名建立，它的粉丝没有加上它；其余标签照常恢复";
    case errcodes::kNoSuchTag:
      return "新公众号的这个标签已被删除：再选“恢复标签和备注（新公众号）”会重新建立";
    case errcodes::kFollowerTagsFull:
      return "一个粉丝最多20个标签：这位粉丝保留已有的标签，其余粉丝照常恢复";
    case errcodes::kInvalidRemark:
      return "平台只接受少于30字节的备注：这个备注不再发送，请在新公众号后台手动填写；其余照常";
    case errcodes::kInvalidOpenId:
    case errcodes::kNotAccountsOpenId:
      return "这一行的OPENID不是" + account + "的粉丝（或格式不对）：此行记为失败，其余照常";
    default:
      return {};
  }
}

}  // namespace

std::string ErrorShortText(PlatformCall call, long long errcode, std::string_view errmsg) {
  const std::string account = AccountOf(call);
  if (IsRedirectStatus(errcode)) return "平台地址重定向（HTTP " + std::to_string(errcode) + "）";
  if (call == PlatformCall::TagRead || call == PlatformCall::TagRestore) {
    std::string text = TagCallShortText(call, errcode);
    if (!text.empty()) return text;
  }
  switch (errcode) {
    case errcodes::kInvalidCredential:
    case errcodes::kInvalidToken:
      return account + "token无效" + Code(errcode);
    case errcodes::kMissingToken:
      return "缺少" + account + "token" + Code(errcode);
    case errcodes::kTokenExpired:
      return account + "token已过期" + Code(errcode);
    case errcodes::kIpNotWhitelisted: {
      const std::string address = AddressInErrmsg(errmsg);
      // An IPv6 address is too long for the line; the advice names it.
      if (IsIpv4(address)) return "白名单缺少 " + address + Code(errcode);
      return "白名单缺少本机IP" + Code(errcode);
    }
    case errcodes::kUnauthorized:
      if (call == PlatformCall::UserList) return "原公众号未认证" + Code(errcode);
      break;
    case errcodes::kAppIdInvalid:
    case errcodes::kAppIdNotRelated:
      return "APPID不对或迁移未确认" + Code(errcode);
    case errcodes::kDailyQuota:
      return "今日调用次数已用完" + Code(errcode);
    case errcodes::kBusy:
      return "平台繁忙" + Code(errcode);
    default:
      break;
  }
  return "平台错误" + Code(errcode);
}

std::string ErrorAdvice(PlatformCall call, long long errcode, std::string_view errmsg) {
  if (call == PlatformCall::Token) {
    std::string advice = TokenCallAdvice(errcode);
    if (!advice.empty()) return advice;
  }
  if (call == PlatformCall::TagRead || call == PlatformCall::TagRestore) {
    std::string advice = TagCallAdvice(call, errcode);
    if (!advice.empty()) return advice;
  }
  if (IsRedirectStatus(errcode)) {
    return "平台的回复要把请求转到另一个地址，Vendrel不跟随（AppSecret和token只发往设定的平台地址）"
           "：请检查平台地址的设置（--api-base 或 VENDREL_API_BASE）和所经的代理";
  }
  const std::string account = AccountOf(call);
  switch (errcode) {
    case errcodes::kInvalidCredential:
    case errcodes::kInvalidToken:
      return account + "token不对，或另一个程序获取了新的token（只有最新获取的token有效）：" +
             "请获取最新的token再试";
    case errcodes::kMissingToken:
      return "没有" + account + "token：请填写后再试";
    case errcodes::kTokenExpired:
      return account + "token已过期（token的有效期为2小时）：请获取新的token再试";
    case errcodes::kIpNotWhitelisted: {
      const std::string address = AddressInErrmsg(errmsg);
      const std::string where = account + "的IP白名单中：请在" + account + "后台把";
      if (address.empty()) {
        return "本机IP地址不在" + where + "本机的公网IP地址加入IP白名单，约 5 分钟后生效";
      }
      return "本机IP地址 " + address + " 不在" + where + "这个地址加入IP白名单，约 5 分钟后生效";
    }
    case errcodes::kUnauthorized:
      if (call != PlatformCall::UserList) break;
      return "原公众号未认证：平台只向已认证的公众号提供粉丝列表，请先完成原公众号的微信认证";
    case errcodes::kAppIdInvalid:
    case errcodes::kAppIdNotRelated:
      // The platform's documents and the field disagree on which form it wants: name both.
      return "原公众号APPID不对，或迁移尚未确认：填写的是wx开头的AppID时，可改填gh_开头的原始ID"
             "再试；反之亦然。迁移审核通过后，两个公众号的管理员都须扫码确认，之后才能转换";
    case errcodes::kDailyQuota:
      return account + "今天的接口调用次数已用完：请明天再继续，或在" + account +
             "后台把接口调用次数清零";
    case errcodes::kBusy:
      return "平台繁忙：请稍后再试";
    default:
      break;
  }
  return {};
}

}  // namespace vendrel

#include "core/texts/messages.h"

#include "text/codepage.h"

namespace vendrel {

Text GbkMessageText(std::string_view utf8Message) {
  return Utf8ToGbk(utf8Message);
}

}  // namespace vendrel

#include "core/window_model/accessibility.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vendrel {
namespace {

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

char AccessKeyLetter(std::string_view name) {
  for (const AccessKey& key : kAccessKeys) {
    if (key.control == name) return key.letter;
  }
  return 0;
}

double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb colour) {
  return 0.2126 * Linear(colour.r) + 0.7152 * Linear(colour.g) + 0.0722 * Linear(colour.b);
}

}  // namespace

std::string CaptionWithAccessKey(std::string_view name, std::string_view text) {
  const char letter = AccessKeyLetter(name);
  std::string caption;
  bool marked = false;
  for (const char c : text) {
    if (c == '&') caption += '&';
    if (!marked && letter != 0 && Lower(c) == letter) {
      caption += '&';
      marked = true;
    }
    caption += c;
  }
  return caption;
}

std::string CaptionWithAccessKey(const ControlLayout& control) {
  return CaptionWithAccessKey(control.name, control.text);
}

bool HasAccessKey(std::string_view name) {
  return AccessKeyLetter(name) != 0;
}

std::string_view ShortcutKeysOf(std::string_view name) {
  for (const ShortcutKeys& shortcut : kShortcutKeys) {
    if (shortcut.name == name) return shortcut.keys;
  }
  return {};
}

std::optional<KeyChord> ParseKeys(std::string_view keys) {
  KeyChord chord;
  while (true) {
    const std::size_t plus = keys.find('+');
    const std::string_view part = keys.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (part.size() == 1 && std::isalpha(static_cast<unsigned char>(part[0]))) {
        chord.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        return chord;
      }
      int number = 0;
      if (part.size() >= 2 && (part[0] == 'F' || part[0] == 'f')) {
        const auto [end, error] =
            std::from_chars(part.data() + 1, part.data() + part.size(), number);
        if (error == std::errc() && end == part.data() + part.size() && number >= 1 &&
            number <= 24) {
          chord.function = number;
          return chord;
        }
      }
      return std::nullopt;
    }
    if (SameText(part, "Ctrl")) {
      chord.ctrl = true;
    } else if (SameText(part, "Shift")) {
      chord.shift = true;
    } else if (SameText(part, "Alt")) {
      chord.alt = true;
    } else {
      return std::nullopt;
    }
    keys.remove_prefix(plus + 1);
  }
}

ControlId StartFocus(bool listHasRows, bool originalTokenEmpty, bool newTokenEmpty,
                     bool appIdEmpty) {
  if (!listHasRows)
    return originalTokenEmpty ? ControlId::OriginalTokenBox : ControlId::FetchButton;
  if (newTokenEmpty) return ControlId::NewTokenBox;
  return appIdEmpty ? ControlId::AppIdBox : ControlId::ConvertButton;
}

std::string TokenActionDescription() {
  return std::string(kTokenActionTip) + "（" + std::string(kTokenActionKeys) + "）";
}

std::string ShortcutDescription(std::string_view name) {
  return std::string(ShortcutKeysOf(name));
}

std::string RowName(std::string_view id, std::string_view originalOpenId) {
  return std::string(id) + "，" +
         std::string(originalOpenId.empty() ? kEmptyCellName : originalOpenId);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<Rgb> ReadableRed(Rgb background) {
  // Darker reds, from full red down to one that still reads as red; then lighter ones, towards
  // white.
  for (int r = 255; r >= 128; --r) {
    const Rgb red{static_cast<std::uint8_t>(r), 0, 0};
    if (ContrastRatio(red, background) >= kMinimumTextContrast) return red;
    if (Luminance(background) < Luminance(red)) break;  // darker only makes it worse
  }
  for (int gb = 0; gb <= 255; ++gb) {
    const Rgb red{255, static_cast<std::uint8_t>(gb), static_cast<std::uint8_t>(gb)};
    if (ContrastRatio(red, background) >= kMinimumTextContrast) return red;
  }
  return std::nullopt;
}

bool LooksHighContrast(Rgb background, Rgb text) {
  const double luminance = Luminance(background);
  return (luminance <= 0.005 || luminance >= 0.99) && ContrastRatio(background, text) >= 14.0;
}

Rgb WarningTextColour(Rgb background, Rgb text, bool highContrast) {
  if (highContrast || LooksHighContrast(background, text)) return text;
  return ReadableRed(background).value_or(text);
}

Rect FitOnScreen(Rect frame, Rect work) {
  if (work.width <= 0 || work.height <= 0) return frame;
  frame.width = std::min(frame.width, work.width);
  frame.height = std::min(frame.height, work.height);
  frame.left = std::clamp(frame.left, work.left, work.left + work.width - frame.width);
  frame.top = std::clamp(frame.top, work.top, work.top + work.height - frame.height);
  return frame;
}

}  // namespace vendrel

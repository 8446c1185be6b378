#include "terminal/key_decoder.hpp"

#include <optional>

#include "base/cp437.hpp"
#include "screen/keys.hpp"

namespace talvorin {
namespace {

constexpr unsigned char kEsc = 0x1B;

bool isParamByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// A character typed as text: its CP437 byte when code page 437 has one that is printable;
// otherwise, for a character that is not a control, the key that names it as refused.
std::optional<int> characterKey(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  // A C1 control (U+0080..U+009F) is no character of a card: named, for the entry to refuse.
  if (c < 0xA0) return c >= 0x80 ? std::optional<int>(key::NotInCodePage + static_cast<int>(c)) : std::nullopt;
  // A typographic character (a curly quote, the non-breaking space) comes named, for the screen
  // runtime to put its printable form in its place.
  if (cp437::printableForm(c)) return key::NotInCodePage + static_cast<int>(c);
  const auto byte = cp437::fromUnicode(c);
  if (!byte || !key::isPrintable(*byte)) return key::NotInCodePage + static_cast<int>(c);
  return static_cast<int>(*byte);
}

// The key of a character code with a modifier (1 none, 2 Shift, 5 Ctrl), as the extended
// forms report it; only the combinations the program has codes for.
std::optional<int> modifiedKey(long code, long modifier) {
  if (modifier == 1) {
    switch (code) {
      case 13: return key::Enter;
      case 27: return key::Escape;
      case 9: return key::Tab;
      case 8:
      case 127: return key::Backspace;
      default:
        if (code >= 0x20 && code <= 0x10FFFF) return characterKey(static_cast<char32_t>(code));
        return std::nullopt;
    }
  }
  if (modifier == 2 && code == 9) return key::ShiftTab;
  if (modifier == 5 && code == 13) return key::CtrlEnter;
  if (modifier == 5 && code == 27) return key::CtrlEsc;
  return std::nullopt;
}

// Numeric parameters of a CSI sequence ("5;5" -> {5, 5}); an empty parameter is 0 and a
// sub-parameter after ':' is ignored. nullopt for private forms (replies, not keys).
std::optional<std::vector<long>> csiParams(std::string_view text) {
  std::vector<long> params;
  if (text.empty()) return params;
  if (text.front() == '<' || text.front() == '=' || text.front() == '>' || text.front() == '?') {
    return std::nullopt;
  }
  long value = 0;
  bool inSub = false;
  for (const char ch : text) {
    if (ch == ';') {
      params.push_back(value);
      value = 0;
      inSub = false;
    } else if (ch == ':') {
      inSub = true;
    } else if (ch >= '0' && ch <= '9') {
      if (!inSub && value < 10'000'000) value = value * 10 + (ch - '0');
    } else {
      return std::nullopt;  // intermediate bytes: no key uses them
    }
  }
  params.push_back(value);
  return params;
}

long param(const std::vector<long>& params, std::size_t i, long fallback) {
  return i < params.size() && params[i] != 0 ? params[i] : fallback;
}

std::optional<int> cursorKey(unsigned char final) {
  switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return key::Right;
    case 'D': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    default: return std::nullopt;
  }
}

// "CSI n ~" keys without a modifier.
std::optional<int> tildeKey(long n) {
  switch (n) {
    case 1:
    case 7: return key::Home;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4:
    case 8: return key::End;
    case 5: return key::PgUp;
    case 6: return key::PgDn;
    case 11: return key::F1;
    case 12: return key::F1 + 1;
    case 13: return key::F1 + 2;
    case 14: return key::F1 + 3;
    case 15: return key::F5;
    case 17: return key::F5 + 1;
    case 18: return key::F5 + 2;
    case 19: return key::F5 + 3;
    case 20: return key::F5 + 4;
    case 21: return key::F5 + 5;
    case 23: return key::F5 + 6;
    // F12 is the second key for Ctrl+Esc, which most terminals never deliver.
    case 24: return key::CtrlEsc;
    // Bracketed paste: the pasted text comes between these two.
    case 200: return key::PasteBegin;
    case 201: return key::PasteEnd;
    default: return std::nullopt;
  }
}

std::optional<int> csiKey(std::string_view paramText, unsigned char final) {
  const auto params = csiParams(paramText);
  if (!params) return std::nullopt;
  const long modifier = param(*params, 1, 1);
  if (const auto k = cursorKey(final)) {
    // "CSI A" or "CSI 1;1 A"; a modified arrow has no code of its own.
    if (param(*params, 0, 1) == 1 && modifier == 1) return k;
    return std::nullopt;
  }
  switch (final) {
    case 'Z':
      return params->empty() ? std::optional<int>(key::ShiftTab) : std::nullopt;
    case 'u':
      return modifiedKey(param(*params, 0, 0), modifier);
    case '~': {
      const long n = param(*params, 0, 0);
      if (n == 27) return modifiedKey(param(*params, 2, 0), modifier);
      if (modifier == 1) return tildeKey(n);
      if (modifier == 5 && n == 5) return key::CtrlPgUp;
      if (modifier == 5 && n == 6) return key::CtrlPgDn;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// "ESC O x": cursor keys and F1-F4 in application mode, and the keypad in keypad mode.
std::optional<int> ss3Key(unsigned char final) {
  if (const auto k = cursorKey(final)) return k;
  if (final >= 'P' && final <= 'S') return key::F1 + (final - 'P');
  if (final == 'M') return key::Enter;
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return static_cast<int>("*+,-./0123456789"[final - 'j']);
  return std::nullopt;
}

std::optional<int> singleByteKey(unsigned char b) {
  switch (b) {
    case 0x0D: return key::Enter;
    case 0x0A: return key::CtrlEnter;  // Ctrl+J: the second key for Ctrl+Enter
    case 0x09: return key::Tab;
    case 0x08:
    case 0x7F: return key::Backspace;
    default:
      if (b >= 0x20 && b < 0x7F) return static_cast<int>(b);
      return std::nullopt;  // other control bytes name no key of the program
  }
}

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether b may follow the bytes already held (rejects overlong forms and surrogates).
bool utf8Continues(std::string_view held, unsigned char b) {
  if (b < 0x80 || b > 0xBF) return false;
  if (held.size() != 1) return true;
  switch (static_cast<unsigned char>(held[0])) {
    case 0xE0: return b >= 0xA0;
    case 0xED: return b <= 0x9F;
    case 0xF0: return b >= 0x90;
    case 0xF4: return b <= 0x8F;
    default: return true;
  }
}

void emit(std::optional<int> k, std::vector<int>& out) {
  if (k) out.push_back(*k);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs, std::vector<int>& out) {
  if (bytes.empty()) return;
  // Input that waited past its delay belongs to an earlier key press.
  timeout(nowMs, out);
  for (const char ch : bytes) feedByte(static_cast<unsigned char>(ch), out);
  lastByteMs_ = nowMs;
}

void KeyDecoder::timeout(std::int64_t nowMs, std::vector<int>& out) {
  if (pending_.empty() || nowMs < deadline()) return;
  if (pending_.size() == 1 && static_cast<unsigned char>(pending_[0]) == kEsc) {
    out.push_back(key::Escape);
    // Pasted bytes arrive together: an Escape alone after a pause was typed by hand, so a
    // paste whose end never came is over.
    pasting_ = false;
  }
  pending_.clear();
  tooLong_ = false;
}

// Inside a paste only its end ("ESC [ 201 ~") is a sequence; any other Escape and every control
// byte but the line ends and Tab (which move on to the next field, as typed) are pasted text.
void KeyDecoder::pastedByte(unsigned char byte, std::vector<int>& out) {
  static constexpr std::string_view kPasteEnd = "\x1B[201~";
  const std::string held = pending_ + static_cast<char>(byte);
  if (kPasteEnd.starts_with(held)) {
    pending_ = held;
    if (pending_ == kPasteEnd) {
      pending_.clear();
      pasting_ = false;
      out.push_back(key::PasteEnd);
    }
    return;
  }
  if (!pending_.empty()) {
    // The Escape held was pasted text; what followed it is read afresh.
    pending_.clear();
    out.push_back(key::NotInCodePage + kEsc);
    for (std::size_t i = 1; i < held.size(); ++i) feedByte(static_cast<unsigned char>(held[i]), out);
    return;
  }
  if (byte == 0x0D || byte == 0x0A || byte == 0x09) {
    emit(singleByteKey(byte), out);
  } else {
    out.push_back(key::NotInCodePage + byte);
  }
}

void KeyDecoder::feedByte(unsigned char byte, std::vector<int>& out) {
  const bool escapeHeld = !pending_.empty() && static_cast<unsigned char>(pending_[0]) == kEsc;
  if (pasting_ && (escapeHeld || (pending_.empty() && (byte < 0x20 || byte == 0x7F)))) {
    pastedByte(byte, out);
    return;
  }
  if (pending_.empty()) {
    if (byte == kEsc || utf8Length(byte) != 0) {
      pending_.push_back(static_cast<char>(byte));
    } else {
      emit(singleByteKey(byte), out);  // bytes 0x80..0xC1 and 0xF5.. are never a character start
    }
    return;
  }
  if (static_cast<unsigned char>(pending_[0]) == kEsc) {
    if (byte == kEsc) {
      // A second Escape: the first was a key of its own, or ends an unfinished sequence.
      if (pending_.size() == 1) out.push_back(key::Escape);
      pending_.assign(1, static_cast<char>(kEsc));
      tooLong_ = false;
      return;
    }
    pending_.push_back(static_cast<char>(byte));
    // An overlong sequence is read to its end but gives no key, so its tail is not typed.
    std::vector<int> keys;
    const Parse parse = tryEscape(keys);
    switch (parse) {
      case Parse::Incomplete:
        if (pending_.size() > kMaxSequence) {
          pending_.pop_back();
          tooLong_ = true;
        }
        return;
      case Parse::Done:
        if (!tooLong_) out.insert(out.end(), keys.begin(), keys.end());
        for (const int k : keys) {
          if (k == key::PasteBegin) pasting_ = true;
          if (k == key::PasteEnd) pasting_ = false;
        }
        pending_.clear();
        tooLong_ = false;
        return;
      case Parse::Invalid:
        // The byte cannot continue the sequence: drop the sequence, read the byte afresh.
        pending_.clear();
        tooLong_ = false;
        feedByte(byte, out);
        return;
      case Parse::LoneEscape:
        out.push_back(key::Escape);
        pending_.clear();
        tooLong_ = false;
        feedByte(byte, out);
        return;
    }
    return;
  }
  if (!utf8Continues(pending_, byte)) {
    pending_.clear();
    feedByte(byte, out);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (tryUtf8(out) == Parse::Done) pending_.clear();
}

KeyDecoder::Parse KeyDecoder::tryEscape(std::vector<int>& out) {
  const std::string_view seq = pending_;
  const auto second = static_cast<unsigned char>(seq[1]);
  if (seq.size() == 2) {
    if (second == '[' || second == 'O') return Parse::Incomplete;
    // No sequence starts this way: the Escape was a key of its own, typed just before the next
    // key (keys arriving together over a slow link, a paste), and the byte is read afresh. The
    // program gives Alt no meaning, so nothing is lost by not reading the pair as Alt.
    return Parse::LoneEscape;
  }
  const auto last = static_cast<unsigned char>(seq.back());
  if (second == '[') {
    // The Linux console's F1-F5: "ESC [ [ A" .. "ESC [ [ E".
    if (seq[2] == '[') {
      if (seq.size() == 3) return Parse::Incomplete;
      if (seq.size() == 4 && last >= 'A' && last <= 'E') {
        out.push_back(key::F1 + (last - 'A'));
        return Parse::Done;
      }
      return seq.size() == 4 && isFinalByte(last) ? Parse::Done : Parse::Invalid;
    }
    if (isParamByte(last) || isIntermediateByte(last)) return Parse::Incomplete;
    if (!isFinalByte(last)) return Parse::Invalid;
    emit(csiKey(seq.substr(2, seq.size() - 3), last), out);
    return Parse::Done;
  }
  // SS3 ("ESC O"), possibly with parameters that mark a modified key.
  if (isParamByte(last)) return Parse::Incomplete;
  if (!isFinalByte(last)) return Parse::Invalid;
  if (seq.size() == 3) emit(ss3Key(last), out);
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::tryUtf8(std::vector<int>& out) {
  const auto lead = static_cast<unsigned char>(pending_[0]);
  const std::size_t length = utf8Length(lead);
  if (pending_.size() < length) return Parse::Incomplete;
  char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
  emit(characterKey(c), out);
  return Parse::Done;
}

}  // namespace talvorin

#pragma once
// Turns the bytes a terminal sends into the key codes of screen/keys.hpp. A pure state
// machine of bytes and time: no tty, no clock of its own, so tests feed strings.
//
// What it understands: printable ASCII, UTF-8 characters that code page 437 holds (any other
// character that is not a control comes as key::NotInCodePage plus its code point), Enter (CR),
// Ctrl+J (LF) as Ctrl+Enter, Tab, Backspace (DEL or BS), the CSI and SS3 forms of arrows,
// Home/End/PgUp/PgDn/Ins/Del and F1-F12 (F12 is delivered as Ctrl+Esc, its second key),
// Shift+Tab, Ctrl+PgUp/PgDn, and the extended forms of Enter, Esc, Ctrl+Enter and Ctrl+Esc
// (modifyOtherKeys "CSI 27;m;c ~" and "CSI c;m u"). A lone Escape is told apart from the start
// of a sequence by the delay: it is delivered when nothing follows it within kEscapeDelayMs.
// Anything else (unknown sequences, modified keys the program has no code for, control bytes,
// malformed UTF-8, a sequence cut short) is dropped whole, never turned into another key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

class KeyDecoder {
 public:
  // How long a lone Escape (or any unfinished sequence) waits for its next byte.
  static constexpr std::int64_t kEscapeDelayMs = 25;
  // A sequence longer than this is not one the decoder knows; it is read to its end and dropped.
  static constexpr std::size_t kMaxSequence = 32;

  // Decode bytes received at time nowMs (milliseconds on any steady clock); the keys they
  // complete are appended to out.
  void feed(std::string_view bytes, std::int64_t nowMs, std::vector<int>& out);
  // Call when no byte arrived: pending input whose delay has run out at nowMs is resolved
  // (a lone Escape becomes the Escape key, an unfinished sequence is dropped).
  void timeout(std::int64_t nowMs, std::vector<int>& out);
  // Input is waiting for more bytes; deadline() tells when timeout() will resolve it.
  bool pending() const { return !pending_.empty(); }
  std::int64_t deadline() const { return lastByteMs_ + kEscapeDelayMs; }

 private:
  enum class Parse { Incomplete, Done, Invalid, LoneEscape };
  void feedByte(unsigned char byte, std::vector<int>& out);
  Parse tryEscape(std::vector<int>& out);
  Parse tryUtf8(std::vector<int>& out);
  void pastedByte(unsigned char byte, std::vector<int>& out);

  std::string pending_;
  std::int64_t lastByteMs_ = 0;
  bool tooLong_ = false;  // the pending sequence outgrew kMaxSequence: its key is dropped
  // Between a bracketed paste's start and end: the bytes are text, not keys. A control byte in
  // it (an Escape that does not end the paste, a form feed, a backspace) comes as NotInCodePage
  // plus its code, for the entry to refuse by name, instead of acting as a key.
  bool pasting_ = false;
};

}  // namespace talvorin
